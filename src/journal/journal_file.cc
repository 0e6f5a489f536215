#include "journal/journal_file.h"

#include <vector>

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
    case Status::kEmpty:  // made by a run that never changed a table
      return "";
    case Status::kNotAJournal:
      return "not an undo journal (its first line is not \"" + HeaderText() +
             "\")";
    case Status::kOtherVersion:
      if (journal.version < kJournalVersion) {
        return "an undo journal of format " + std::to_string(journal.version) +
               ", which does not record all that shows a table is still "
               "the file repaired; it cannot be undone safely, and nothing "
               "was changed";
      }
      return "an undo journal of format " + std::to_string(journal.version) +
             ", newer than this dbfcheck reads (" +
             std::to_string(kJournalVersion) + "); nothing was changed";
    case Status::kDamaged:
      return DamageText(journal) + "; nothing undone";
  }
  return "cannot be undone";
}

// Reads the journal just opened and says whether records of a repair of
// `directory` may be added to it, and what must go before the first of
// them in `*prefix` (the header and the directory, or the directory alone,
// or nothing).
bool TakeExisting(LockedFile& file, const std::string& path,
                  const std::string& directory, std::string* prefix,
                  std::string* error) {
  // Read under the lock: no other run can be adding to it meanwhile.
  ParsedJournal existing;
  if (!ReadJournal(file, path, &existing, error)) return false;
  const std::string refused = AppendRefusal(existing);
  if (!refused.empty()) {
    *error = path + ": " + refused;
    return false;
  }
  // The undo keeps every table below the journal's one directory: a run
  // of another directory would need a journal of its own.
  if (!existing.directory.empty() && existing.directory != directory) {
    *error = path + ": records the repairs of " + existing.directory +
             ", not of " + directory + "; name a new journal";
    return false;
  }
  *prefix =
      existing.status == Status::kEmpty ? std::string(kJournalHeader) : "";
  if (existing.directory.empty()) *prefix += FormatDirectory(directory);
  return true;
}

}  // namespace

std::unique_ptr<JournalFile> JournalFile::OpenToAppend(
    const std::string& path, const std::string& directory, const LockWait& wait,
    std::string* error) {
  bool missing = false;
  std::unique_ptr<LockedFile> file = LockedFile::Open(
      path, LockedFile::Access::kAppend, wait, &missing, error);
  std::string prefix = std::string(kJournalHeader) + FormatDirectory(directory);
  if (file) {
    if (!TakeExisting(*file, path, directory, &prefix, error)) return nullptr;
  } else if (!missing || !LockedFile::MayCreate(path, error)) {
    return nullptr;
  }
  std::unique_ptr<JournalFile> journal(
      new JournalFile(std::move(file), path, wait));
  journal->directory_ = directory;
  journal->prefix_ = std::move(prefix);
  return journal;
}

std::unique_ptr<JournalFile> JournalFile::OpenToUndo(const std::string& path,
                                                     const LockWait& wait,
                                                     ParsedJournal* journal,
                                                     std::string* error) {
  bool missing = false;
  std::unique_ptr<LockedFile> file =
      LockedFile::Open(path, LockedFile::Access::kRead, wait, &missing, error);
  if (!file || !ReadJournal(*file, path, journal, error)) return nullptr;
  const std::string refused = UndoRefusal(*journal);
  if (!refused.empty()) {
    *error = path + ": " + refused;
    return nullptr;
  }
  return std::unique_ptr<JournalFile>(
      new JournalFile(std::move(file), path, wait));
}

bool JournalFile::Append(const std::string& record_line) {
  if (!error_.empty()) return false;
  if (record_line.size() > kMaxLineLength + 1) {
    error_ = path_ + ": a record longer than " +
             std::to_string(kMaxLineLength) + " bytes";
    return false;
  }
  std::string why;
  if (!file_) {
    // The first record makes the file: a run that changes nothing leaves
    // no journal, and one stopped before its first record no empty one.
    bool exists = false;
    file_ = LockedFile::Create(path_, wait_, &exists, &why);
    // Made by another run since this one began: taken as it stands, as an
    // existing journal is.
    if (!file_ && exists) {
      bool missing = false;
      file_ = LockedFile::Open(path_, LockedFile::Access::kAppend, wait_,
                               &missing, &why);
      if (file_ && !TakeExisting(*file_, path_, directory_, &prefix_, &why)) {
        file_.reset();
        error_ = why;
        return false;
      }
    }
    if (!file_) {
      error_ = why;
      return false;
    }
  }
  const std::string bytes = prefix_ + record_line;
  if (!file_->Append(bytes, &why)) {
    error_ = path_ + ": " + why;
    return false;
  }
  prefix_.clear();
  return true;
}

bool JournalFile::Identity(FileId* id) {
  return file_ != nullptr && file_->Identity(id);
}

}  // namespace vorlund::journal
