#include "cli/output_directory.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/options.hpp"

namespace cli {

int OutputDirectoryFault(const std::string& path) {
  struct stat status = {};
  if (stat(path.c_str(), &status) != 0) return errno;
  if (!S_ISDIR(status.st_mode)) return ENOTDIR;
  // Creating a file takes both: writing the directory and searching it.
  if (access(path.c_str(), W_OK | X_OK) != 0) return errno;
  return 0;
}

std::string OutputDirectoryRefusal(const std::string& path, int error, std::string_view what) {
  std::string refusal(what);
  refusal += " '";
  refusal += PrintableText(path);
  refusal += "' cannot be used: ";
  refusal += std::strerror(error);
  return refusal;
}

}  // namespace cli
