#include "journal/journal_file.h"

#include <vector>

#include "scan/findings.h"

namespace vorlund::journal {
namespace {

using Status = ParsedJournal::Status;

// Reads the file from its start through the parser, a piece at a time, and
// stops as soon as the outcome is settled: a file that is not a journal is
// not read past its first line, however large it is.
bool ReadJournal(LockedFile& file, const std::string& path,
                 ParsedJournal* journal, std::string* error) {
  JournalParser parser;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    const std::int64_t n = file.Read(buffer.data(), buffer.size());
    if (n < 0) {
      *error = path + ": cannot be read";
      return false;
    }
    if (n == 0 || !parser.Feed({buffer.data(), static_cast<std::size_t>(n)})) {
      break;
    }
  }
  *journal = parser.Finish();
  return true;
}

std::string DamageText(const ParsedJournal& journal) {
  return "damaged at line " + std::to_string(journal.bad_line) + " (" +
         journal.problem + ")";
}

std::string HeaderText() {
  return std::string(kJournalHeader.substr(0, kJournalHeader.size() - 1));
}

// Why a journal cannot be appended to, or "" when it can.
std::string AppendRefusal(const ParsedJournal& journal) {
  switch (journal.status) {
    case Status::kOk:
    case Status::kEmpty:
      return "";
    case Status::kCutShort:
      return "its last record was cut short; undo it, or name a new journal";
    case Status::kNotAJournal:
      return "exists and is not an undo journal";
    case Status::kOtherVersion:
      return "an undo journal of " +
             std::string(journal.version < kJournalVersion ? "an older"
                                                           : "a newer") +
             " format (" + std::to_string(journal.version) +
             "); new records are not added to it: name a new journal";
    case Status::kDamaged:
      return DamageText(journal);
  }
  return "cannot be used";
}

// Why a journal cannot be undone, or "" when it can.
std::string UndoRefusal(const ParsedJournal& journal) {
  switch (journal.status) {
    case Status::kOk:
    case Status::kCutShort:
      return "";
    case Status::kEmpty:
      return "empty, not an undo journal";
    case Status::kNotAJournal:
      return "not an undo journal (its first line is not \"" + HeaderText() +
             "\")";
    case Status::kOtherVersion:
      if (journal.version < kJournalVersion) {
        return "an undo journal of format " + std::to_string(journal.version) +
               ", which does not record which file each table was; it "
               "cannot be undone safely, and nothing was changed";
      }
      return "an undo journal of format " + std::to_string(journal.version) +
             ", newer than this dbfcheck reads (" +
             std::to_string(kJournalVersion) + "); nothing was changed";
    case Status::kDamaged:
      return DamageText(journal) + "; nothing undone";
  }
  return "cannot be undone";
}

}  // namespace

LockWait NoticedLockWait(const std::string& path, std::FILE* err) {
  LockWait wait;
  wait.on_wait = [path = Printable(path), err,
                  seconds = wait.limit.count() / 1000] {
    std::fprintf(err,
                 "dbfcheck: %s: in use by another run; waiting up to %lld "
                 "seconds\n",
                 path.c_str(), static_cast<long long>(seconds));
    std::fflush(err);
  };
  return wait;
}

std::unique_ptr<JournalFile> JournalFile::OpenToAppend(const std::string& path,
                                                       const LockWait& wait,
                                                       std::string* error) {
  bool created = false;
  std::unique_ptr<LockedFile> file = LockedFile::Open(
      path, LockedFile::Access::kAppend, wait, &created, error);
  if (!file) return nullptr;
  // Read under the lock: no other run can be adding to it meanwhile.
  ParsedJournal existing;
  if (!ReadJournal(*file, path, &existing, error)) return nullptr;
  const std::string refused = AppendRefusal(existing);
  if (!refused.empty()) {
    *error = path + ": " + refused;
    return nullptr;
  }
  std::unique_ptr<JournalFile> journal(new JournalFile(std::move(file), path));
  if (existing.status == Status::kEmpty &&
      !journal->Append(std::string(kJournalHeader))) {
    *error = journal->error();
    return nullptr;
  }
  return journal;
}

std::unique_ptr<JournalFile> JournalFile::OpenToUndo(const std::string& path,
                                                     const LockWait& wait,
                                                     ParsedJournal* journal,
                                                     std::string* error) {
  bool created = false;
  std::unique_ptr<LockedFile> file =
      LockedFile::Open(path, LockedFile::Access::kRead, wait, &created, error);
  if (!file || !ReadJournal(*file, path, journal, error)) return nullptr;
  const std::string refused = UndoRefusal(*journal);
  if (!refused.empty()) {
    *error = path + ": " + refused;
    return nullptr;
  }
  return std::unique_ptr<JournalFile>(new JournalFile(std::move(file), path));
}

bool JournalFile::Append(const std::string& record_line) {
  if (!error_.empty()) return false;
  if (record_line.size() > kMaxLineLength + 1) {
    error_ = path_ + ": a record longer than " +
             std::to_string(kMaxLineLength) + " bytes";
    return false;
  }
  std::string why;
  if (!file_->Append(record_line, &why)) {
    error_ = path_ + ": " + why;
    return false;
  }
  return true;
}

}  // namespace vorlund::journal
