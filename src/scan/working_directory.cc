/*
 * Holds the working directory when built, and makes it current again when destroyed, if held.
 */
#include "scan/working_directory.h"

namespace vorlund {

WorkingDirectoryKeeper::WorkingDirectoryKeeper(FileSystem& fs)
    : hold_(fs.HoldWorkingDirectory()) {}

WorkingDirectoryKeeper::~WorkingDirectoryKeeper() {
  if (hold_ != nullptr) hold_->MakeWorkingDirectory();
}

}  // namespace vorlund
