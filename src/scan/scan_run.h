#ifndef VORLUND_SCAN_SCAN_RUN_H_
#define VORLUND_SCAN_SCAN_RUN_H_

#include <string>

#include "scan/answer.h"
#include "scan/file_system.h"
#include "scan/services.h"

namespace vorlund {

struct ScanInputs {
  std::string directory;  // as typed: "" means the working directory
  bool recursive = false;
  // When recursive: whether a link to a directory is entered. The directory
  // given is entered either way.
  bool follow_links = false;
  bool report_only = true;
  // How many directories are listed, and tables read ahead, at once. 1 is
  // a run on its own thread alone; more adds worker threads that only read
  // (see jobs.h), and the run's lines, questions and repairs stay as they
  // are with 1.
  int jobs = 1;
  // The answer the run starts with. A front end may start with Yes to All
  // or No to All so that the question is never put.
  Answer first_answer = Answer::kYes;
};

struct ScanServices {
  FileSystem& fs;
  ResultsSink& sink;
  Question& question;
  EventPump& pump;
};

struct ScanSummary {
  int checked = 0;         // tables checked
  bool cancelled = false;  // the question was answered Cancel
  bool stopped = false;    // the pump asked the run to stop
  // Some directory could not be read: the run saw only part of the tree.
  bool unreadable = false;
  // The file system went away (a server that no longer answers, a share
  // unmounted) and the run stopped there, as after Cancel; the sink was
  // told where and why.
  bool gone = false;
};

// One run of the scan: clears the sink, collects the "*.dbf" tables, sorts
// them, checks each in turn (with a "Directory: " header pair whenever the
// directory changes, when recursive), and ends with "Checked %d files...",
// selected, and the sink focused. Stops after a table answered Cancel,
// before the next table once the pump asks to stop, and where the file
// system is found gone. The directory given is held open for the whole
// run, and every directory and table below it is reached through it (see
// directory_tree.h); nothing of the run stays open after it.
ScanSummary RunScan(const ScanInputs& inputs, const ScanServices& services);

}  // namespace vorlund

#endif  // VORLUND_SCAN_SCAN_RUN_H_
