// Where a large scan's own time goes, apart from the system calls: the sort
// of the whole path list and the formatting of the report lines.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "scan/findings.h"
#include "scan/sort_paths.h"
#include "tree_layout.h"

namespace vorlund::bench {
namespace {

// The paths of a generated tree of 300,000 tables in 3,000 directories, in
// the order the layout lists them (directories interleaved, far from sorted).
const std::vector<std::string>& LargeTreePaths() {
  static const std::vector<std::string> paths = [] {
    TreeParams params;
    params.tables = 300000;
    params.directories = 3000;
    const TreeLayout layout = MakeLayout(params);
    std::vector<std::string> result;
    result.reserve(layout.tables.size());
    for (const TableLayout& t : layout.tables) {
      result.push_back("/srv/data/" + layout.directories[t.directory] + t.name);
    }
    return result;
  }();
  return paths;
}

void BM_SortPaths(benchmark::State& state) {
  const std::vector<std::string>& original = LargeTreePaths();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> paths = original;
    state.ResumeTiming();
    SortPaths(paths);
    benchmark::DoNotOptimize(paths.data());
  }
  state.SetItemsProcessed(state.iterations() * original.size());
}
BENCHMARK(BM_SortPaths)->Unit(benchmark::kMillisecond);

// The linear part of the sort: one key per path.
void BM_CollatorKeys(benchmark::State& state) {
  const std::vector<std::string>& paths = LargeTreePaths();
  const Collator collator;
  for (auto _ : state) {
    for (const std::string& path : paths) {
      benchmark::DoNotOptimize(collator.Key(path));
    }
  }
  state.SetItemsProcessed(state.iterations() * paths.size());
}
BENCHMARK(BM_CollatorKeys)->Unit(benchmark::kMillisecond);

// Findings of the kinds a damaged tree shows most: a wrong count, an unlink,
// a bad version byte, and a read-only table with a wrong count.
std::vector<TableFindings> SampleFindings() {
  std::vector<TableFindings> all(4);
  for (TableFindings& f : all) {
    f.path = "/srv/data/dept0001/dept0012/Orders123456.DBF";
    f.header_read = true;
    f.header.version = 0x03;
    f.header.version_ok = true;
  }
  all[0].header.count_checked = all[3].header.count_checked = true;
  all[0].header.count_differs = all[3].header.count_differs = true;
  all[0].header.stored_count = all[3].header.stored_count = 41;
  all[0].header.computed_count = all[3].header.computed_count = 3;
  all[1].flag_label = FlagLabel::kUnlinked;
  all[1].header.old_flags = 1;
  all[1].header.flags_differ = true;
  all[2].header.version = 0x8B;
  all[2].header.version_ok = false;
  all[3].read_only = true;
  return all;
}

void BM_ReportLine(benchmark::State& state) {
  const std::vector<TableFindings> findings = SampleFindings();
  for (auto _ : state) {
    for (const TableFindings& f : findings) {
      benchmark::DoNotOptimize(ReportLine(f));
    }
  }
  state.SetItemsProcessed(state.iterations() * findings.size());
}
BENCHMARK(BM_ReportLine);

}  // namespace
}  // namespace vorlund::bench

BENCHMARK_MAIN();
