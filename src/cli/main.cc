// dbfcheck: the scan on the command line, for scripts and terminals.

#include <cstdio>
#include <exception>
#include <memory>

#include "cli/exit_status.h"
#include "cli/json_report.h"
#include "cli/link_warning_sink.h"
#include "cli/options.h"
#include "cli/terminal.h"
#include "cli/undo_command.h"
#include "cli/warning_file_system.h"
#include "journal/journal_file.h"
#include "journal/journaling_file_system.h"
#include "scan/file_system.h"
#include "scan/scan_run.h"

namespace vorlund::cli {
namespace {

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
  // A large buffer for files and pipes; a person at a terminal sees each
  // line as it comes.
  static char out_buffer[1 << 16];
  std::setvbuf(stdout, out_buffer, IsTerminal(stdout) ? _IOLBF : _IOFBF,
               sizeof out_buffer);
  ProgressLine progress(stderr, CanShowProgress(stderr));
  StdoutSink text_sink(stdout, progress);
  JsonReportSink json_sink;
  const bool json = options.format == Format::kJson;
  ResultsSink& sink = json ? static_cast<ResultsSink&>(json_sink) : text_sink;
  ProgressPump pump(progress);
  PromptQuestion prompt(stdin, stderr, stdout, progress);

  ScanInputs inputs;
  inputs.directory = options.directory;
  inputs.recursive = options.recursive;
  inputs.report_only = !options.repair;
  inputs.first_answer = FirstAnswer(options.relink);
  WarningFileSystem warning_fs(fs, stdout, stderr, progress);
  LinkWarningSink warning_sink(sink, stdout, stderr, progress);
  const ScanSummary summary =
      RunScan(inputs, {warning_fs, warning_sink, prompt, pump});
  progress.Erase();
  if (json) {
    const ReportInputs report{options.directory, options.recursive,
                              options.repair, RelinkName(options.relink)};
    std::fputs(json_sink.Document(report, summary).dump(2).c_str(), stdout);
    std::fputc('\n', stdout);
  }
  if (std::fflush(stdout) != 0) {
    std::perror("dbfcheck: standard output");
    return kExitUsage;
  }
  const int table_lines =
      json ? json_sink.table_lines() : text_sink.table_lines();
  return table_lines > 0 ? kExitFindings : kExitClean;
}

int RealMain(int argc, char** argv) {
  int exit_code = kExitClean;
  const std::optional<Options> options =
      ParseOptions(argc, argv, IsTerminal(stdin), &exit_code);
  if (!options) return exit_code;

  std::unique_ptr<FileSystem> fs = NewPlatformFileSystem();
  if (!options->undo.empty()) {
    const int status = RunUndo(*fs, options->undo, stdout, stderr);
    if (std::fflush(stdout) != 0) {
      std::perror("dbfcheck: standard output");
      return kExitUsage;
    }
    return status;
  }

  if (!options->directory.empty()) {
    FileInfo info;
    if (fs->Stat(options->directory, &info) != StatStatus::kOk ||
        info.kind != FileKind::kDirectory) {
      std::fprintf(stderr, "dbfcheck: %s: not a directory\n",
                   options->directory.c_str());
      return kExitUsage;
    }
  }
  if (options->journal.empty()) return Scan(*options, *fs);

  std::string error;
  const std::unique_ptr<journal::JournalFile> journal_file =
      journal::JournalFile::Open(options->journal, &error);
  if (!journal_file) {
    std::fprintf(stderr, "dbfcheck: %s\n", error.c_str());
    return kExitUsage;
  }
  journal::JournalingFileSystem journaling(*fs, *journal_file);
  const int status = Scan(*options, journaling);
  if (!journal_file->error().empty()) {
    // The tables concerned say " - Write ERROR" (or " - Open ERROR" when
    // their read-only attribute stayed); this says why.
    std::fprintf(stderr,
                 "dbfcheck: journal %s; no change was made after that\n",
                 journal_file->error().c_str());
  }
  return status;
}

}  // namespace
}  // namespace vorlund::cli

int main(int argc, char** argv) {
  try {
    return vorlund::cli::RealMain(argc, argv);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "dbfcheck: %s\n", e.what());
    return vorlund::cli::kExitUsage;
  }
}
