#ifndef VORLUND_CLI_WARNING_FILE_SYSTEM_H_
#define VORLUND_CLI_WARNING_FILE_SYSTEM_H_

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "cli/report_stream.h"
#include "cli/terminal.h"
#include "scan/file_system.h"

namespace vorlund::cli {

// The platform's file system, telling standard error about each directory
// that could not be read (once per directory): such a directory adds no
// tables to the run, and without a word the report would look complete.
// Standard output stays the results list alone.
//
// While the tree is walked (by several threads, perhaps, in any order) the
// warnings are gathered; ReportGathered() writes them in the order the
// tables are sorted in, so that standard error is the same however the
// walk went. A directory that fails later is named at once.
class WarningFileSystem : public FileSystemWrapper {
 public:
  // `out` is flushed before each warning, so that on a shared terminal the
  // lines so far come first.
  WarningFileSystem(FileSystem& fs, ReportStream& out, std::FILE* err,
                    ProgressLine& progress)
      : FileSystemWrapper(fs), out_(out), err_(err), progress_(progress) {}

  bool ListDirectory(const std::string& directory,
                     DirectoryListing* listing) override;

  // Writes the warnings gathered so far, sorted by directory, and from now
  // on writes each as it comes.
  void ReportGathered();

  // Whether a directory could not be read: the run saw only part of the
  // tree.
  bool missed_part() {
    std::lock_guard lock(mu_);
    return !reported_.empty();
  }

 private:
  void Report(const std::string& directory, const std::string& cause);

  ReportStream& out_;
  std::FILE* err_;
  ProgressLine& progress_;
  std::mutex mu_;
  bool gathering_ = true;
  std::unordered_map<std::string, std::string> reported_;  // dir -> cause
};

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_WARNING_FILE_SYSTEM_H_
