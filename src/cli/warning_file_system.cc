#include "cli/warning_file_system.h"

#include "cli/messages.h"
#include "scan/sort_paths.h"

namespace vorlund::cli {

bool WarningFileSystem::ListDirectory(const std::string& directory,
                                      DirectoryListing* listing) {
  // The platform's listing leaves the cause of a failure behind, in the
  // thread that listed.
  ClearSystemError();
  if (target().ListDirectory(directory, listing)) return true;
  const std::string cause = SystemErrorText();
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
  out_.Flush();
  const std::string shown = directory.empty() ? "." : directory;
  Message(err_, "cannot read directory " + shown +
                    (cause.empty() ? "" : ": " + cause));
}

}  // namespace vorlund::cli
