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
  // With `directory` given (as the system resolves it), only that
  // directory is opened as a run's root: the one the journal records.
  JournalingFileSystem(FileSystem& inner, JournalOutput& journal,
                       std::string directory = "")
      : FileSystemWrapper(inner),
        journal_(journal),
        directory_(std::move(directory)) {}

  // Directories come back wrapped, and so do the files opened in them:
  // before a file's read-only attribute is cleared it keeps a "readonly"
  // record, and before each write it reads the bytes it is about to
  // replace, and the file's size and identity, through the same handle and
  // keeps a "write" record of them; a write of the bytes that are there
  // already (another run made the change meanwhile) is neither recorded
  // nor made. When any of that cannot be read or the record cannot be
  // kept, the change is not made. Records name the file
  // where the system says it lies, and say whether it was opened through a
  // link at its name, and which names of its path were links.
  std::unique_ptr<Directory> OpenDirectory(const std::string& path,
                                           Failure* failure) override;

 private:
  struct Way;
  class JournaledFile;
  class JournaledDirectory;

  JournalOutput& journal_;
  const std::string directory_;
};

}  // namespace vorlund::journal

#endif  // VORLUND_JOURNAL_JOURNALING_FILE_SYSTEM_H_
