#include "scan/check_table.h"

#include "scan/findings.h"
#include "scan/index_finder.h"
#include "scan/links.h"
#include "scan/path.h"

namespace vorlund {
namespace {

bool WriteWithin(File& file, std::int64_t size, std::int64_t offset,
                 const std::uint8_t* bytes, std::size_t count) {
  // A repair never makes a file grow: a field the file does not hold in
  // full is left unwritten. Nor does it write the file's last byte (the
  // flags byte of a 29-byte file): that byte decided whether the file ends
  // in a marker, and so the count; changing it would make the count just
  // written wrong.
  if (offset + static_cast<std::int64_t>(count) >= size) return false;
  return file.WriteAt(offset, bytes, count) == static_cast<std::int64_t>(count);
}

// Reads the last byte and the header through `file`, into `read`.
void ReadBytes(File& file, std::int64_t size, TableRead& read) {
  read.bytes_read = true;
  if (size > 0 && file.ReadAt(size - 1, &read.last_byte, 1) < 0) {
    read.read_error = true;
    read.failure = file.failure();
    return;
  }
  // A short read (the file shrank) leaves the missing bytes zero.
  if (file.ReadAt(0, read.header.data(), read.header.size()) < 0) {
    read.read_error = true;
    read.failure = file.failure();
  }
}

StatStatus StatusOf(const Failure& failure) {
  return failure.kind == Failure::Kind::kNotFound ? StatStatus::kNotFound
                                                  : StatStatus::kError;
}

bool IsAbsolute(std::string_view path) {
  return path.starts_with('/') || path.starts_with('\\') ||
         (path.size() > 1 && path[1] == ':');
}

// A link as the user knows it: a path from the directory the chain began
// in is shown from the run's directory on.
std::string Shown(DirectoryTree& tree, DirectoryIndex directory,
                  const std::string& link) {
  if (link.empty() || IsAbsolute(link)) return link;
  return tree.Path(directory) + link;
}

// The first directory link on the way to `directory` that is not trusted
// now (see links.h), as the user knows it; "" when there is none. Each is
// judged as it is at the table's turn, against the directory the walk
// entered through it.
std::string UntrustedDirectoryLink(DirectoryTree& tree,
                                   DirectoryIndex directory) {
  for (const DirectoryTree::LinkStep& step : tree.LinksTo(directory)) {
    const std::string shown = tree.Path(step.directory);
    const std::string link = shown.substr(0, shown.size() - 1);
    const std::shared_ptr<Directory> parent = tree.Handle(step.parent);
    const std::shared_ptr<Directory> entered = tree.Handle(step.directory);
    FileInfo info;
    if (!parent || !entered || !entered->Stat(&info, nullptr)) return link;
    LinkChain chain;
    if (!parent->FollowLinks(step.name, &chain, nullptr)) return link;
    const LinkVerdict verdict = JudgeLinks(tree.fs(), chain, chain, info);
    if (!verdict.trusted) {
      return verdict.link == step.name
                 ? link
                 : Shown(tree, step.parent, verdict.link);
    }
  }
  return "";
}

// Whether `location` lies inside the directory at `anchor`.
bool Beneath(std::string_view location, std::string_view anchor) {
  if (anchor.empty() || location.size() <= anchor.size() ||
      !location.starts_with(anchor)) {
    return false;
  }
  return anchor.back() == kSeparator || location[anchor.size()] == kSeparator;
}

// The last look before a change, which holds whatever went wrong before
// it: the file opened must lie where the run may change files, inside the
// directory it was given or inside a directory link it entered and trusts,
// as the system itself says. A table reached through its own trusted link
// may lie anywhere.
bool MayChangeHere(DirectoryTree& tree, const TablePlace& place,
                   TableRead& read, TableFindings& f) {
  if (read.through_link) return true;
  const std::string location = read.file->Location();
  const std::string anchor = tree.AnchorLocation(place.directory);
  if (!location.empty() && !anchor.empty()) {
    if (Beneath(location, anchor)) return true;
  } else if (tree.HoldsEntry(place.directory, place.name, read.info.id)) {
    // The system cannot say where by path (a path past its limit, no
    // /proc): the file's identity and its directory's parents say it.
    return true;
  }
  f.outside = true;
  f.location = location;
  f.open_error = true;
  return false;
}

// Decides and (unless report-only) writes for a table whose bytes were
// read. `may_change` is asked once before the first write.
template <typename MayChange>
Answer Examine(const TableServices& services, TableRead& read,
               Answer previous_answer, bool report_only, TableFindings& f,
               MayChange may_change) {
  if (read.read_error) {
    f.read_error = true;
    return previous_answer;
  }
  const std::int64_t size = read.info.size;
  const IndexPresence index = read.index;
  f.header = DecideHeader(read.header, DataEnd(size, read.last_byte), index);
  f.header_read = true;
  const HeaderFacts& h = f.header;
  if (!h.version_ok) return previous_answer;

  const bool write_count =
      !report_only && h.count_checked && h.count_differs && h.count_writable;

  Answer answer = previous_answer;
  bool write_flags = false;
  if (h.flags_differ) {
    Answer decision = Answer::kYes;
    if (index.cdx) {
      if (previous_answer != Answer::kNoToAll &&
          previous_answer != Answer::kYesToAll) {
        answer = services.question.Ask(RelinkQuestion(f.path));
      }
      decision = answer;
    }
    if (Agrees(decision)) {
      f.flag_label = index.cdx ? FlagLabel::kRelinked : FlagLabel::kUnlinked;
      write_flags = !report_only;
    }
  }
  if (!write_count && !write_flags) return answer;

  // Another program may have added or removed records since the size was
  // taken (and while the question was open): a count computed from an old
  // size must not be written.
  File& file = *read.file;
  const std::int64_t size_now = file.Size();
  if (size_now < 0) {
    f.write_error = true;
    return answer;
  }
  if (size_now != size) {
    f.size_changed = true;
    return answer;
  }
  if (!may_change()) return answer;
  if (write_count) {
    const auto count = static_cast<std::uint32_t>(h.computed_count);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(count),
                                   static_cast<std::uint8_t>(count >> 8),
                                   static_cast<std::uint8_t>(count >> 16),
                                   static_cast<std::uint8_t>(count >> 24)};
    f.count_written = WriteWithin(file, size, kCountOffset, bytes, 4);
    if (!f.count_written) f.write_error = true;
  }
  if (write_flags) {
    f.flags_written =
        WriteWithin(file, size, kFlagsOffset, &h.expected_flags, 1);
    if (!f.flags_written) f.write_error = true;
  }
  return answer;
}

// A table whose read-only attribute was cleared through a handle for
// reading is opened again for writing, by its name in its directory, and
// taken only if it is the very file cleared.
bool ReopenForWriting(DirectoryTree& tree, const TablePlace& place,
                      TableRead& read) {
  const std::shared_ptr<Directory> dir = tree.Handle(place.directory);
  if (!dir) return false;
  std::unique_ptr<File> file =
      dir->OpenFile(std::string(place.name), true, read.through_link, nullptr);
  FileInfo info;
  if (!file || !file->Stat(&info) || !(info.id == read.info.id)) return false;
  read.file = std::move(file);
  read.writable = true;
  return true;
}

void Report(const TableServices& services, const TableFindings& f) {
  services.sink.TableChecked(f);
  const std::string line = ReportLine(f);
  if (!line.empty()) services.sink.Select(services.sink.Append(line));
}

}  // namespace

TableRead ReadTable(DirectoryTree& tree, const TablePlace& place,
                    IndexPresence index, bool report_only) {
  TableRead read;
  read.index = index;
  if (place.directory == kNoDirectory) {
    read.status = StatStatus::kNotFound;
    return read;
  }
  if (place.kind == EntryKind::kDirectory ||
      place.kind == EntryKind::kDirectoryLink) {
    read.status = StatStatus::kNotFound;  // no table there, only a directory
    return read;
  }
  const std::shared_ptr<Directory> dir =
      tree.Handle(place.directory, &read.failure);
  if (!dir) {
    read.status = StatusOf(read.failure);
    return read;
  }
  const std::string name(place.name);
  if (place.kind == EntryKind::kSpecial) {
    // A FIFO, socket or device named like a table is never opened: only
    // its attributes are looked at, for the line.
    read.status = dir->StatEntry(name, &read.info, &read.failure);
    read.info.kind = FileKind::kOther;
    return read;
  }
  read.through_link = place.kind == EntryKind::kFileLink ||
                      place.kind == EntryKind::kDanglingLink;
  // A link is looked at before it is opened: one that leads to something
  // other than a table (a device, a FIFO) is not opened at all. Only a
  // repair judges a link; a report reads through any. A link that cannot
  // be trusted as it stands is not even opened.
  const bool judge = read.through_link && !report_only;
  LinkChain before;
  if (read.through_link && dir->FollowLinks(name, &before, nullptr) &&
      before.resolved) {
    if (before.end.kind != FileKind::kRegular) {
      read.status = StatStatus::kOk;
      read.info = before.end;
      return read;
    }
    const LinkVerdict verdict =
        JudgeLinks(tree.fs(), before, before, before.end);
    if (judge && !verdict.trusted) {
      read.status = StatStatus::kOk;
      read.info = before.end;
      read.untrusted_link = Shown(tree, place.directory, verdict.link);
      return read;
    }
  }
  read.file =
      dir->OpenFile(name, !report_only, read.through_link, &read.failure);
  if (!read.file && read.failure.kind == Failure::Kind::kNoHandles &&
      tree.ReleaseIdle()) {
    read.file =
        dir->OpenFile(name, !report_only, read.through_link, &read.failure);
  }
  read.writable = read.file != nullptr && !report_only;
  if (!read.file && !report_only &&
      read.failure.kind == Failure::Kind::kOther) {
    // A table its owner made read-only opens for reading only, until its
    // turn clears the attribute through this handle.
    read.failure = {};
    read.file = dir->OpenFile(name, false, read.through_link, &read.failure);
  }
  if (!read.file) {
    read.status = StatusOf(read.failure);
    return read;
  }
  if (!read.file->Stat(&read.info)) {
    read.failure = read.file->failure();
    read.status = StatStatus::kError;
    read.file.reset();
    return read;
  }
  read.status = StatStatus::kOk;
  if (read.info.kind != FileKind::kRegular) {
    read.file.reset();  // never read
    return read;
  }
  if (judge) {
    // Judged again on what was opened: a link swapped meanwhile, or one
    // that did not lead to this file, is not trusted.
    LinkChain after;
    dir->FollowLinks(name, &after, nullptr);
    const LinkVerdict verdict =
        JudgeLinks(tree.fs(), before, after, read.info);
    if (!verdict.trusted) {
      read.untrusted_link = Shown(tree, place.directory,
                                  verdict.link.empty() ? name : verdict.link);
      read.file.reset();
      return read;
    }
  }
  ReadBytes(*read.file, read.info.size, read);
  // Nothing more is done through a report's handle.
  if (report_only) read.file.reset();
  return read;
}

TableOutcome FinishTable(const TableServices& services, DirectoryTree& tree,
                         const std::string& path, const TablePlace& place,
                         TableRead read, Answer previous_answer,
                         bool report_only) {
  TableOutcome outcome;
  outcome.answer = previous_answer;
  if (read.failure.kind == Failure::Kind::kGone) {
    outcome.gone = true;
    outcome.failure = read.failure;
    return outcome;
  }
  TableFindings f;
  f.path = path;
  if (read.status == StatStatus::kNotFound ||
      (read.status == StatStatus::kOk &&
       read.info.kind == FileKind::kDirectory)) {
    f.not_found = true;
  } else if (read.status == StatStatus::kError) {
    f.open_error = true;
  } else {
    f.read_only = read.info.read_only;
    // A FIFO, socket or device named like a table is neither read nor
    // changed in any way.
    const bool regular = read.info.kind == FileKind::kRegular;
    if (regular && !report_only) {
      f.untrusted_link = !read.untrusted_link.empty()
                             ? read.untrusted_link
                             : UntrustedDirectoryLink(tree, place.directory);
    }
    if (!regular || !f.untrusted_link.empty() || !read.bytes_read) {
      // Nor is a table that someone else's link leads to: the repair may
      // run with rights that link's owner does not have.
      f.open_error = true;
    } else if (report_only) {
      outcome.answer =
          Examine(services, read, previous_answer, true, f, [] { return true; });
    } else {
      bool asked = false, allowed = false;
      auto may_change = [&] {
        if (!asked) allowed = MayChangeHere(tree, place, read, f);
        asked = true;
        return allowed;
      };
      if (f.read_only) {
        // The attribute goes first, even when nothing else is wrong, and
        // a table whose attribute stays is not opened for writing.
        if (may_change()) {
          f.read_only_cleared = read.file->ClearReadOnly();
          if (!f.read_only_cleared ||
              (!read.writable && !ReopenForWriting(tree, place, read))) {
            f.open_error = true;
          }
        }
      } else if (!read.writable) {
        f.open_error = true;  // it could not be opened for writing
      }
      if (!f.open_error) {
        outcome.answer =
            Examine(services, read, previous_answer, false, f, may_change);
      }
      if (read.file && read.file->failure().kind == Failure::Kind::kGone) {
        outcome.gone = true;
        outcome.failure = read.file->failure();
      }
    }
  }
  TableChange& change = outcome.change;
  change.changed = f.read_only_cleared || f.count_written || f.flags_written ||
                   f.write_error;
  change.id_known = read.status == StatStatus::kOk;
  change.id = read.info.id;
  Report(services, f);
  return outcome;
}

Answer CheckTable(const TableServices& services, const std::string& path,
                  IndexPresence index, Answer previous_answer,
                  bool report_only) {
  DirectoryTree tree(services.fs, 1);
  if (tree.OpenRoot(std::string(DirectoryPart(path)))) {
    // The table's kind as its directory lists it, as a run would see it.
    DirectoryListing listing;
    Failure failure;
    const bool readable = tree.Root()->List(&listing, &failure);
    std::vector<DirectoryEntry> entries;
    const std::string_view name = FileName(path);
    for (const DirectoryEntry& entry : listing.entries) {
      if (entry.name == name) entries.push_back(entry);
    }
    tree.Listed(kRootDirectory, listing, std::move(entries), readable,
                failure);
  }
  std::vector<std::string> tables;
  tree.Finish(tables);
  const TablePlace place = tree.Locate(path);
  return FinishTable(services, tree, path, place,
                     ReadTable(tree, place, index, report_only),
                     previous_answer, report_only)
      .answer;
}

}  // namespace vorlund
