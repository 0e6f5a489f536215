#ifndef VORLUND_CLI_WARNING_FILE_SYSTEM_H_
#define VORLUND_CLI_WARNING_FILE_SYSTEM_H_

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>

#include "cli/terminal.h"
#include "scan/file_system.h"

namespace vorlund::cli {

// The platform's file system, telling standard error about each directory
// that could not be read (once per directory): such a directory adds no
// tables to the run, and without a word the report would look complete.
// Standard output stays the results list alone.
class WarningFileSystem : public FileSystem {
 public:
  // `out` is flushed before each warning, so that on a shared terminal the
  // lines so far come first.
  WarningFileSystem(FileSystem& fs, std::FILE* out, std::FILE* err,
                    ProgressLine& progress)
      : fs_(fs), out_(out), err_(err), progress_(progress) {}

  bool ListDirectory(const std::string& directory,
                     DirectoryListing* listing) override;

  StatStatus Stat(const std::string& path, FileInfo* info) override {
    return fs_.Stat(path, info);
  }
  bool ClearReadOnly(const std::string& path) override {
    return fs_.ClearReadOnly(path);
  }
  bool SetReadOnly(const std::string& path) override {
    return fs_.SetReadOnly(path);
  }
  std::unique_ptr<File> Open(const std::string& path, bool writable) override {
    return fs_.Open(path, writable);
  }
  bool NamesIgnoreCase() const override { return fs_.NamesIgnoreCase(); }
  std::string WorkingDirectory() override { return fs_.WorkingDirectory(); }
  bool SetWorkingDirectory(const std::string& directory) override {
    return fs_.SetWorkingDirectory(directory);
  }
  std::string FullPath(const std::string& path) override {
    return fs_.FullPath(path);
  }

 private:
  FileSystem& fs_;
  std::FILE* out_;
  std::FILE* err_;
  ProgressLine& progress_;
  std::unordered_set<std::string> reported_;
};

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_WARNING_FILE_SYSTEM_H_
