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

class JournalingFileSystem : public FileSystemWrapper {
 public:
  JournalingFileSystem(FileSystem& inner, JournalOutput& journal)
      : FileSystemWrapper(inner), journal_(journal) {}

  // Records the attribute (a "readonly" record, with the identity of the
  // file read through a handle of its own) and then clears it; does not
  // clear it when the record could not be kept.
  bool ClearReadOnly(const std::string& path) override;

  // A file opened for writing comes back wrapped: each WriteAt first reads
  // the bytes it is about to replace, and the file's size and identity,
  // through the same handle, keeps a "write" record of them, and only then
  // writes. When any of that cannot be read or the record cannot be kept,
  // it writes nothing and returns -1. Records also say whether the name
  // was a symbolic link when the file was opened.
  std::unique_ptr<File> Open(const std::string& path, bool writable) override;

 private:
  class JournaledFile;

  JournalOutput& journal_;
};

}  // namespace vorlund::journal

#endif  // VORLUND_JOURNAL_JOURNALING_FILE_SYSTEM_H_
