#include "journal/journal_format.h"

#include <charconv>
#include <optional>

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
// Longer than any header line; a first line longer still is not one.
constexpr size_t kMaxHeaderLength = 64;

// The fields after the path and before the write's own, as the kinds share
// them.
constexpr size_t kCommonFields = 7;

// The changes a repair makes, and so the only ones a journal may name: the
// count, and bit 0 of the flags byte.
std::string WriteProblem(const JournalRecord& r) {
  const auto length = static_cast<std::int64_t>(r.old_bytes.size());
  const bool count = r.offset == 4 && length == 4;
  const bool flags = r.offset == 28 && length == 1;
  if (!count && !flags) {
    return "a write of " + std::to_string(length) +
           (length == 1 ? " byte" : " bytes") + " at offset " +
           std::to_string(r.offset) + ", which no repair makes";
  }
  if (flags && (r.old_bytes[0] ^ r.new_bytes[0]) != 0x01) {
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

// The record on `line`, or nullopt with the reason in `*problem`.
std::optional<JournalRecord> ParseRecord(std::string_view line,
                                         std::string* problem) {
  *problem = "not a record";
  const std::vector<std::string_view> f = SplitTabs(line);
  JournalRecord r;
  if (f[0] == "readonly" && f.size() == kCommonFields) {
    r.kind = JournalRecord::Kind::kReadOnly;
  } else if (f[0] == "write" && f.size() == kCommonFields + 3) {
    r.kind = JournalRecord::Kind::kWrite;
  } else {
    return std::nullopt;
  }
  const auto path = UnescapePath(f[1]);
  const auto size = Number<std::int64_t>(f[2]);
  const auto modified = Number<std::int64_t>(f[3]);
  const auto device = Number<std::uint64_t>(f[4]);
  const auto node = Number<std::uint64_t>(f[5]);
  if (!path || !size || !modified || !device || !node) return std::nullopt;
  if (f[6] != "file" && f[6] != "link") return std::nullopt;
  r.path = *path;
  r.size = *size;
  r.modified_ns = *modified;
  r.id = {*device, *node};
  r.through_link = f[6] == "link";
  if (r.kind == JournalRecord::Kind::kReadOnly) return r;

  const auto offset = Number<std::int64_t>(f[7]);
  auto old_bytes = Unhex(f[8]);
  auto new_bytes = Unhex(f[9]);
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

}  // namespace

std::string FormatRecord(const JournalRecord& r) {
  const bool write = r.kind == JournalRecord::Kind::kWrite;
  std::string line = write ? "write\t" : "readonly\t";
  line += EscapePath(r.path) + '\t' + std::to_string(r.size) + '\t' +
          std::to_string(r.modified_ns) + '\t' + std::to_string(r.id.device) +
          '\t' + std::to_string(r.id.node) + '\t' +
          (r.through_link ? "link" : "file");
  if (write) {
    line += '\t' + std::to_string(r.offset) + '\t' + Hex(r.old_bytes) + '\t' +
            Hex(r.new_bytes);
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
  std::string problem;
  std::optional<JournalRecord> record = ParseRecord(line, &problem);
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
