#ifndef VORLUND_CLI_UNDO_COMMAND_H_
#define VORLUND_CLI_UNDO_COMMAND_H_

#include <cstdio>
#include <string>

#include "journal/journal_file.h"
#include "scan/file_system.h"

namespace vorlund::cli {

// dbfcheck --undo FILE: takes back the changes the journal at
// `journal_path` records. One line per table on `out` ("PATH: undone",
// "PATH: already undone", "PATH: left alone, WHY", "PATH: FAILED, WHY"),
// then a closing count; problems with the journal itself go to `err`.
// The journal is locked for the whole undo (another run holding it is
// waited for a few seconds) and read and checked in full before the first
// change. Returns kExitClean when every table is as before the repair,
// kExitFindings when a table was left alone or failed, kExitUsage when the
// journal is locked, cannot be read, is not a journal of this format or is
// damaged (nothing is then changed). An interrupt caught (see
// interrupts.h; the caller starts catching them) stops
// it between tables, the table in hand finished: the lines so far and the
// count are written, a message says so on `err`, and the status is
// kExitInterrupted plus the signal.
int RunUndo(FileSystem& fs, const std::string& journal_path, std::FILE* out,
            std::FILE* err);

// "standard output" or "standard error" when the journal is that stream's
// file too (`--journal J > J`), else nullptr. Such a journal is refused:
// the report or the messages would be written over its records.
const char* JournalStream(journal::JournalFile& journal);

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_UNDO_COMMAND_H_
