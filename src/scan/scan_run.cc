#include "scan/scan_run.h"

#include <vector>

#include "scan/check_table.h"
#include "scan/collect_files.h"
#include "scan/directory_tree.h"
#include "scan/findings.h"
#include "scan/jobs.h"
#include "scan/parallel_walk.h"
#include "scan/path.h"
#include "scan/sort_paths.h"
#include "scan/table_reader.h"
#include "scan/walk_rules.h"

namespace vorlund {
namespace {

std::string Shown(const std::string& path) {
  return Printable(path.empty() ? "." : path);
}

std::string GoneMessage(const std::string& path, const Failure& failure) {
  return Shown(path) + ": " + failure.cause +
         "; the file system went away, and no table was checked after that";
}

}  // namespace

ScanSummary RunScan(const ScanInputs& inputs, const ScanServices& services) {
  ResultsSink& sink = services.sink;
  EventPump& pump = services.pump;
  sink.Clear();

  const int jobs = inputs.jobs > 1 ? UsableJobs(inputs.jobs) : 1;
  DirectoryTree tree(services.fs, KeptDirectoryCapacity());
  const WalkOptions walk{.recurse = inputs.recursive,
                         .follow_links = inputs.follow_links};
  WalkEnd end = WalkEnd::kComplete;
  if (tree.OpenRoot(inputs.directory)) {
    end = jobs > 1
              ? CollectFilesInParallel(tree, pump, "*.dbf", walk, jobs)
              : CollectFiles(tree, pump, "*.dbf", walk);
  } else if (tree.gone()) {
    end = WalkEnd::kGone;
  }
  std::vector<std::string> files;
  tree.Finish(files);
  SortPaths(files);
  pump.CollectionDone();

  ScanSummary summary;
  std::string gone_message;
  for (const UnreadableDirectory& u : tree.UnreadableSorted()) {
    if (u.failure.kind == Failure::Kind::kGone) {
      if (gone_message.empty()) gone_message = GoneMessage(u.path, u.failure);
      continue;
    }
    summary.unreadable = true;
    sink.Notice("cannot read directory " + Shown(u.path) +
                (u.failure.cause.empty() ? "" : ": " + u.failure.cause));
  }
  summary.stopped = end == WalkEnd::kStopped;
  summary.gone = end == WalkEnd::kGone;

  // With more than one job, workers read the next tables while this thread
  // deals with one. They only read; everything else stays here, in order.
  const bool report_only = inputs.report_only;
  const std::vector<std::string> none;
  ScanSummary* const counted = &summary;
  TableReader reader(tree, end == WalkEnd::kComplete ? files : none,
                     report_only, jobs, [&pump, &files, counted] {
                       // A worker's request may hang on a file server: the
                       // front end stays alive, and may stop the run.
                       pump.ProcessEvents({files.size(), counted->checked});
                       return !pump.StopRequested();
                     });

  // No directory part can equal "??", so the first table gets a header.
  std::string last_directory = "??";
  Answer answer = inputs.first_answer;
  const TableServices table{services.fs, sink, services.question};
  for (std::size_t k = 0; end == WalkEnd::kComplete && k < files.size();
       ++k) {
    const std::string& path = files[k];
    if (pump.StopRequested()) {
      summary.stopped = true;
      break;
    }
    std::optional<TableReader::Reading> taken = reader.Read(k);
    if (!taken) {
      summary.stopped = true;
      break;
    }
    TableReader::Reading& reading = *taken;
    if (reading.read.failure.kind == Failure::Kind::kGone) {
      // Nothing of this table could be reached: it is not counted.
      summary.gone = true;
      gone_message = GoneMessage(path, reading.read.failure);
      break;
    }
    if (inputs.recursive) {
      const std::string_view part = DirectoryPart(path);
      if (part != last_directory) {
        sink.Append("============");
        sink.Select(sink.Append(DirectoryLine(part)));
        last_directory = part;
      }
    }
    ++summary.checked;
    const TableOutcome outcome =
        FinishTable(table, tree, path, reading.place, std::move(reading.read),
                    answer, report_only);
    answer = outcome.answer;
    reader.Changed(outcome.change);
    if (outcome.gone) {
      summary.gone = true;
      gone_message = GoneMessage(path, outcome.failure);
      break;
    }
    if (answer == Answer::kCancel) {
      summary.cancelled = true;
      break;
    }
    sink.ClearSelection();
    if (summary.checked % 7 == 0) {
      pump.ProcessEvents({files.size(), summary.checked});
    }
  }

  // The workers stop (after the tables they are reading) and are gone
  // before the run ends, and so is every handle of the run.
  reader.Stop();
  tree.ReleaseHandles();
  if (summary.gone) sink.Notice(gone_message);
  sink.TablesDone();
  sink.Select(
      sink.Append("Checked " + std::to_string(summary.checked) + " files..."));
  sink.Focus();
  return summary;
}

}  // namespace vorlund
