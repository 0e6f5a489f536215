#ifndef VORLUND_SCAN_CHECK_TABLE_H_
#define VORLUND_SCAN_CHECK_TABLE_H_

#include <memory>
#include <string>

#include "scan/answer.h"
#include "scan/directory_tree.h"
#include "scan/file_system.h"
#include "scan/services.h"
#include "scan/table_header.h"

namespace vorlund {

struct TableServices {
  FileSystem& fs;
  ResultsSink& sink;
  Question& question;
};

// What a check reads of a table before it decides anything: the index
// beside it, what was opened at its name (through its directory's handle)
// and, when that is a table that may be read, its last byte and header.
// Reading it changes nothing on disk, so it may be done ahead of the
// table's turn, on another thread.
struct TableRead {
  IndexPresence index;
  // kOk: something was opened, and `info` is what it is (File::Stat);
  // kNotFound: nothing is there (any longer), or its directory is not the
  // one listed; kError: it could not be opened or examined (`failure`
  // says why).
  StatStatus status = StatStatus::kError;
  Failure failure;
  FileInfo info;
  // Open while the check may still change the table: in a repair, for
  // writing where the table could be opened so, else for reading (a
  // read-only table's attribute is cleared through it at its turn). A
  // report's handle is closed once the bytes are read.
  std::unique_ptr<File> file;
  bool writable = false;      // `file` is open for writing
  bool through_link = false;  // opened through a link at the table's name
  // In a repair: the link at the table's name that may not be followed
  // (see links.h); nothing was read then.
  std::string untrusted_link;
  bool read_error = false;
  bool bytes_read = false;
  std::uint8_t last_byte = 0;
  HeaderBytes header{};
};

// What a table's turn did to it on disk.
struct TableChange {
  bool changed = false;  // an attribute cleared, or a write tried
  bool id_known = false;
  FileId id;  // of the file changed
};

// How a table's turn ended.
struct TableOutcome {
  Answer answer = Answer::kYes;
  // The file system went away (Failure::kGone): no line was written, and
  // the run goes no further.
  bool gone = false;
  Failure failure;  // why, when gone
  TableChange change;
};

// Reads what TableRead says of the table at `place` in `tree`. Safe from
// several threads at once.
TableRead ReadTable(DirectoryTree& tree, const TablePlace& place,
                    IndexPresence index, bool report_only);

// The check after the reading, on the run's own thread in the tables'
// order: judges the links on the way (in a repair), clears a read-only
// attribute, decides, asks, writes and reports, as CheckTable below.
TableOutcome FinishTable(const TableServices& services, DirectoryTree& tree,
                         const std::string& path, const TablePlace& place,
                         TableRead read, Answer previous_answer,
                         bool report_only);

// Checks one table and, unless `report_only`, repairs its record count, its
// index flag and its read-only attribute. Reads 1 byte at the end and the 32
// header bytes; writes at most the count (offset 4) and the flags byte
// (offset 28), and only where they lie inside the file, before its last
// byte, and the file has not changed size since it was read. Appends the
// table's line to the sink when there is anything to say.
//
// A repair changes nothing (" - Open ERROR", the reason in the findings)
// when the table is reached through a link that is not trusted (see
// links.h), or when the system says the file opened lies outside the
// directory the run was given (or outside the trusted link that led to
// it).
//
// Returns the reply to the re-link question when it was asked, else
// `previous_answer`. This is the check of a table on its own: its directory
// is opened and listed for it. A run checks its tables with ReadTable and
// FinishTable, in its own tree.
Answer CheckTable(const TableServices& services, const std::string& path,
                  IndexPresence index, Answer previous_answer,
                  bool report_only);

}  // namespace vorlund

#endif  // VORLUND_SCAN_CHECK_TABLE_H_
