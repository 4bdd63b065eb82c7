#include "host/terminal/terminal_host.hpp"

#include <cstdio>
#include <cstdlib>

namespace host::terminal {

void Run(void (*program)()) {
  (void)program;
  std::fputs("mlkapp: the terminal host is not built yet\n", stderr);
  std::exit(1);
}

}  // namespace host::terminal
