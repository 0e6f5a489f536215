#include "scan/scan_run.h"

#include <vector>

#include "scan/check_table.h"
#include "scan/collect_files.h"
#include "scan/findings.h"
#include "scan/index_finder.h"
#include "scan/path.h"
#include "scan/sort_paths.h"
#include "scan/walk_rules.h"

namespace vorlund {

ScanSummary RunScan(const ScanInputs& inputs, const ScanServices& services) {
  ResultsSink& sink = services.sink;
  sink.Clear();

  const std::string directory = WithTrailingSeparator(inputs.directory);
  std::vector<std::string> files;
  EnteredLinks entered_links;
  CollectFiles(
      services.fs, services.pump, files, directory, "*.dbf",
      {.recurse = inputs.recursive, .follow_links = inputs.follow_links},
      &entered_links);
  SortPaths(files);

  ScanSummary summary;
  // No directory part can equal "??", so the first table gets a header.
  std::string last_directory = "??";
  Answer answer = inputs.first_answer;
  IndexFinder finder(services.fs);
  const TableServices table{services.fs, sink, services.question};
  for (const std::string& path : files) {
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
        inputs.report_only ? ""
                           : entered_links.FirstUntrusted(services.fs, path);
    answer = CheckTable(table, path, FindIndexes(finder, path), answer,
                        inputs.report_only, untrusted_link);
    if (answer == Answer::kCancel) {
      summary.cancelled = true;
      break;
    }
    sink.ClearSelection();
    if (summary.checked % 7 == 0) {
      services.pump.ProcessEvents({files.size(), summary.checked});
    }
  }

  sink.Select(
      sink.Append("Checked " + std::to_string(summary.checked) + " files..."));
  sink.Focus();
  return summary;
}

}  // namespace vorlund
