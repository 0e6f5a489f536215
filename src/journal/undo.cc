#include "journal/undo.h"

#include <algorithm>
#include <map>
#include <memory>

namespace vorlund::journal {
namespace {

using Outcome = TableUndo::Outcome;

struct TablePlan {
  std::string path;
  std::vector<const JournalRecord*> records;  // in the order written
  bool read_only = false;  // the repair cleared the attribute
  size_t last = 0;         // index of the table's newest record
};

std::vector<TablePlan> PlanByTable(const std::vector<JournalRecord>& records) {
  std::vector<TablePlan> plans;
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < records.size(); ++i) {
    const JournalRecord& r = records[i];
    auto [it, added] = index.try_emplace(r.path, plans.size());
    if (added) plans.push_back({r.path, {}, false, 0});
    TablePlan& plan = plans[it->second];
    plan.records.push_back(&r);
    plan.read_only |= r.kind == JournalRecord::Kind::kReadOnly;
    plan.last = i;
  }
  std::sort(
      plans.begin(), plans.end(),
      [](const TablePlan& a, const TablePlan& b) { return a.last > b.last; });
  return plans;
}

TableUndo Result(const TablePlan& plan, Outcome outcome,
                 std::string reason = "") {
  return {plan.path, outcome, std::move(reason)};
}

// The attribute, once the bytes are right.
TableUndo RestoreReadOnly(FileSystem& fs, const TablePlan& plan,
                          bool is_read_only, bool bytes_changed) {
  if (plan.read_only && !is_read_only) {
    if (!fs.SetReadOnly(plan.path)) {
      return Result(plan, Outcome::kFailed,
                    "the read-only attribute could not be set again");
    }
    return Result(plan, Outcome::kUndone);
  }
  return Result(plan,
                bytes_changed ? Outcome::kUndone : Outcome::kAlreadyUndone);
}

// Copies a record's bytes into `span`, which holds the file from `base`.
void Put(std::vector<std::uint8_t>& span, std::int64_t base,
         std::int64_t offset, const std::vector<std::uint8_t>& bytes) {
  std::copy(bytes.begin(), bytes.end(), span.begin() + (offset - base));
}

bool Holds(const std::vector<std::uint8_t>& span, std::int64_t base,
           std::int64_t offset, const std::vector<std::uint8_t>& bytes) {
  return std::equal(bytes.begin(), bytes.end(), span.begin() + (offset - base));
}

TableUndo UndoTable(FileSystem& fs, const TablePlan& plan) {
  FileInfo info;
  const StatStatus status = fs.Stat(plan.path, &info);
  if (status == StatStatus::kNotFound) {
    return Result(plan, Outcome::kLeftAlone, "not found");
  }
  if (status != StatStatus::kOk || info.kind != FileKind::kRegular) {
    return Result(plan, Outcome::kLeftAlone, "cannot be examined");
  }

  std::vector<const JournalRecord*> writes;
  for (const JournalRecord* r : plan.records) {
    if (r->kind == JournalRecord::Kind::kWrite) writes.push_back(r);
  }
  // Writing is tried first; the read-only handle serves a table whose bytes
  // turn out to need nothing (an undo run a second time, say).
  std::unique_ptr<File> file;
  bool writable = false;
  if (!writes.empty()) {
    file = fs.Open(plan.path, true);
    writable = file != nullptr;
    if (!file) file = fs.Open(plan.path, false);
    if (!file) return Result(plan, Outcome::kLeftAlone, "cannot be opened");
  }

  // A repair never changes a table's size, so every record saw the one
  // size the table must still have.
  const std::int64_t size = file ? file->Size() : info.size;
  for (const JournalRecord* r : plan.records) {
    if (r->size != size) {
      return Result(plan, Outcome::kLeftAlone,
                    "its size is " + std::to_string(size) +
                        " bytes, the repair saw " + std::to_string(r->size));
    }
  }
  if (writes.empty()) return RestoreReadOnly(fs, plan, info.read_only, false);

  // The header bytes the records touch, as they are now.
  std::int64_t base = writes[0]->offset, end = base;
  for (const JournalRecord* w : writes) {
    base = std::min(base, w->offset);
    end = std::max(end,
                   w->offset + static_cast<std::int64_t>(w->new_bytes.size()));
  }
  std::vector<std::uint8_t> now(static_cast<size_t>(end - base));
  if (file->ReadAt(base, now.data(), now.size()) !=
      static_cast<std::int64_t>(now.size())) {
    return Result(plan, Outcome::kLeftAlone, "cannot be read");
  }

  // Taken back newest first, each write must find the bytes it wrote.
  std::vector<std::uint8_t> before = now;
  std::string changed;
  for (auto it = writes.rbegin(); it != writes.rend(); ++it) {
    const JournalRecord& w = **it;
    if (changed.empty() && !Holds(before, base, w.offset, w.new_bytes)) {
      changed = "the bytes at offset " + std::to_string(w.offset) +
                " are not those the repair wrote";
    }
    Put(before, base, w.offset, w.old_bytes);
  }
  if (!changed.empty()) {
    // `before` is now what a full undo leaves: an earlier undo may have
    // put it back already, perhaps all but the attribute.
    if (before == now) return RestoreReadOnly(fs, plan, info.read_only, false);
    return Result(plan, Outcome::kLeftAlone, changed);
  }
  if (!writable) {
    return Result(plan, Outcome::kLeftAlone, "cannot be opened for writing");
  }
  for (auto it = writes.rbegin(); it != writes.rend(); ++it) {
    const JournalRecord& w = **it;
    const auto count = static_cast<std::int64_t>(w.old_bytes.size());
    if (file->WriteAt(w.offset, w.old_bytes.data(), w.old_bytes.size()) !=
        count) {
      return Result(plan, Outcome::kFailed,
                    "writing at offset " + std::to_string(w.offset) +
                        " failed; the table may be partly undone");
    }
  }
  file.reset();  // closed before its attributes change
  return RestoreReadOnly(fs, plan, info.read_only, true);
}

}  // namespace

std::vector<TableUndo> UndoRecords(FileSystem& fs,
                                   const std::vector<JournalRecord>& records) {
  std::vector<TableUndo> results;
  for (const TablePlan& plan : PlanByTable(records)) {
    results.push_back(UndoTable(fs, plan));
  }
  return results;
}

}  // namespace vorlund::journal
