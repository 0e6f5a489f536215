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
// changed back only when all of its records still hold: its size is the one
// the repair saw, and each write's bytes are still there, as the writes after
// it leave them once taken back. Otherwise the table is left alone as a
// whole. The read-only attribute is set again, after the bytes, on tables
// whose attribute the repair cleared.
std::vector<TableUndo> UndoRecords(FileSystem& fs,
                                   const std::vector<JournalRecord>& records);

}  // namespace vorlund::journal

#endif  // VORLUND_JOURNAL_UNDO_H_
