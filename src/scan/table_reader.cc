#include "scan/table_reader.h"

#include <algorithm>

namespace vorlund {

TableReader::TableReader(FileSystem& fs, IndexFinder& finder,
                         const std::vector<std::string>& tables,
                         bool report_only, int jobs)
    : fs_(fs),
      finder_(finder),
      tables_(tables),
      report_only_(report_only),
      keep_changes_(2 * static_cast<std::size_t>(std::max(jobs, 1)) + 2) {
  if (jobs <= 1 || tables.empty()) return;
  // The run's own thread reads too, whenever the next table is not begun
  // yet: `jobs` threads read in all.
  ahead_ = std::make_unique<vorlund::ReadAhead<Ahead>>(
      tables.size(), jobs - 1, static_cast<std::size_t>(jobs),
      [this](std::size_t index) {
        return ReadAhead(index, changes_.load(std::memory_order_acquire));
      });
}

TableReader::Ahead TableReader::ReadAhead(std::size_t index,
                                          std::uint64_t changes_before) {
  const std::string& path = tables_[index];
  Ahead ahead;
  ahead.changes_before = changes_before;
  // Only a repair changes tables; only then do identities count.
  ahead.read = ReadTable(fs_, path, FindIndexes(finder_, path), report_only_,
                         /*identify=*/!report_only_);
  return ahead;
}

bool TableReader::Stale(const Ahead& ahead) const {
  const std::uint64_t now = changes_.load(std::memory_order_relaxed);
  if (ahead.changes_before == now) return false;
  // A repair changes a table's bytes and attribute, never whether a name
  // can be looked up: a name that could not be stat'ed stays as it was.
  if (ahead.read.status != StatStatus::kOk) return false;
  // Changes since are kept back to the oldest a table being read ahead
  // can have begun before; older ones are not known here any more.
  if (recent_.empty() || recent_.front().number > ahead.changes_before + 1) {
    return true;
  }
  for (const Change& change : recent_) {
    if (change.number <= ahead.changes_before) continue;
    if (!change.id_known || !ahead.read.id_known ||
        change.id == ahead.read.id) {
      return true;
    }
  }
  return false;
}

TableRead TableReader::Read(std::size_t index) {
  if (!ahead_) {
    const std::string& path = tables_[index];
    return ReadTable(fs_, path, FindIndexes(finder_, path), report_only_);
  }
  Ahead ahead = ahead_->Take(index);
  if (!Stale(ahead)) return std::move(ahead.read);
  // Read again, as one job would read it now (the index beside it is no
  // table and no turn changes it).
  return ReadTable(fs_, tables_[index], ahead.read.index, report_only_,
                   /*identify=*/true);
}

void TableReader::Changed(const TableChange& change) {
  if (!ahead_ || !change.changed) return;
  const std::uint64_t number =
      changes_.fetch_add(1, std::memory_order_release) + 1;
  recent_.push_back({number, change.id_known, change.id});
  if (recent_.size() > keep_changes_) recent_.pop_front();
}

}  // namespace vorlund
