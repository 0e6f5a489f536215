#ifndef VORLUND_JOURNAL_JOURNAL_FILE_H_
#define VORLUND_JOURNAL_JOURNAL_FILE_H_

// The journal on disk: read whole and checked before anything is done with
// it, locked against other runs for as long as it is open, and appended to
// one record at a time, each flushed and synced before Append returns.

#include <cstdio>
#include <memory>
#include <string>

#include "journal/journal_format.h"
#include "journal/journaling_file_system.h"
#include "journal/locked_file.h"

namespace vorlund::journal {

// The wait dbfcheck allows another run holding the journal: 5 seconds,
// said once on `err` when it begins.
LockWait NoticedLockWait(const std::string& path, std::FILE* err);

class JournalFile final : public JournalOutput {
 public:
  // Opens the journal at `path` for a repair's records, creating it (and
  // writing the header) when it is missing or empty. An existing journal is
  // appended to only when it is a whole journal of this format that ends
  // in a whole record: a record after a cut-short one would make the
  // cut-short one look like damage, and an older format lacks what the
  // undo now checks. Returns nullptr with the reason in `*error` otherwise.
  static std::unique_ptr<JournalFile> OpenToAppend(const std::string& path,
                                                   const LockWait& wait,
                                                   std::string* error);

  // Opens the journal at `path` for an undo and reads it whole into
  // `*journal`, whose status is then kOk or kCutShort (a last line without
  // its line feed, ignored). Returns nullptr, with the reason in `*error`,
  // when it cannot be read, is not a regular file, does not start with
  // this format's header, or holds a line that is not a record.
  static std::unique_ptr<JournalFile> OpenToUndo(const std::string& path,
                                                 const LockWait& wait,
                                                 ParsedJournal* journal,
                                                 std::string* error);

  // Once an append has failed, all later ones fail too, so that the part of
  // a record that did reach the file stays the file's last line, which the
  // undo knows to ignore.
  bool Append(const std::string& record_line) override;

  // Why the first failed append failed; "" while none has.
  const std::string& error() const { return error_; }

 private:
  JournalFile(std::unique_ptr<LockedFile> file, std::string path)
      : file_(std::move(file)), path_(std::move(path)) {}

  std::unique_ptr<LockedFile> file_;
  std::string path_;
  std::string error_;
};

}  // namespace vorlund::journal

#endif  // VORLUND_JOURNAL_JOURNAL_FILE_H_
