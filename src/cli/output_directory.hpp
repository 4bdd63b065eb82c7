#pragma once
// The directory the application file (and the answers saved after a hang-up)
// goes to, checked before the terminal is touched, so a wrong --output-dir is
// one line and status 1 instead of a form typed in vain.

#include <string>
#include <string_view>

namespace cli {

// 0 when `path` is a directory the program may create files in; otherwise
// why not, as an errno value (ENOENT, ENOTDIR, EACCES, EROFS, ...).
int OutputDirectoryFault(const std::string& path);

// The one line that refuses it, without the "mlkapp: " prefix; the path is
// shown printable, as it goes to the terminal. `what` names the directory
// for the option that gave it.
std::string OutputDirectoryRefusal(const std::string& path, int error,
                                   std::string_view what = "the output directory");

}  // namespace cli
