#ifndef VORLUND_CLI_WARNING_FILE_SYSTEM_H_
#define VORLUND_CLI_WARNING_FILE_SYSTEM_H_

#include <cstdio>
#include <string>
#include <unordered_set>

#include "cli/report_stream.h"
#include "cli/terminal.h"
#include "scan/file_system.h"

namespace vorlund::cli {

// The platform's file system, telling standard error about each directory
// that could not be read (once per directory): such a directory adds no
// tables to the run, and without a word the report would look complete.
// Standard output stays the results list alone.
class WarningFileSystem : public FileSystemWrapper {
 public:
  // `out` is flushed before each warning, so that on a shared terminal the
  // lines so far come first.
  WarningFileSystem(FileSystem& fs, ReportStream& out, std::FILE* err,
                    ProgressLine& progress)
      : FileSystemWrapper(fs), out_(out), err_(err), progress_(progress) {}

  bool ListDirectory(const std::string& directory,
                     DirectoryListing* listing) override;

  // Whether a directory could not be read: the run saw only part of the
  // tree.
  bool missed_part() const { return !reported_.empty(); }

 private:
  ReportStream& out_;
  std::FILE* err_;
  ProgressLine& progress_;
  std::unordered_set<std::string> reported_;
};

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_WARNING_FILE_SYSTEM_H_
