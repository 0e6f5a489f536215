#include "scan/check_table.h"

#include "scan/findings.h"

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

// Reads, decides and (unless report-only) writes for an opened table.
Answer Examine(const TableServices& services, File& file, std::int64_t size,
               IndexPresence index, Answer previous_answer, bool report_only,
               TableFindings& f) {
  std::uint8_t last_byte = 0;
  if (size > 0 && file.ReadAt(size - 1, &last_byte, 1) < 0) {
    f.read_error = true;
    return previous_answer;
  }
  // A short read (the file shrank) leaves the missing bytes zero.
  HeaderBytes header{};
  if (file.ReadAt(0, header.data(), header.size()) < 0) {
    f.read_error = true;
    return previous_answer;
  }

  f.header = DecideHeader(header, DataEnd(size, last_byte), index);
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
  const std::int64_t size_now = file.Size();
  if (size_now < 0) {
    f.write_error = true;
    return answer;
  }
  if (size_now != size) {
    f.size_changed = true;
    return answer;
  }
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

void Report(const TableServices& services, const TableFindings& f) {
  services.sink.TableChecked(f);
  const std::string line = ReportLine(f);
  if (!line.empty()) services.sink.Select(services.sink.Append(line));
}

}  // namespace

Answer CheckTable(const TableServices& services, const std::string& path,
                  IndexPresence index, Answer previous_answer, bool report_only,
                  std::string_view untrusted_link) {
  TableFindings f;
  f.path = path;
  Answer answer = previous_answer;

  FileInfo info;
  const StatStatus status = services.fs.Stat(path, &info);
  if (status == StatStatus::kNotFound ||
      (status == StatStatus::kOk && info.kind == FileKind::kDirectory)) {
    f.not_found = true;
  } else if (status == StatStatus::kError) {
    f.open_error = true;
  } else {
    f.read_only = info.read_only;
    if (!report_only) {
      if (!untrusted_link.empty()) {
        f.untrusted_link = untrusted_link;
      } else if (info.link == LinkTrust::kUntrusted) {
        f.untrusted_link = path;
      }
    }
    // A FIFO, socket or device named like a table is neither opened nor
    // changed in any way.
    const bool regular = info.kind == FileKind::kRegular;
    // Nor is a table that someone else's link leads to: the repair may
    // run with rights that link's owner does not have.
    const bool may_change = regular && f.untrusted_link.empty();
    if (f.read_only && !report_only && may_change) {
      f.read_only_cleared = services.fs.ClearReadOnly(path);
    }
    // A table whose read-only attribute could not be cleared is not opened
    // for writing.
    const bool can_open =
        report_only ? regular
                    : may_change && (!f.read_only || f.read_only_cleared);
    std::unique_ptr<File> file;
    if (can_open) file = services.fs.Open(path, !report_only);
    if (!file) {
      f.open_error = true;
    } else {
      answer = Examine(services, *file, info.size, index, previous_answer,
                       report_only, f);
    }
  }
  Report(services, f);
  return answer;
}

}  // namespace vorlund
