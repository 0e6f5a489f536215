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
  bool file_name = false;  // a record saw the name as the table, not a link
  size_t last = 0;         // index of the table's newest record
};

std::vector<TablePlan> PlanByTable(const std::vector<JournalRecord>& records) {
  std::vector<TablePlan> plans;
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < records.size(); ++i) {
    const JournalRecord& r = records[i];
    auto [it, added] = index.try_emplace(r.path, plans.size());
    if (added) plans.push_back({r.path, {}, false, false, 0});
    TablePlan& plan = plans[it->second];
    plan.records.push_back(&r);
    plan.read_only |= r.kind == JournalRecord::Kind::kReadOnly;
    plan.file_name |= !r.through_link;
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

// Copies a record's bytes into `span`, which holds the file from `base`.
void Put(std::vector<std::uint8_t>& span, std::int64_t base,
         std::int64_t offset, const std::vector<std::uint8_t>& bytes) {
  std::copy(bytes.begin(), bytes.end(), span.begin() + (offset - base));
}

bool Holds(const std::vector<std::uint8_t>& span, std::int64_t base,
           std::int64_t offset, const std::vector<std::uint8_t>& bytes) {
  return std::equal(bytes.begin(), bytes.end(), span.begin() + (offset - base));
}

// Opens the table the plan names, for writing where it can be, and makes
// sure it is the very file the repair changed: a regular file of the
// identity and size recorded, not reached through a link that was not
// there then. Returns the reason to leave it alone, or "".
std::string OpenTable(FileSystem& fs, const TablePlan& plan,
                      std::unique_ptr<File>* file, bool* writable,
                      FileInfo* now) {
  FileInfo name;
  const StatStatus status = fs.Stat(plan.path, &name);
  if (status == StatStatus::kNotFound) return "not found";
  if (status != StatStatus::kOk) return "cannot be examined";
  if (name.link != LinkTrust::kNoLink && plan.file_name) {
    return "it is a symbolic link now, and was not at the repair";
  }
  if (name.kind != FileKind::kRegular) return "not a regular file";
  // Writing is tried first; the read-only handle serves a table that turns
  // out to need nothing (an undo run a second time, say).
  *file = fs.Open(plan.path, true);
  *writable = *file != nullptr;
  if (!*file) *file = fs.Open(plan.path, false);
  if (!*file) return "cannot be opened";
  // From here on only the handle counts: the name may change meanwhile.
  if (!(*file)->Stat(now)) return "cannot be examined";
  if (now->kind != FileKind::kRegular) return "not a regular file";
  for (const JournalRecord* r : plan.records) {
    if (!(r->id == now->id)) return "it is not the file the repair changed";
  }
  // A repair never changes a table's size, so every record saw the one
  // size the table must still have.
  for (const JournalRecord* r : plan.records) {
    if (r->size != now->size) {
      return "its size is " + std::to_string(now->size) +
             " bytes, the repair saw " + std::to_string(r->size);
    }
  }
  return "";
}

TableUndo UndoTable(FileSystem& fs, const TablePlan& plan) {
  std::unique_ptr<File> file;
  bool writable = false;
  FileInfo now;
  const std::string refused = OpenTable(fs, plan, &file, &writable, &now);
  if (!refused.empty()) return Result(plan, Outcome::kLeftAlone, refused);

  std::vector<const JournalRecord*> writes;
  for (const JournalRecord* r : plan.records) {
    if (r->kind == JournalRecord::Kind::kWrite) writes.push_back(r);
  }
  // The header bytes the records touch, as they are now.
  std::vector<std::uint8_t> bytes;
  std::int64_t base = 0;
  if (!writes.empty()) {
    base = writes[0]->offset;
    std::int64_t end = base;
    for (const JournalRecord* w : writes) {
      base = std::min(base, w->offset);
      end = std::max(
          end, w->offset + static_cast<std::int64_t>(w->new_bytes.size()));
    }
    bytes.resize(static_cast<size_t>(end - base));
    if (file->ReadAt(base, bytes.data(), bytes.size()) !=
        static_cast<std::int64_t>(bytes.size())) {
      return Result(plan, Outcome::kLeftAlone, "cannot be read");
    }
  }

  // Record by record, newest first, each write finds either the bytes it
  // wrote (it is taken back) or those it found (it was never made, or is
  // undone already: nothing to do). Any other bytes were written by someone
  // else since, and the table is left alone as a whole.
  std::vector<const JournalRecord*> to_undo;
  for (auto it = writes.rbegin(); it != writes.rend(); ++it) {
    const JournalRecord& w = **it;
    if (Holds(bytes, base, w.offset, w.new_bytes)) {
      Put(bytes, base, w.offset, w.old_bytes);
      to_undo.push_back(&w);
    } else if (!Holds(bytes, base, w.offset, w.old_bytes)) {
      return Result(plan, Outcome::kLeftAlone,
                    "the bytes at offset " + std::to_string(w.offset) +
                        " are not those the repair found or wrote");
    }
  }
  // A cleared attribute still set was never cleared, or is back already.
  const bool set_read_only = plan.read_only && !now.read_only;
  if (to_undo.empty() && !set_read_only) {
    return Result(plan, Outcome::kAlreadyUndone);
  }
  if (!writable) {
    return Result(plan, Outcome::kLeftAlone, "cannot be opened for writing");
  }
  for (const JournalRecord* w : to_undo) {
    const auto count = static_cast<std::int64_t>(w->old_bytes.size());
    if (file->WriteAt(w->offset, w->old_bytes.data(), w->old_bytes.size()) !=
        count) {
      return Result(plan, Outcome::kFailed,
                    "writing at offset " + std::to_string(w->offset) +
                        " failed; the table may be partly undone");
    }
  }
  // The attribute last, once the bytes are right.
  if (set_read_only && !file->SetReadOnly()) {
    return Result(plan, Outcome::kFailed,
                  "the read-only attribute could not be set again");
  }
  return Result(plan, Outcome::kUndone);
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
