/*
 * Returns the typed path made full when it can be examined, else the working directory.
 */
#include "scan/chooser_start.h"

namespace vorlund {

std::string ChooserStart(FileSystem& fs, const std::string& typed) {
  const std::string full = fs.FullPath(typed);
  FileInfo info;
  // An empty full path, or any status other than kOk, falls back to the working directory.
  if (full.empty() || fs.Stat(full, &info) != StatStatus::kOk) {
    return fs.WorkingDirectory();
  }
  return full;
}

}  // namespace vorlund
