// mlkapp: the membership application program of Morlaknet! The start-up, in
// order: the command line is read and checked before anything changes (a
// wrong one, --help, --version and every refusal leave the terminal and the
// output directory as they were); then what it says is applied, and the
// program runs on the terminal host.
#include <optional>
#include <span>
#include <string>

#include "cli/command_line.hpp"
#include "cli/output_directory.hpp"
#include "host/terminal/run.hpp"
#include "saving/file_services.hpp"
#include "send/hand_off/hand_off.hpp"
#include "shell/program.hpp"
#include "tty/standard_descriptors.hpp"

namespace {

// The file services work in the output directory, held open from now on.
void UseOutputDirectory(const std::optional<std::string>& output_dir) {
  if (!output_dir) return;
  if (const int error = saving::SetOutputDirectory(*output_dir); error != 0) {
    cli::RefuseToRun(cli::OutputDirectoryRefusal(*output_dir, error));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A program started with no argv[0] at all has no arguments either.
  const std::span<const char* const> arguments =
      argc > 0 ? std::span<const char* const>(argv + 1, static_cast<std::size_t>(argc - 1))
               : std::span<const char* const>();
  const cli::Options options = cli::ReadCommandLine(arguments);
  // After --help and --version, which must fail where standard output is
  // closed, and before anything opens a file.
  host::terminal::OpenClosedStandardDescriptors();
  const cli::CheckedCommandLine checked = cli::CheckCommandLine(options);
  UseOutputDirectory(checked.output_dir);
  saving::SetNamePolicy(checked.name_policy);
  if (checked.hand_off) send::HandOffEveryApplication(*checked.hand_off);
  saving::RemoveLeftovers();  // of a run killed while it wrote there, now nothing refuses
  cli::RefuseToRun(host::terminal::Run(RunProgram, checked.run));
}
