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
std::optional<std::int64_t> Number(std::string_view text) {
  std::int64_t value = 0;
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

std::optional<JournalRecord> ParseRecord(std::string_view line) {
  const std::vector<std::string_view> f = SplitTabs(line);
  JournalRecord r;
  if (f[0] == "readonly" && f.size() == 4) {
    r.kind = JournalRecord::Kind::kReadOnly;
  } else if (f[0] == "write" && f.size() == 7) {
    r.kind = JournalRecord::Kind::kWrite;
  } else {
    return std::nullopt;
  }
  const auto path = UnescapePath(f[1]);
  const auto size = Number(f[2]);
  const auto modified = Number(f[3]);
  if (!path || !size || !modified) return std::nullopt;
  r.path = *path;
  r.size = *size;
  r.modified_ns = *modified;
  if (r.kind == JournalRecord::Kind::kReadOnly) return r;

  const auto offset = Number(f[4]);
  auto old_bytes = Unhex(f[5]);
  auto new_bytes = Unhex(f[6]);
  if (!offset || !old_bytes || !new_bytes ||
      old_bytes->size() != new_bytes->size()) {
    return std::nullopt;
  }
  r.offset = *offset;
  // A repair writes only inside the file.
  if (r.offset > r.size - static_cast<std::int64_t>(old_bytes->size())) {
    return std::nullopt;
  }
  r.old_bytes = std::move(*old_bytes);
  r.new_bytes = std::move(*new_bytes);
  return r;
}

}  // namespace

std::string FormatRecord(const JournalRecord& r) {
  const bool write = r.kind == JournalRecord::Kind::kWrite;
  std::string line = write ? "write\t" : "readonly\t";
  line += EscapePath(r.path) + '\t' + std::to_string(r.size) + '\t' +
          std::to_string(r.modified_ns);
  if (write) {
    line += '\t' + std::to_string(r.offset) + '\t' + Hex(r.old_bytes) + '\t' +
            Hex(r.new_bytes);
  }
  return line + '\n';
}

ParsedJournal ParseJournal(std::string_view text) {
  using Status = ParsedJournal::Status;
  ParsedJournal journal;
  if (text.empty()) return journal;
  if (!text.starts_with(kJournalHeader)) {
    // A crash while the header was written leaves a prefix of it.
    const bool cut = kJournalHeader.starts_with(text);
    journal.status = cut ? Status::kCutShort : Status::kNotAJournal;
    journal.bad_line = 1;
    return journal;
  }
  text.remove_prefix(kJournalHeader.size());
  for (int line_number = 2; !text.empty(); ++line_number) {
    const size_t end = text.find('\n');
    const bool whole = end != std::string_view::npos;
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(whole ? end + 1 : text.size());
    std::optional<JournalRecord> record;
    if (whole) record = ParseRecord(line);
    if (!record) {
      journal.status = text.empty() ? Status::kCutShort : Status::kDamaged;
      journal.bad_line = line_number;
      return journal;
    }
    journal.records.push_back(std::move(*record));
  }
  return journal;
}

}  // namespace vorlund::journal
