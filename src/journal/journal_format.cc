#include "journal/journal_format.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "scan/directory_location.h"
#include "scan/path.h"
#include "scan/table_header.h"

namespace vorlund::journal {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

bool NeedsEscape(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F || byte == '%';
}

std::string EscapePath(std::string_view path) {
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (NeedsEscape(byte)) {
      out += '%';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> UnescapePath(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return std::nullopt;
    if (byte != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // A NUL would cut the path short where the system reads it, naming
    // another file than the line does.
    if (high == 0 && low == 0) return std::nullopt;
    out += static_cast<char>(high << 4 | low);
    i += 2;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (const std::uint8_t b : bytes) {
    out += kHexDigits[b >> 4];
    out += kHexDigits[b & 0x0F];
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> Unhex(std::string_view text) {
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (size_t i = 0; i < text.size(); i += 2) {
    const int high = HexValue(text[i]), low = HexValue(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

// A non-negative decimal number, digits only.
template <typename Int>
std::optional<Int> Number(std::string_view text) {
  Int value = 0;
  const char* end = text.data() + text.size();
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || at != end) return std::nullopt;
  return value;
}

std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

constexpr std::string_view kHeaderName = "vorlund-undo-journal ";
constexpr std::string_view kDirectoryName = "directory\t";
// Longer than any header line; a first line longer still is not one.
constexpr size_t kMaxHeaderLength = 64;

// The fields every kind has: its name, the path, the size, the time, the
// identity (two), the birth, the owner and the name's kind.
constexpr size_t kCommonFields = 9;

// An owner as a field: "-" when not known; never empty, never holding a
// tab or a control byte.
std::string OwnerField(const std::string& owner) {
  return owner.empty() ? "-" : EscapePath(owner);
}
std::optional<std::string> OwnerFrom(std::string_view field) {
  if (field == "-") return std::string();
  std::optional<std::string> owner = UnescapePath(field);
  // A user number or a SID: no control byte in either.
  if (owner && std::any_of(owner->begin(), owner->end(), [](char c) {
        return NeedsEscape(static_cast<unsigned char>(c)) && c != '%';
      })) {
    return std::nullopt;
  }
  return owner;
}

// The changes a repair makes, and so the only ones a journal may name: the
// count, and bit 0 of the flags byte.
std::string WriteProblem(const JournalRecord& r) {
  const auto length = static_cast<std::int64_t>(r.old_bytes.size());
  const bool count = r.offset == kCountOffset && length == 4;
  const bool flags = r.offset == kFlagsOffset && length == 1;
  if (!count && !flags) {
    return "a write of " + std::to_string(length) +
           (length == 1 ? " byte" : " bytes") + " at offset " +
           std::to_string(r.offset) + ", which no repair makes";
  }
  // Equal bytes are a change that was not made (another run had made it
  // already): nothing to take back, and no harm.
  if (flags && (r.old_bytes[0] ^ r.new_bytes[0]) != kIndexFlagBit &&
      r.old_bytes != r.new_bytes) {
    return "a write to the flags byte that does not just flip its index bit";
  }
  // A repair writes neither past the end nor the file's last byte.
  if (r.offset + length >= r.size) {
    return "a write at offset " + std::to_string(r.offset) +
           " that a table of " + std::to_string(r.size) +
           " bytes does not hold";
  }
  return "";
}

// The LINKS field: "-", or the places of names, ascending, each below the
// directory's `below` names and at most `names`.
std::optional<std::vector<std::size_t>> Links(std::string_view field,
                                              std::size_t below,
                                              std::size_t names) {
  std::vector<std::size_t> links;
  if (field == "-") return links;
  for (;;) {
    const std::size_t comma = field.find(',');
    const auto place = Number<std::size_t>(field.substr(0, comma));
    if (!place || *place <= below || *place > names ||
        (!links.empty() && *place <= links.back())) {
      return std::nullopt;
    }
    links.push_back(*place);
    if (comma == std::string_view::npos) return links;
    field.remove_prefix(comma + 1);
  }
}

// The record on `line`, or nullopt with the reason in `*problem`. Its path
// must lie below `directory`.
std::optional<JournalRecord> ParseRecord(std::string_view line,
                                         const std::string& directory,
                                         std::string* problem) {
  *problem = "not a record";
  const std::vector<std::string_view> f = SplitTabs(line);
  JournalRecord r;
  if (f[0] == "readonly" && f.size() == kCommonFields) {
    r.kind = JournalRecord::Kind::kReadOnly;
  } else if (f[0] == "write" && f.size() == kCommonFields + 3) {
    r.kind = JournalRecord::Kind::kWrite;
  } else if (f[0] == "done" && f.size() == kCommonFields + 1) {
    r.kind = JournalRecord::Kind::kDone;
  } else {
    return std::nullopt;
  }
  const auto path = UnescapePath(f[1]);
  const auto size = Number<std::int64_t>(f[2]);
  const auto modified = Number<std::int64_t>(f[3]);
  const auto device = Number<std::uint64_t>(f[4]);
  const auto node = Number<std::uint64_t>(f[5]);
  const auto born = Number<std::int64_t>(f[6]);
  const auto owner = OwnerFrom(f[7]);
  if (!path || !size || !modified || !device || !node || !born || !owner) {
    return std::nullopt;
  }
  // Paths are absolute, as the run resolved them: a relative one would be
  // taken from wherever the undo runs.
  std::string top;
  std::vector<std::string> names;
  if (!SplitAbsolutePath(*path, &top, &names) || names.empty()) {
    *problem = "a path that is not absolute";
    return std::nullopt;
  }
  // A repair changes only what it was given: "*.dbf" tables below its
  // directory, reached by no link above that directory.
  std::string directory_top;
  std::vector<std::string> directory_names;
  SplitAbsolutePath(directory, &directory_top, &directory_names);
  if (top != directory_top || names.size() <= directory_names.size() ||
      !std::equal(directory_names.begin(), directory_names.end(),
                  names.begin())) {
    *problem = "a path that is not below the journal's directory";
    return std::nullopt;
  }
  if (!MatchesPattern(names.back(), "*.dbf")) {
    *problem = "a file that is not named as a table";
    return std::nullopt;
  }
  const auto links = Links(f[8], directory_names.size(), names.size());
  if (!links) return std::nullopt;
  r.links = *links;
  r.through_link = !r.links.empty() && r.links.back() == names.size();
  r.path = *path;
  r.size = *size;
  r.modified_ns = *modified;
  r.id = {*device, *node};
  r.born_ns = *born;
  r.owner = *owner;
  if (r.kind == JournalRecord::Kind::kReadOnly) return r;
  if (r.kind == JournalRecord::Kind::kDone) {
    const auto changed = Number<std::int64_t>(f[kCommonFields]);
    if (!changed) return std::nullopt;
    r.changed_ns = *changed;
    return r;
  }

  const auto offset = Number<std::int64_t>(f[kCommonFields]);
  auto old_bytes = Unhex(f[kCommonFields + 1]);
  auto new_bytes = Unhex(f[kCommonFields + 2]);
  if (!offset || !old_bytes || !new_bytes ||
      old_bytes->size() != new_bytes->size()) {
    return std::nullopt;
  }
  r.offset = *offset;
  r.old_bytes = std::move(*old_bytes);
  r.new_bytes = std::move(*new_bytes);
  *problem = WriteProblem(r);
  if (!problem->empty()) return std::nullopt;
  return r;
}

// The LINKS field of `r`.
std::string LinksField(const JournalRecord& r) {
  std::vector<std::size_t> links = r.links;
  if (r.through_link) {
    std::string top;
    std::vector<std::string> names;
    if (SplitAbsolutePath(r.path, &top, &names) &&
        (links.empty() || links.back() < names.size())) {
      links.push_back(names.size());
    }
  }
  if (links.empty()) return "-";
  std::string field;
  for (const std::size_t place : links) {
    if (!field.empty()) field += ',';
    field += std::to_string(place);
  }
  return field;
}

}  // namespace

std::string FormatDirectory(const std::string& directory) {
  return std::string(kDirectoryName) + EscapePath(directory) + '\n';
}

std::string FormatRecord(const JournalRecord& r) {
  std::string line = r.kind == JournalRecord::Kind::kWrite  ? "write\t"
                     : r.kind == JournalRecord::Kind::kDone ? "done\t"
                                                            : "readonly\t";
  line += EscapePath(r.path) + '\t' + std::to_string(r.size) + '\t' +
          std::to_string(r.modified_ns) + '\t' + std::to_string(r.id.device) +
          '\t' + std::to_string(r.id.node) + '\t' + std::to_string(r.born_ns) +
          '\t' + OwnerField(r.owner) + '\t' + LinksField(r);
  if (r.kind == JournalRecord::Kind::kWrite) {
    line += '\t' + std::to_string(r.offset) + '\t' + Hex(r.old_bytes) + '\t' +
            Hex(r.new_bytes);
  } else if (r.kind == JournalRecord::Kind::kDone) {
    line += '\t' + std::to_string(r.changed_ns);
  }
  return line + '\n';
}

bool JournalParser::Settle(ParsedJournal::Status status, std::string problem) {
  journal_.status = status;
  journal_.problem = std::move(problem);
  if (status == ParsedJournal::Status::kDamaged) {
    journal_.bad_line = line_number_;
  }
  journal_.records.clear();
  settled_ = true;
  return false;
}

bool JournalParser::TakeLine(std::string_view line) {
  using Status = ParsedJournal::Status;
  if (line_number_ == 1) {
    if (line == kJournalHeader.substr(0, kJournalHeader.size() - 1)) {
      return true;
    }
    if (!line.starts_with(kHeaderName)) return Settle(Status::kNotAJournal);
    const auto version = Number<int>(line.substr(kHeaderName.size()));
    if (!version || *version == kJournalVersion) {
      return Settle(Status::kNotAJournal);
    }
    journal_.version = *version;
    return Settle(Status::kOtherVersion);
  }
  if (line_number_ == 2) {
    // The directory of the repairs, as the system resolved it: absolute.
    std::optional<std::string> directory;
    if (line.starts_with(kDirectoryName)) {
      directory = UnescapePath(line.substr(kDirectoryName.size()));
    }
    std::string top;
    std::vector<std::string> names;
    if (!directory || !SplitAbsolutePath(*directory, &top, &names)) {
      return Settle(Status::kDamaged, "not the directory of the repairs");
    }
    journal_.directory = std::move(*directory);
    return true;
  }
  std::string problem;
  std::optional<JournalRecord> record =
      ParseRecord(line, journal_.directory, &problem);
  if (!record) return Settle(Status::kDamaged, std::move(problem));
  journal_.records.push_back(std::move(*record));
  return true;
}

bool JournalParser::Feed(std::string_view piece) {
  while (!settled_ && !piece.empty()) {
    const size_t end = piece.find('\n');
    const std::string_view part = piece.substr(0, end);
    const size_t limit = line_number_ == 1 ? kMaxHeaderLength : kMaxLineLength;
    if (pending_.size() + part.size() > limit) {
      if (line_number_ == 1) return Settle(ParsedJournal::Status::kNotAJournal);
      return Settle(ParsedJournal::Status::kDamaged,
                    "longer than " + std::to_string(kMaxLineLength) + " bytes");
    }
    if (end == std::string_view::npos) {
      pending_.append(part);
      return true;
    }
    piece.remove_prefix(end + 1);
    bool more;
    if (pending_.empty()) {
      more = TakeLine(part);
    } else {
      pending_.append(part);
      more = TakeLine(pending_);
      pending_.clear();
    }
    if (!more) return false;
    ++line_number_;
  }
  return !settled_;
}

ParsedJournal JournalParser::Finish() {
  using Status = ParsedJournal::Status;
  if (!settled_) {
    if (line_number_ == 1) {
      journal_.status =
          pending_.empty() ? Status::kEmpty : Status::kNotAJournal;
    } else if (!pending_.empty()) {
      // Its record was synced before the change, so the change never came.
      journal_.status = Status::kCutShort;
      journal_.bad_line = line_number_;
    }
    settled_ = true;
  }
  return std::move(journal_);
}

ParsedJournal ParseJournal(std::string_view text) {
  JournalParser parser;
  parser.Feed(text);
  return parser.Finish();
}

}  // namespace vorlund::journal
