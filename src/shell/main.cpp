// mlkapp: the membership application program of Morlaknet!
#include "host/terminal/terminal_host.hpp"

namespace {
void Program() {}
}  // namespace

int main() { host::terminal::Run(Program); }
