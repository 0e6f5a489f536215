#ifndef VORLUND_JOURNAL_JOURNALING_FILE_SYSTEM_H_
#define VORLUND_JOURNAL_JOURNALING_FILE_SYSTEM_H_

// A FileSystem that keeps an undo journal of every change a repair makes:
// it wraps the real one, and before the read-only attribute is cleared or a
// byte is written it appends a record of what was there. The scan does not
// know it is there.

#include <memory>
#include <string>

#include "scan/file_system.h"

namespace vorlund::journal {

// Where records go. Append returns only once the record is on stable
// storage, and false when it may not be; the change it describes is then
// not made.
class JournalOutput {
 public:
  virtual ~JournalOutput() = default;
  virtual bool Append(const std::string& record_line) = 0;
};

class JournalingFileSystem : public FileSystem {
 public:
  JournalingFileSystem(FileSystem& inner, JournalOutput& journal)
      : inner_(inner), journal_(journal) {}

  // Records the attribute (a "readonly" record) and then clears it; does
  // not clear it when the record could not be kept.
  bool ClearReadOnly(const std::string& path) override;

  // A file opened for writing comes back wrapped: each WriteAt first reads
  // the bytes it is about to replace through the same handle, keeps a
  // "write" record of them, and only then writes. When the old bytes cannot
  // be read in full or the record cannot be kept, it writes nothing and
  // returns -1.
  std::unique_ptr<File> Open(const std::string& path, bool writable) override;

  StatStatus Stat(const std::string& path, FileInfo* info) override {
    return inner_.Stat(path, info);
  }
  bool SetReadOnly(const std::string& path) override {
    return inner_.SetReadOnly(path);
  }
  bool ListDirectory(const std::string& directory,
                     DirectoryListing* listing) override {
    return inner_.ListDirectory(directory, listing);
  }
  bool NamesIgnoreCase() const override { return inner_.NamesIgnoreCase(); }
  std::string WorkingDirectory() override { return inner_.WorkingDirectory(); }
  bool SetWorkingDirectory(const std::string& directory) override {
    return inner_.SetWorkingDirectory(directory);
  }
  std::string FullPath(const std::string& path) override {
    return inner_.FullPath(path);
  }

 private:
  class JournaledFile;

  FileSystem& inner_;
  JournalOutput& journal_;
};

}  // namespace vorlund::journal

#endif  // VORLUND_JOURNAL_JOURNALING_FILE_SYSTEM_H_
