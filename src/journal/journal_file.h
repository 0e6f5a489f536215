#ifndef VORLUND_JOURNAL_JOURNAL_FILE_H_
#define VORLUND_JOURNAL_JOURNAL_FILE_H_

// The journal on disk: a file opened for appending, each record flushed and
// synced before Append returns.

#include <cstdio>
#include <memory>
#include <string>

#include "journal/journaling_file_system.h"

namespace vorlund::journal {

// The whole content of the file at `path`. Returns false, with the reason in
// `*error`, when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* text,
                   std::string* error);

class JournalFile final : public JournalOutput {
 public:
  // Opens `path` for appending, creating it (and writing the header) when it
  // is missing or empty. An existing journal is appended to only when it is
  // a journal and ends in a whole record: a record after a cut-short one
  // would make the cut-short one look like damage. Returns nullptr with the
  // reason in `*error` otherwise.
  static std::unique_ptr<JournalFile> Open(const std::string& path,
                                           std::string* error);
  ~JournalFile() override;

  // Once an append has failed, all later ones fail too, so that the part of
  // a record that did reach the file stays the file's last line, which the
  // undo knows to ignore.
  bool Append(const std::string& record_line) override;

  // Why the first failed append failed; "" while none has.
  const std::string& error() const { return error_; }

 private:
  JournalFile(std::FILE* file, std::string path)
      : file_(file), path_(std::move(path)) {}
  bool Fail(const char* what);

  std::FILE* file_;
  std::string path_;
  std::string error_;
};

}  // namespace vorlund::journal

#endif  // VORLUND_JOURNAL_JOURNAL_FILE_H_
