#ifndef VORLUND_SCAN_CHECK_TABLE_H_
#define VORLUND_SCAN_CHECK_TABLE_H_

#include <memory>
#include <string>
#include <string_view>

#include "scan/answer.h"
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
// beside it, its attributes, and (when it could be opened) its last byte
// and header. Reading it changes nothing on disk, so it may be done ahead
// of the table's turn, on another thread.
struct TableRead {
  IndexPresence index;
  StatStatus status = StatStatus::kError;
  FileInfo info;
  // Open when the table was opened as its check needs it: for reading in
  // report-only mode, for writing in a repair. A repair opens a read-only
  // table only at its turn, once its attribute is cleared; `file` is then
  // null and nothing below is read.
  std::unique_ptr<File> file;
  bool opened = false;  // the open was tried (`file` null: it failed)
  bool read_error = false;
  std::uint8_t last_byte = 0;
  HeaderBytes header{};
  // Report-only mode needs the file no more once its bytes are read: it is
  // closed then, and this says the bytes were read.
  bool bytes_read = false;
  // Asked for by a reader that reads ahead: whoever opens the file takes
  // its identity from the handle too (a call more per table).
  bool identify = false;
  bool id_known = false;
  FileId id;
};

// What a table's turn did to it on disk.
struct TableChange {
  bool changed = false;  // an attribute cleared, or a write tried
  // The identity of the file changed, when it was asked for and known.
  bool id_known = false;
  FileId id;
};

// Reads what TableRead says, for the table at `path`: stat, and unless a
// repair must first clear a read-only attribute, open and read; and with
// `identify`, the identity of what was opened. Safe from several threads at
// once when `fs` is.
TableRead ReadTable(FileSystem& fs, const std::string& path,
                    IndexPresence index, bool report_only,
                    bool identify = false);

// The check after the reading: clears a read-only attribute (in a repair),
// opens and reads what was not yet, decides, asks, writes and reports, as
// CheckTable below. Runs on the run's own thread, in the tables' order.
// `untrusted_link` as for CheckTable. `*change`, when given, says what
// the turn did to the table on disk.
Answer FinishTable(const TableServices& services, const std::string& path,
                   TableRead read, Answer previous_answer, bool report_only,
                   std::string_view untrusted_link = {},
                   TableChange* change = nullptr);

// Checks one table and, unless `report_only`, repairs its record count, its
// index flag and its read-only attribute. Reads 1 byte at the end and the 32
// header bytes; writes at most the count (offset 4) and the flags byte
// (offset 28), and only where they lie inside the file, before its last
// byte, and the file has not changed size since it was read. Appends the
// table's line to the sink when there is anything to say.
//
// A repair changes nothing (" - Open ERROR", with the link named in the
// findings) when the table is reached through a link that is not trusted:
// its own name, as the file system says, or `untrusted_link`, a directory
// link on the way that the caller found untrusted.
//
// Returns the reply to the re-link question when it was asked, else
// `previous_answer`.
Answer CheckTable(const TableServices& services, const std::string& path,
                  IndexPresence index, Answer previous_answer, bool report_only,
                  std::string_view untrusted_link = {});

}  // namespace vorlund

#endif  // VORLUND_SCAN_CHECK_TABLE_H_
