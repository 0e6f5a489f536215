/*
 * Carries out the undo command. It opens and locks the journal, refuses a journal that is also
 * standard output or error, reports a cut-short line, and checks the records for damage before
 * anything changes. UndoRecords then walks the records and calls back once per table, so each
 * outcome is printed and tallied. Its stop hook polls the interrupt flag between tables. The
 * tallies give the closing count and, together with any caught interrupt, the exit status.
 */
#include "cli/undo_command.h"

#include <memory>

#include "cli/console_text.h"
#include "cli/exit_status.h"
#include "cli/interrupts.h"
#include "cli/lock_wait_notice.h"
#include "cli/messages.h"
#include "cli/standard_streams.h"
#include "journal/journal_file.h"
#include "journal/journal_format.h"
#include "journal/undo.h"
#include "scan/findings.h"

namespace vorlund::cli {
namespace {

using journal::ParsedJournal;
using journal::TableUndo;

}  // namespace

const char* JournalStream(journal::JournalFile& journal) {
  FileId id;
  // When the journal's identity cannot be read, the result is nullptr, so the journal is not
  // refused on this ground.
  return journal.Identity(&id) ? StandardStreamOn(id) : nullptr;
}

int RunUndo(FileSystem& fs, const std::string& journal_path, std::FILE* out,
            std::FILE* err) {
  // Held to the end: no repair may add to the journal while it is undone.
  ParsedJournal parsed;
  std::string error;
  const std::unique_ptr<journal::JournalFile> journal_file =
      journal::JournalFile::OpenToUndo(
          journal_path, NoticedLockWait(journal_path, err), &parsed, &error);
  // On failure OpenToUndo returns no journal file and leaves the reason in error.
  if (!journal_file) {
    Message(err, error);
    return kExitUsage;
  }
  if (const char* stream = JournalStream(*journal_file)) {
    Message(err, journal_path + ": is " + stream +
                     " too, which would be written over it; name another "
                     "journal");
    return kExitUsage;
  }
  if (parsed.status == ParsedJournal::Status::kCutShort) {
    // Its record was synced before the change, so the change never came.
    Message(err, journal_path + ": line " + std::to_string(parsed.bad_line) +
                     " was cut short and is ignored; its change was never "
                     "made");
  }

  // Nothing is changed when the journal names what no repair could have
  // changed.
  if (const std::string damage =
          journal::FindDamage(fs, parsed.directory, parsed.records);
      !damage.empty()) {
    Message(err, journal_path + ": damaged: it names " + damage +
                     "; nothing undone");
    return kExitUsage;
  }

  // Holds one tally per outcome, indexed by the outcome's value, so the four outcomes must keep
  // the values 0 to 3.
  int counts[4] = {};
  journal::UndoControl control;
  control.stop = [] { return InterruptSignal() != 0; };
  // Called as each table finishes; the tally is taken before its line is written.
  control.done = [&](const TableUndo& t) {
    ++counts[static_cast<int>(t.outcome)];
    const std::string path = Printable(t.path);
    switch (t.outcome) {
      case TableUndo::Outcome::kUndone:
        WriteText(out, path + ": undone\n");
        break;
      case TableUndo::Outcome::kAlreadyUndone:
        WriteText(out, path + ": already undone\n");
        break;
      case TableUndo::Outcome::kLeftAlone:
        WriteText(out, path + ": left alone, " + Printable(t.reason) + "\n");
        break;
      case TableUndo::Outcome::kFailed:
        WriteText(out, path + ": FAILED, " + Printable(t.reason) + "\n");
        break;
    }
  };
  journal::UndoRecords(fs, parsed.directory, parsed.records, control);
  using O = TableUndo::Outcome;
  const int undone = counts[static_cast<int>(O::kUndone)];
  const int already = counts[static_cast<int>(O::kAlreadyUndone)];
  const int left = counts[static_cast<int>(O::kLeftAlone)];
  const int failed = counts[static_cast<int>(O::kFailed)];
  std::fprintf(out,
               "Undone %d, already undone %d, left alone %d, failed %d...\n",
               undone, already, left, failed);
  // Already-undone tables count as clean: 3 undone and 2 already undone give kExitClean, while a
  // single table left alone among them gives kExitFindings.
  int status = left + failed > 0 ? kExitFindings : kExitClean;
  // The flag is read again after the run, so an interrupt caught at any point still shows. Signal
  // 2, for example, makes the candidate status kExitInterrupted + 2.
  if (const int signal = InterruptSignal(); signal != 0) {
    Message(err, std::string("interrupted by ") + InterruptName(signal) +
                     "; no table was undone after that");
    status = WorstStatus(status, kExitInterrupted + signal);
  }
  return status;
}

}  // namespace vorlund::cli
