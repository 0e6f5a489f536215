#include "scan/scan_run.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "scan/check_table.h"
#include "scan/collect_files.h"
#include "scan/findings.h"
#include "scan/index_finder.h"
#include "scan/jobs.h"
#include "scan/parallel_walk.h"
#include "scan/path.h"
#include "scan/read_ahead.h"
#include "scan/sort_paths.h"

namespace vorlund {
namespace {

// A table read by a worker ahead of its turn, and how many tables the run
// had changed on disk when the reading began.
struct TableReadAhead {
  TableRead read;
  std::uint64_t changes_before = 0;
};

}  // namespace

ScanSummary RunScan(const ScanInputs& inputs, const ScanServices& services) {
  ResultsSink& sink = services.sink;
  sink.Clear();
  // Whatever an earlier run left open is not trusted to name the same
  // directories now; and this run leaves nothing open behind it.
  services.fs.ReleaseHandles();

  FileSystem& fs = services.fs;
  const int jobs = inputs.jobs > 1 ? UsableJobs(inputs.jobs) : 1;
  const std::string directory = WithTrailingSeparator(inputs.directory);
  std::vector<std::string> files;
  // The walk's listings give the index lookups their names.
  IndexFinder finder(fs);
  if (jobs > 1) {
    CollectFilesInParallel(fs, services.pump, files, directory, "*.dbf",
                           inputs.recursive, jobs, &finder);
  } else {
    CollectFiles(fs, services.pump, files, directory, "*.dbf", inputs.recursive,
                 &finder);
  }
  SortPaths(files);

  // With more than one job, workers read the next tables while this thread
  // deals with one: never more than `jobs` of them at once, read or being
  // read. A worker only reads; everything else stays here, in order. A
  // table read before an earlier one's repair may have been read before
  // that repair changed it (two names of one file), so after any change
  // its reading is done again at its turn.
  const bool report_only = inputs.report_only;
  std::atomic<std::uint64_t> changes{0};
  std::unique_ptr<ReadAhead<TableReadAhead>> ahead;
  if (jobs > 1 && !files.empty()) {
    ahead = std::make_unique<ReadAhead<TableReadAhead>>(
        files.size(), jobs - 1, static_cast<std::size_t>(jobs),
        [&](std::size_t i) {
          TableReadAhead a;
          a.changes_before = changes.load(std::memory_order_acquire);
          a.read = ReadTable(fs, files[i], FindIndexes(finder, files[i]),
                             report_only);
          return a;
        });
  }

  ScanSummary summary;
  // No directory part can equal "??", so the first table gets a header.
  std::string last_directory = "??";
  Answer answer = inputs.first_answer;
  const TableServices table{fs, sink, services.question};
  for (std::size_t k = 0; k < files.size(); ++k) {
    const std::string& path = files[k];
    if (services.pump.StopRequested()) {
      summary.stopped = true;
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
    TableRead read;
    if (ahead) {
      TableReadAhead a = ahead->Take(k);
      read = std::move(a.read);
      if (a.changes_before != changes.load(std::memory_order_relaxed)) {
        read = ReadTable(fs, path, read.index, report_only);
      }
    } else {
      read = ReadTable(fs, path, FindIndexes(finder, path), report_only);
    }
    bool changed = false;
    answer = FinishTable(table, path, std::move(read), answer, report_only,
                         &changed);
    if (changed) changes.fetch_add(1, std::memory_order_release);
    if (answer == Answer::kCancel) {
      summary.cancelled = true;
      break;
    }
    sink.ClearSelection();
    if (summary.checked % 7 == 0) {
      services.pump.ProcessEvents({files.size(), summary.checked});
    }
  }

  // The workers stop (after the tables they are reading) and are gone
  // before the run ends.
  ahead.reset();
  fs.ReleaseHandles();
  sink.Select(
      sink.Append("Checked " + std::to_string(summary.checked) + " files..."));
  sink.Focus();
  return summary;
}

}  // namespace vorlund
