// dbfcheck: the scan on the command line, for scripts and terminals.

#include <unistd.h>

#include <cstdio>
#include <exception>
#include <memory>

#include "cli/exit_status.h"
#include "cli/options.h"
#include "cli/terminal.h"
#include "cli/warning_file_system.h"
#include "scan/file_system.h"
#include "scan/scan_run.h"

namespace vorlund::cli {
namespace {

Answer FirstAnswer(Relink relink) {
  switch (relink) {
    case Relink::kYes: return Answer::kYesToAll;
    case Relink::kNo: return Answer::kNoToAll;
    case Relink::kAsk: break;
  }
  return Answer::kYes;
}

int RealMain(int argc, char** argv) {
  int exit_code = kExitClean;
  const std::optional<Options> options =
      ParseOptions(argc, argv, ::isatty(STDIN_FILENO) == 1, &exit_code);
  if (!options) return exit_code;

  std::unique_ptr<FileSystem> fs = NewPlatformFileSystem();
  if (!options->directory.empty()) {
    FileInfo info;
    if (fs->Stat(options->directory, &info) != StatStatus::kOk ||
        info.kind != FileKind::kDirectory) {
      std::fprintf(stderr, "dbfcheck: %s: not a directory\n",
                   options->directory.c_str());
      return kExitUsage;
    }
  }

  static char out_buffer[1 << 16];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof out_buffer);
  StdoutSink sink(stdout);
  ProgressLine progress(stderr, ::isatty(STDERR_FILENO) == 1);
  ProgressPump pump(progress);
  PromptQuestion prompt(stdin, stderr, stdout, progress);

  ScanInputs inputs;
  inputs.directory = options->directory;
  inputs.recursive = options->recursive;
  inputs.report_only = !options->repair;
  inputs.first_answer = FirstAnswer(options->relink);
  WarningFileSystem warning_fs(*fs, stdout, stderr, progress);
  RunScan(inputs, {warning_fs, sink, prompt, pump});
  progress.Erase();
  if (std::fflush(stdout) != 0) {
    std::perror("dbfcheck: standard output");
    return kExitUsage;
  }
  return sink.table_lines() > 0 ? kExitFindings : kExitClean;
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
