#include "journal/undo.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include "scan/directory_location.h"
#include "scan/links.h"
#include "scan/table_header.h"

namespace vorlund::journal {
namespace {

using Outcome = TableUndo::Outcome;

struct TablePlan {
  std::string path;
  std::vector<const JournalRecord*> records;  // in the order written
  bool read_only = false;  // the repair cleared the attribute
  bool file_name = false;  // a record saw the name as the table, not a link
  size_t last = 0;         // index of the table's newest record
  // The record of the table's change time after its last change; null
  // when the repair stopped before it could keep one.
  const JournalRecord* done = nullptr;
  // The names of its path that every record says the repair went through
  // as links: only those may be links now.
  std::vector<std::size_t> links;
};

std::vector<TablePlan> PlanByTable(const std::vector<JournalRecord>& records) {
  std::vector<TablePlan> plans;
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < records.size(); ++i) {
    const JournalRecord& r = records[i];
    auto [it, added] = index.try_emplace(r.path, plans.size());
    if (added) plans.push_back({r.path, {}, false, false, 0, nullptr, r.links});
    TablePlan& plan = plans[it->second];
    std::erase_if(plan.links, [&](std::size_t place) {
      return std::find(r.links.begin(), r.links.end(), place) == r.links.end();
    });
    plan.records.push_back(&r);
    plan.read_only |= r.kind == JournalRecord::Kind::kReadOnly;
    plan.done = r.kind == JournalRecord::Kind::kDone ? &r : nullptr;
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

// Why `failure` kept a name from being reached.
std::string NotReached(const Failure& failure) {
  return failure.kind == Failure::Kind::kNotFound ? "not found"
                                                  : "cannot be examined";
}

// Opens `name` in `parent` through the link that is there, as the repair
// followed it: only when the link is trusted (see links.h), looked at
// before and after the open. `open` opens it, following the link, and
// says what it opened. Returns "" or the reason to leave the table alone.
template <typename Open>
std::string ThroughLink(FileSystem& fs, Directory& parent,
                        const std::string& name, Open open) {
  LinkChain before;
  parent.FollowLinks(name, &before, nullptr);
  FileInfo opened;
  Failure failure;
  if (!open(&opened, &failure)) return NotReached(failure);
  LinkChain after;
  parent.FollowLinks(name, &after, nullptr);
  const LinkVerdict verdict = JudgeLinks(fs, before, after, opened);
  if (!verdict.trusted) {
    return "the link " + name +
           " on its way is not one a repair follows (it belongs neither to "
           "you nor to the owner of what it leads to), or changed";
  }
  return "";
}

// Opens the directory that holds the plan's table, from the journal's
// directory (`top`, whose path has `top_names` names) down, one name at a
// time, each relative to its parent's handle, never through a link unless
// the repair went through one there. Sets `*name` to the table's name in
// it. Returns the directory, or null with the reason in `*reason`.
std::unique_ptr<Directory> OpenDirectoryOf(FileSystem& fs, Directory& top,
                                           std::size_t top_names,
                                           const TablePlan& plan,
                                           std::string* name,
                                           std::string* reason) {
  std::string path_top;
  std::vector<std::string> names;
  SplitAbsolutePath(plan.path, &path_top, &names);  // checked when read
  *name = names.back();
  std::unique_ptr<Directory> held;
  Directory* at = &top;
  for (std::size_t i = top_names; i + 1 < names.size(); ++i) {
    const std::string& step = names[i];
    const bool may_be_link = std::find(plan.links.begin(), plan.links.end(),
                                       i + 1) != plan.links.end();
    FileInfo entry;
    Failure failure;
    if (at->StatEntry(step, &entry, &failure) != StatStatus::kOk) {
      *reason = NotReached(failure);
      return nullptr;
    }
    std::unique_ptr<Directory> next;
    if (entry.kind == FileKind::kLink) {
      if (!may_be_link) {
        *reason = step +
                  " on its way is a symbolic link now, and was not at "
                  "the repair";
        return nullptr;
      }
      *reason = ThroughLink(fs, *at, step, [&](FileInfo* info, Failure* f) {
        next = at->OpenDirectory(step, /*follow_link=*/true, f);
        return next != nullptr && next->Stat(info, f);
      });
      if (!reason->empty()) return nullptr;
    } else {
      next = at->OpenDirectory(step, /*follow_link=*/false, &failure);
      if (!next) {
        *reason = NotReached(failure);
        return nullptr;
      }
    }
    held = std::move(next);
    at = held.get();
  }
  return held;  // never null: the caller asks only below the top
}

// Opens the table the plan names, for writing where it can be, and makes
// sure it is the very file the repair changed: a regular file of the
// identity and size recorded, not reached through a link that was not
// there then. Returns the reason to leave it alone, or "".
std::string OpenTable(FileSystem& fs, Directory& top, std::size_t top_names,
                      const TablePlan& plan, std::unique_ptr<File>* file,
                      bool* writable, FileInfo* now) {
  std::string name, reason;
  std::unique_ptr<Directory> below;
  Directory* directory = &top;
  std::string path_top;
  std::vector<std::string> names;
  SplitAbsolutePath(plan.path, &path_top, &names);
  if (names.size() > top_names + 1) {
    below = OpenDirectoryOf(fs, top, top_names, plan, &name, &reason);
    if (!below) return reason;
    directory = below.get();
  } else {
    name = names.back();
  }
  FileInfo entry;
  Failure failure;
  const StatStatus status = directory->StatEntry(name, &entry, &failure);
  if (status == StatStatus::kNotFound) return "not found";
  if (status != StatStatus::kOk) return "cannot be examined";
  const bool is_link = entry.kind == FileKind::kLink;
  if (is_link && plan.file_name) {
    return "it is a symbolic link now, and was not at the repair";
  }
  if (!is_link && entry.kind != FileKind::kRegular) {
    return "not a regular file";
  }
  // Writing is tried first; the read-only handle serves a table that turns
  // out to need nothing (an undo run a second time, say).
  auto open = [&](FileInfo* info, Failure* f) {
    *file = directory->OpenFile(name, true, is_link, nullptr);
    *writable = *file != nullptr;
    if (!*file) *file = directory->OpenFile(name, false, is_link, f);
    return *file != nullptr && (*file)->Stat(info);
  };
  if (is_link) {
    reason = ThroughLink(fs, *directory, name, open);
    if (!reason.empty()) return reason;
  } else if (FileInfo info; !open(&info, &failure)) {
    return *file                                      ? "cannot be examined"
           : failure.kind == Failure::Kind::kNotFound ? "not found"
                                                      : "cannot be opened";
  }
  // From here on only the handle counts: the name may change meanwhile.
  if (!(*file)->Stat(now)) return "cannot be examined";
  if (now->kind != FileKind::kRegular) return "not a regular file";
  for (const JournalRecord* r : plan.records) {
    // A copy put in its place may have been given the same identity; its
    // birth is another (where the file system keeps one).
    const bool born_differs =
        r->born_ns != 0 && now->born_ns != 0 && r->born_ns != now->born_ns;
    if (!(r->id == now->id) || born_differs) {
      return "it is not the file the repair changed";
    }
    if (!r->owner.empty() && r->owner != now->owner) {
      return "its owner is " + now->owner + " now, " + r->owner +
             " at the repair";
    }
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

// Why the open table does not read as a table a repair could have written
// the bytes `to_undo` hold now into, or "" when it does: an accepted
// version byte, and for a count the count its header and size give.
std::string NotATable(File& file, std::int64_t size,
                      const std::vector<const JournalRecord*>& to_undo) {
  HeaderBytes header{};
  std::uint8_t last = 0;
  if (size < kHeaderSize ||
      file.ReadAt(0, header.data(), header.size()) != kHeaderSize ||
      file.ReadAt(size - 1, &last, 1) != 1) {
    return "it does not hold a table's header";
  }
  const HeaderFacts facts =
      DecideHeader(header, DataEnd(size, last), {.known = false});
  if (!facts.version_ok) {
    char first[8];
    std::snprintf(first, sizeof first, "%02X", header[0]);
    return std::string("it does not read as a table (its first byte is ") +
           first + ")";
  }
  for (const JournalRecord* w : to_undo) {
    if (w->offset != kCountOffset) continue;
    const std::int64_t wrote = static_cast<std::int32_t>(
        w->new_bytes[0] | w->new_bytes[1] << 8 | w->new_bytes[2] << 16 |
        static_cast<std::uint32_t>(w->new_bytes[3]) << 24);
    if (!facts.count_checked || facts.computed_count != wrote) {
      return "its header does not give the count the record says the "
             "repair wrote";
    }
  }
  return "";
}

// Takes the plan's changes back, or with `apply` false only finds out
// whether it would, changing nothing. A table that would be changed but
// does not read as a table is what no repair made: the reason goes to
// `*damage` then (when given), as well as into the result.
TableUndo UndoTable(FileSystem& fs, Directory* top, std::size_t top_names,
                    const TablePlan& plan, bool apply, std::string* damage) {
  if (top == nullptr) {
    return Result(plan, Outcome::kLeftAlone,
                  "the journal's directory cannot be reached");
  }
  std::unique_ptr<File> file;
  bool writable = false;
  FileInfo now;
  const std::string refused =
      OpenTable(fs, *top, top_names, plan, &file, &writable, &now);
  if (!refused.empty()) return Result(plan, Outcome::kLeftAlone, refused);

  std::vector<const JournalRecord*> writes;
  for (const JournalRecord* r : plan.records) {
    // A write of the bytes that were there changed nothing.
    if (r->kind == JournalRecord::Kind::kWrite &&
        r->old_bytes != r->new_bytes) {
      writes.push_back(r);
    }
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
  // Anything done to the table since the repair's last change (a write
  // that put back the bytes it found, an attribute, a rename) moved its
  // change time.
  if (plan.done != nullptr && now.changed_ns != plan.done->changed_ns) {
    return Result(plan, Outcome::kLeftAlone,
                  "it changed after the repair (its change time is not the "
                  "one the repair left)");
  }
  // An undo changes back only what a repair could have changed.
  if (!to_undo.empty()) {
    const std::string not_a_table = NotATable(*file, now.size, to_undo);
    if (!not_a_table.empty()) {
      if (damage != nullptr) *damage = plan.path + ": " + not_a_table;
      return Result(plan, Outcome::kLeftAlone, not_a_table);
    }
  }
  if (!apply) return Result(plan, Outcome::kUndone);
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

// The journal's directory, opened a name at a time from its top without
// following any link (as the system resolved it, it had none): null when
// it cannot be. `*names` gets how many names its path has.
std::unique_ptr<Directory> OpenTop(FileSystem& fs, const std::string& directory,
                                   std::size_t* names) {
  std::string top;
  std::vector<std::string> steps;
  if (!SplitAbsolutePath(directory, &top, &steps)) return nullptr;
  *names = steps.size();
  std::unique_ptr<Directory> at = fs.OpenDirectory(top, nullptr);
  for (const std::string& step : steps) {
    if (!at) break;
    at = at->OpenDirectory(step, /*follow_link=*/false, nullptr);
  }
  return at;
}

}  // namespace

std::string FindDamage(FileSystem& fs, const std::string& directory,
                       const std::vector<JournalRecord>& records) {
  std::size_t names = 0;
  const std::unique_ptr<Directory> top = OpenTop(fs, directory, &names);
  for (const TablePlan& plan : PlanByTable(records)) {
    std::string damage;
    UndoTable(fs, top.get(), names, plan, /*apply=*/false, &damage);
    if (!damage.empty()) return damage;
  }
  return "";
}

std::vector<TableUndo> UndoRecords(FileSystem& fs, const std::string& directory,
                                   const std::vector<JournalRecord>& records,
                                   const UndoControl& control) {
  std::size_t names = 0;
  const std::unique_ptr<Directory> top = OpenTop(fs, directory, &names);
  std::vector<TableUndo> results;
  for (const TablePlan& plan : PlanByTable(records)) {
    if (control.stop && control.stop()) break;
    results.push_back(
        UndoTable(fs, top.get(), names, plan, /*apply=*/true, nullptr));
    if (control.done) control.done(results.back());
  }
  return results;
}

}  // namespace vorlund::journal
