#ifndef VORLUND_SCAN_WORKING_DIRECTORY_H_
#define VORLUND_SCAN_WORKING_DIRECTORY_H_

// The directory chooser makes each directory the user opens the process's
// working directory, as the classic chooser did; the window's other users of
// the working directory (a scan of an empty directory box) must not notice.

#include <memory>

#include "scan/file_system.h"

namespace vorlund {

// Puts the process's working directory back when it goes out of scope. It
// holds the directory itself where the platform can (FileSystem::
// HoldWorkingDirectory), not only its path, so that a working directory
// removed or renamed by someone else is returned to all the same. Where the
// working directory could not be held at all, nothing is put back.
class WorkingDirectoryKeeper {
 public:
  explicit WorkingDirectoryKeeper(FileSystem& fs);
  ~WorkingDirectoryKeeper();
  WorkingDirectoryKeeper(const WorkingDirectoryKeeper&) = delete;
  WorkingDirectoryKeeper& operator=(const WorkingDirectoryKeeper&) = delete;

 private:
  const std::unique_ptr<DirectoryHold> hold_;
};

}  // namespace vorlund

#endif  // VORLUND_SCAN_WORKING_DIRECTORY_H_
