#include "scan/scan_run.h"

#include <vector>

#include "scan/check_table.h"
#include "scan/collect_files.h"
#include "scan/findings.h"
#include "scan/index_finder.h"
#include "scan/jobs.h"
#include "scan/parallel_walk.h"
#include "scan/path.h"
#include "scan/sort_paths.h"
#include "scan/table_reader.h"
#include "scan/walk_rules.h"

namespace vorlund {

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
  EnteredLinks entered_links;
  const WalkOptions walk{.recurse = inputs.recursive,
                         .follow_links = inputs.follow_links};
  if (jobs > 1) {
    CollectFilesInParallel(fs, services.pump, files, directory, "*.dbf", walk,
                           jobs, &entered_links, &finder);
  } else {
    CollectFiles(fs, services.pump, files, directory, "*.dbf", walk,
                 &entered_links, &finder);
  }
  SortPaths(files);
  services.pump.CollectionDone();

  // With more than one job, workers read the next tables while this thread
  // deals with one. They only read; everything else stays here, in order.
  const bool report_only = inputs.report_only;
  TableReader reader(fs, finder, files, report_only, jobs);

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
    // Only a repair cares whose links lead to the table.
    const std::string untrusted_link =
        report_only ? "" : entered_links.FirstUntrusted(fs, path);
    TableChange change;
    answer = FinishTable(table, path, reader.Read(k), answer, report_only,
                         untrusted_link, &change);
    reader.Changed(change);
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
  reader.Stop();
  fs.ReleaseHandles();
  sink.Select(
      sink.Append("Checked " + std::to_string(summary.checked) + " files..."));
  sink.Focus();
  return summary;
}

}  // namespace vorlund
