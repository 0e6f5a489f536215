#include "scan/table_reader.h"

#include <algorithm>

#include "scan/index_finder.h"

namespace vorlund {

TableReader::TableReader(DirectoryTree& tree,
                         const std::vector<std::string>& tables,
                         bool report_only, int jobs, WhileWaiting while_waiting)
    : tree_(tree),
      tables_(tables),
      report_only_(report_only),
      keep_changes_(2 * static_cast<std::size_t>(std::max(jobs, 1)) + 2) {
  if (jobs <= 1 || tables.empty()) return;
  // The run's own thread reads too, whenever the next table is not begun
  // yet: `jobs` threads read in all.
  ahead_ = std::make_unique<ReadAhead<Ahead>>(
      tables.size(), jobs - 1, static_cast<std::size_t>(jobs),
      [this](std::size_t index) {
        return ReadBeforeTurn(index, changes_.load(std::memory_order_acquire));
      },
      std::move(while_waiting));
}

TableReader::Reading TableReader::ReadNow(std::size_t index) {
  Reading reading;
  reading.place = tree_.Locate(tables_[index]);
  reading.read = ReadTable(tree_, reading.place,
                           FindIndexes(tree_, reading.place), report_only_);
  return reading;
}

TableReader::Ahead TableReader::ReadBeforeTurn(std::size_t index,
                                               std::uint64_t changes_before) {
  Ahead ahead;
  ahead.changes_before = changes_before;
  ahead.reading = ReadNow(index);
  return ahead;
}

bool TableReader::Stale(const Ahead& ahead) const {
  const std::uint64_t now = changes_.load(std::memory_order_relaxed);
  if (ahead.changes_before == now) return false;
  // A repair changes a table's bytes and attribute, never whether a name
  // can be opened: a name that could not be stays as it was.
  if (ahead.reading.read.status != StatStatus::kOk) return false;
  // Changes since are kept back to the oldest a table being read ahead
  // can have begun before; older ones are not known here any more.
  if (recent_.empty() || recent_.front().number > ahead.changes_before + 1) {
    return true;
  }
  for (const Change& change : recent_) {
    if (change.number <= ahead.changes_before) continue;
    if (!change.id_known || change.id == ahead.reading.read.info.id) {
      return true;
    }
  }
  return false;
}

std::optional<TableReader::Reading> TableReader::Read(std::size_t index) {
  if (!ahead_) return ReadNow(index);
  std::optional<Ahead> taken = ahead_->Take(index);
  if (!taken) return std::nullopt;
  Ahead& ahead = *taken;
  if (!Stale(ahead)) return std::move(ahead.reading);
  // Read again, as one job would read it now.
  ahead.reading.read.file.reset();
  return ReadNow(index);
}

void TableReader::Changed(const TableChange& change) {
  if (!ahead_ || !change.changed) return;
  const std::uint64_t number =
      changes_.fetch_add(1, std::memory_order_release) + 1;
  recent_.push_back({number, change.id_known, change.id});
  if (recent_.size() > keep_changes_) recent_.pop_front();
}

}  // namespace vorlund
