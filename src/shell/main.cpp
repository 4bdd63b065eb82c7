// mlkapp: the membership application program of Morlaknet! The command line
// is read and checked before anything touches the terminal: --help,
// --version, a wrong command line and a refusal leave it as it was.
#include <span>

#include "host/terminal/run.hpp"
#include "shell/program.hpp"

int main(int argc, char** argv) {
  using namespace host::terminal;
  // A program started with no argv[0] at all has no arguments either.
  const std::span<const char* const> arguments =
      argc > 0 ? std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1))
               : std::span<const char* const>();
  Run(RunProgram, cli::ReadCommandLine(arguments));
}
