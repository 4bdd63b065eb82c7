// mlkapp: the membership application program of Morlaknet! The command line
// is read before anything touches the terminal: --help, --version and a
// wrong command line leave it as it was.
#include <cstdio>
#include <span>

#include "cli/options.hpp"
#include "host/terminal/run.hpp"
#include "shell/program.hpp"

int main(int argc, char** argv) {
  using namespace host::terminal;
  // A program started with no argv[0] at all has no arguments either.
  const std::span<const char* const> arguments =
      argc > 0 ? std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1))
               : std::span<const char* const>();
  const ParsedOptions parsed = ParseOptions(arguments);
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "mlkapp: %s\nTry 'mlkapp --help' for more information.\n",
                 parsed.error.c_str());
    return 2;
  }
  if (parsed.options.help) {
    std::fwrite(UsageText().data(), 1, UsageText().size(), stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::printf("%.*s\n", static_cast<int>(VersionText().size()), VersionText().data());
    return 0;
  }
  Run(RunProgram, parsed.options);
}
