#ifndef VORLUND_JOURNAL_UNDO_H_
#define VORLUND_JOURNAL_UNDO_H_

// Taking a repair back from its journal.

#include <functional>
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
// table changed last first, each table's writes newest first. Each table
// is reached as the repair reached it: from the journal's `directory`
// (opened once, a name at a time from its top, never through a link), a
// name at a time, each relative to its parent's handle, never through a
// link unless the repair went through one there, and then only as a
// repair would follow it (see links.h). A table is touched only when it is
// the file the repair changed: a regular file with the identity, birth,
// owner and size its records hold and the change time the repair left. Each
// write is then taken record by record: bytes still as the repair wrote them
// are put back; bytes still as it found them mean a change never made (the
// repair stopped between its record and its write) or one undone already, and
// are skipped. Any other bytes mean someone else changed the table, and it is
// left alone as a whole. The read-only attribute is set again, after the bytes
// and through the same handle, on tables whose attribute the repair cleared.
//
// `control` may stop the undo between tables (never inside one: a table is
// never left with some of its changes taken back and not the others) and
// hears of each table as soon as it is done.
struct UndoControl {
  // Asked before each table; true stops the undo there.
  std::function<bool()> stop;
  // Told of each table once it is done.
  std::function<void(const TableUndo&)> done;
};
std::vector<TableUndo> UndoRecords(FileSystem& fs, const std::string& directory,
                                   const std::vector<JournalRecord>& records,
                                   const UndoControl& control = {});

// Why the journal names a change no repair of a table could have made,
// found before anything is changed: a table the undo would change back
// that does not read as one (an accepted version byte, and a header that
// gives the count the repair wrote). "" when it names none.
std::string FindDamage(FileSystem& fs, const std::string& directory,
                       const std::vector<JournalRecord>& records);

}  // namespace vorlund::journal

#endif  // VORLUND_JOURNAL_UNDO_H_
