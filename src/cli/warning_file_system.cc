#include "cli/warning_file_system.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "scan/findings.h"
#include "scan/sort_paths.h"

namespace vorlund::cli {

bool WarningFileSystem::ListDirectory(const std::string& directory,
                                      DirectoryListing* listing) {
  // The platform's listing leaves the cause of a failure in errno (of the
  // thread that listed).
  errno = 0;
  if (target().ListDirectory(directory, listing)) return true;
  const int error = errno;
  const std::string cause =
      error != 0 ? std::generic_category().message(error) : "";
  std::lock_guard lock(mu_);
  if (!reported_.emplace(directory, cause).second) return false;
  if (!gathering_) Report(directory, cause);
  return false;
}

void WarningFileSystem::ReportGathered() {
  std::lock_guard lock(mu_);
  if (!gathering_) return;
  gathering_ = false;
  std::vector<std::string> directories;
  for (const auto& [directory, cause] : reported_) {
    directories.push_back(directory);
  }
  SortPaths(directories);
  for (const std::string& directory : directories) {
    Report(directory, reported_[directory]);
  }
}

void WarningFileSystem::Report(const std::string& directory,
                               const std::string& cause) {
  progress_.Erase();
  std::fflush(out_);
  const std::string shown = Printable(directory.empty() ? "." : directory);
  if (!cause.empty()) {
    std::fprintf(err_, "dbfcheck: cannot read directory %s: %s\n",
                 shown.c_str(), cause.c_str());
  } else {
    std::fprintf(err_, "dbfcheck: cannot read directory %s\n", shown.c_str());
  }
}

}  // namespace vorlund::cli
