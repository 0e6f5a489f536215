/*
 * Wraps directory listing so that each directory that cannot be read is warned about once on
 * standard error, after the progress line is erased and the output flushed. The failure is still
 * passed back to the caller.
 */
#include "cli/warning_file_system.h"

#include "cli/messages.h"

namespace vorlund::cli {

bool WarningFileSystem::ListDirectory(const std::string& directory,
                                      DirectoryListing* listing) {
  // The platform's listing leaves the cause of a failure behind.
  ClearSystemError();
  if (target().ListDirectory(directory, listing)) return true;
  const std::string cause = SystemErrorText();
  if (!reported_.insert(directory).second) return false;
  progress_.Erase();
  out_.Flush();
  const std::string shown = directory.empty() ? "." : directory;
  Message(err_, "cannot read directory " + shown +
                    (cause.empty() ? "" : ": " + cause));
  return false;
}

}  // namespace vorlund::cli
