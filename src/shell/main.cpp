// mlkapp: the membership application program of Morlaknet! Arguments are
// ignored and nothing is read from the environment.
#include "host/terminal/terminal_host.hpp"
#include "shell/program.hpp"

int main() {
  host::terminal::Run(RunProgram);
}
