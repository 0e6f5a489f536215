#include "cli/warning_file_system.h"

#include <cerrno>
#include <cstring>

#include "scan/findings.h"

namespace vorlund::cli {

bool WarningFileSystem::ListDirectory(const std::string& directory,
                                      DirectoryListing* listing) {
  // The platform's listing leaves the cause of a failure in errno.
  errno = 0;
  if (target().ListDirectory(directory, listing)) return true;
  const int error = errno;
  if (!reported_.insert(directory).second) return false;
  progress_.Erase();
  std::fflush(out_);
  const std::string shown = Printable(directory.empty() ? "." : directory);
  if (error != 0) {
    std::fprintf(err_, "dbfcheck: cannot read directory %s: %s\n",
                 shown.c_str(), std::strerror(error));
  } else {
    std::fprintf(err_, "dbfcheck: cannot read directory %s\n", shown.c_str());
  }
  return false;
}

}  // namespace vorlund::cli
