#ifndef VORLUND_JOURNAL_JOURNAL_FILE_H_
#define VORLUND_JOURNAL_JOURNAL_FILE_H_

// The journal on disk: read whole and checked before anything is done with
// it, locked against other runs for as long as it is open, and appended to
// one record at a time, each flushed and synced before Append returns.

#include <memory>
#include <string>

#include "journal/journal_format.h"
#include "journal/journaling_file_system.h"
#include "journal/locked_file.h"

namespace vorlund::journal {

class JournalFile final : public JournalOutput {
 public:
  // Opens the journal at `path` for a repair's records. A missing journal
  // is made by the first record (with the header before it), so that a run
  // that changes nothing, or stops before its first change, leaves none;
  // here it is only made sure that it may be made there. Only a journal
  // the running user may trust is taken (see locked_file.h). An existing
  // journal is appended to only when it is a whole journal of this format
  // that ends in a whole record (or is empty): a record after a cut-short
  // one would make the cut-short one look like damage, and an older format
  // lacks what the undo now checks. Returns nullptr with the reason in
  // `*error` otherwise.
  //
  // `directory` is the one the repair was given, as the system resolved it:
  // the journal's second line. A journal of another directory's repairs is
  // refused too.
  static std::unique_ptr<JournalFile> OpenToAppend(const std::string& path,
                                                   const std::string& directory,
                                                   const LockWait& wait,
                                                   std::string* error);

  // Opens the journal at `path` for an undo and reads it whole into
  // `*journal`, whose status is then kOk, kEmpty (a journal made by a run
  // that never wrote a record: nothing to undo) or kCutShort (a last line
  // without its line feed, ignored). Returns nullptr, with the reason in
  // `*error`, when it cannot be read, is not a journal the running user may
  // trust (see locked_file.h), does not start with this format's header, or
  // holds a line that is not a record.
  static std::unique_ptr<JournalFile> OpenToUndo(const std::string& path,
                                                 const LockWait& wait,
                                                 ParsedJournal* journal,
                                                 std::string* error);

  // Once an append has failed, all later ones fail too, so that the part of
  // a record that did reach the file stays the file's last line, which the
  // undo knows to ignore.
  bool Append(const std::string& record_line) override;

  // The journal file's identity; false when it cannot be had, or there is
  // no file yet.
  bool Identity(FileId* id);

  // Why the first failed append failed; "" while none has.
  const std::string& error() const { return error_; }

 private:
  JournalFile(std::unique_ptr<LockedFile> file, std::string path, LockWait wait)
      : file_(std::move(file)),
        path_(std::move(path)),
        wait_(std::move(wait)) {}

  std::unique_ptr<LockedFile> file_;  // null until the first record makes it
  std::string path_;
  LockWait wait_;
  std::string directory_;  // of the repair, for a journal still to be read
  // What goes before the first record: the header and the directory, or
  // the directory alone (a journal of no more than its header), or nothing.
  std::string prefix_;
  std::string error_;
};

}  // namespace vorlund::journal

#endif  // VORLUND_JOURNAL_JOURNAL_FILE_H_
