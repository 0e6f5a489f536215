// dbfcheck: the scan on the command line, for scripts and terminals.

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/internal_fault.h"
#include "cli/interrupts.h"
#include "cli/json_report.h"
#include "cli/lock_wait_notice.h"
#include "cli/messages.h"
#include "cli/options.h"
#include "cli/report_stream.h"
#include "cli/standard_streams.h"
#include "cli/terminal.h"
#include "cli/undo_command.h"
#include "cli/warning_sink.h"
#include "journal/journal_file.h"
#include "journal/journaling_file_system.h"
#include "scan/directory_location.h"
#include "scan/file_system.h"
#include "scan/jobs.h"
#include "scan/scan_run.h"

namespace vorlund::cli {
namespace {

constexpr int kStandardInput = 0;

Answer FirstAnswer(Relink relink) {
  switch (relink) {
    case Relink::kYes:
      return Answer::kYesToAll;
    case Relink::kNo:
      return Answer::kNoToAll;
    case Relink::kAsk:
      break;
  }
  return Answer::kYes;
}

int Scan(const Options& options, FileSystem& fs) {
  BufferReport(stdout);
  ReportStream out(stdout);
  ProgressLine progress(stderr, CanShowProgress(stderr));
  StdoutSink text_sink(out, progress, SameTerminal(stdout, stderr));
  JsonReportSink json_sink(
      out, {options.directory, options.recursive, options.follow,
            options.repair, RelinkName(options.relink)});
  const bool json = options.format == Format::kJson;
  ResultsSink& sink = json ? static_cast<ResultsSink&>(json_sink) : text_sink;
  ProgressPump pump(progress, out);
  PromptQuestion prompt(kStandardInput, stderr, out, progress);

  ScanInputs inputs;
  inputs.directory = options.directory;
  inputs.recursive = options.recursive;
  inputs.follow_links = options.follow;
  inputs.report_only = !options.repair;
  inputs.first_answer = FirstAnswer(options.relink);
  inputs.jobs =
      options.jobs > 0 ? options.jobs : AutomaticJobs(options.directory);
  WarningSink warning_sink(sink, out, stderr, progress);
  // An interrupt (caught since the start) stops the run between tables (the
  // pump asks it to), with the report written.
  ScanSummary summary;
  try {
    summary = RunScan(inputs, {fs, warning_sink, prompt, pump});
  } catch (...) {
    // An internal fault (see GuardAgainstInternalFaults): the report so far
    // goes out, a JSON document closed as far as it got.
    progress.Erase();
    if (json) json_sink.Abandon(InterruptSignal() != 0);
    out.Flush();
    throw;
  }
  progress.Erase();
  const int signal = InterruptSignal();
  if (json) json_sink.Finish(summary, signal != 0);
  out.Flush();

  const int table_lines =
      json ? json_sink.table_lines() : text_sink.table_lines();
  int status = table_lines > 0 ? kExitFindings : kExitClean;
  // Part of the tree could not be read, or the file system went away and
  // the rest was never reached.
  if (summary.unreadable || summary.gone) {
    status = WorstStatus(status, kExitUnreadable);
  }
  if (out.failed()) {
    Message(stderr, "standard output: " + out.error() +
                        "; no table was checked after that");
    status = WorstStatus(status, kExitOutputFailed);
  }
  if (signal != 0) {
    Message(stderr, std::string("interrupted by ") + InterruptName(signal) +
                        "; no table was checked after that");
    status = WorstStatus(status, kExitInterrupted + signal);
  }
  return status;
}

// Whether `directory` ("" for the working directory) can be scanned; if
// not, says why on standard error.
bool IsDirectory(FileSystem& fs, const std::string& directory) {
  if (directory.empty()) return true;
  FileInfo info;
  ClearSystemError();
  if (fs.Stat(directory, &info) != StatStatus::kOk) {
    const std::string cause = SystemErrorText();
    Message(stderr,
            directory + ": " + (cause.empty() ? "cannot be examined" : cause));
    return false;
  }
  if (info.kind != FileKind::kDirectory) {
    Message(stderr, directory + ": " + ErrorText(ENOTDIR));
    return false;
  }
  return true;
}

int RealMain(int argc, char** argv) {
  // First of all: an interrupt that comes while the program starts (the
  // journal's lock awaited, say) is noted, not the end of the process, so
  // that the run stops with its report written and no journal half made.
  CatchInterrupts();
  if (!OpenMissingStandardStreams()) {
    Message(stderr,
            "cannot open the null device for a closed standard "
            "input, output or error");
    return kExitUsage;
  }
  LetBrokenPipesFail();
  int exit_code = kExitClean;
  const std::optional<Options> options =
      ParseOptions(argc, argv, IsTerminal(stdin), &exit_code);
  if (!options) return exit_code;

  std::unique_ptr<FileSystem> fs = NewPlatformFileSystem();
  if (!options->undo.empty()) {
    int status = RunUndo(*fs, options->undo, stdout, stderr);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
      Message(stderr, "standard output: " + ErrorText(errno));
      status = WorstStatus(status, kExitOutputFailed);
    }
    return status;
  }

  if (!IsDirectory(*fs, options->directory)) return kExitUsage;
  if (options->journal.empty()) return Scan(*options, *fs);

  // The journal records the directory as the system resolves it, and the
  // run changes nothing anywhere else.
  std::string directory;
  if (const std::unique_ptr<Directory> root =
          fs->OpenDirectory(options->directory, nullptr)) {
    directory = DirectoryLocation(*root);
  }
  if (directory.empty()) {
    Message(stderr, (options->directory.empty() ? std::string(".")
                                                : options->directory) +
                        ": the system cannot say where it lies, which the "
                        "journal must record");
    return kExitUsage;
  }
  std::string error;
  // Locked until the run ends.
  const std::unique_ptr<journal::JournalFile> journal_file =
      journal::JournalFile::OpenToAppend(
          options->journal, directory,
          NoticedLockWait(options->journal, stderr), &error);
  if (!journal_file) {
    Message(stderr, error);
    return kExitUsage;
  }
  if (const char* stream = JournalStream(*journal_file)) {
    Message(stderr, options->journal + ": is " + stream +
                        " too, which would be written over it; name "
                        "another journal");
    return kExitUsage;
  }
  journal::JournalingFileSystem journaling(*fs, *journal_file, directory);
  const int status = Scan(*options, journaling);
  if (!journal_file->error().empty()) {
    // The tables concerned say " - Write ERROR" (or " - Open ERROR" when
    // their read-only attribute stayed); this says why.
    Message(stderr, "journal " + journal_file->error() +
                        "; no change was made after that");
  }
  return status;
}

}  // namespace
}  // namespace vorlund::cli

namespace {

int GuardedMain(int argc, char** argv) {
  return vorlund::cli::GuardAgainstInternalFaults(
      [&] { return vorlund::cli::RealMain(argc, argv); }, stdout, stderr);
}

}  // namespace

#if defined(_WIN32)

// The arguments as Windows has them, in UTF-16, made UTF-8 like every other
// text here; the "A" form would have passed them through the ANSI code
// page, where a Greek or Japanese folder name turns into question marks.
int wmain(int argc, wchar_t** wide_argv) {
  std::string error;
  std::vector<std::string> args =
      vorlund::cli::Utf8Arguments(argc, wide_argv, &error);
  if (!error.empty()) {
    vorlund::cli::Message(stderr, error);
    return vorlund::cli::kExitUsage;
  }
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return GuardedMain(argc, argv.data());
}

#else

int main(int argc, char** argv) { return GuardedMain(argc, argv); }

#endif
