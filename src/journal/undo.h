#ifndef VORLUND_JOURNAL_UNDO_H_
#define VORLUND_JOURNAL_UNDO_H_

// Taking a repair back from its journal.

#include <string>
#include <vector>

#include "journal/journal_format.h"
#include "scan/file_system.h"

namespace vorlund::journal {

struct TableUndo {
  enum class Outcome {
    kUndone,         // bytes and read-only attribute are as before the repair
    kAlreadyUndone,  // they already were; nothing was changed
    kLeftAlone,      // the table changed since the repair; nothing was changed
    kFailed,         // a change back failed part way
  };
  std::string path;
  Outcome outcome = Outcome::kUndone;
  std::string reason;  // why, for kLeftAlone and kFailed
};

// Undoes `records` (in the order they were written) table by table, the
// table changed last first, each table's writes newest first. A table is
// touched only when it is the file the repair changed: a regular file with
// the identity and size its records hold, whose name is not a symbolic link
// unless it was one then. Each write is then taken record by record: bytes
// still as the repair wrote them are put back; bytes still as it found them
// mean a change never made (the repair stopped between its record and its
// write) or one undone already, and are skipped. Any other bytes mean
// someone else changed the table, and it is left alone as a whole. The
// read-only attribute is set again, after the bytes and through the same
// handle, on tables whose attribute the repair cleared.
std::vector<TableUndo> UndoRecords(FileSystem& fs,
                                   const std::vector<JournalRecord>& records);

}  // namespace vorlund::journal

#endif  // VORLUND_JOURNAL_UNDO_H_
