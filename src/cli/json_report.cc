/*
 * Turns each table's findings into a JSON object and streams one document for the run: a head,
 * then every table, then a tail. Path-like fields are repaired to valid UTF-8, and a hex copy is
 * kept beside them when repair was needed. Start() runs once and is called from Clear,
 * TableChecked and Finish, so the head always comes first whatever the call order. `tables_`
 * decides both the separator before each table and how the array closes. Nested objects are
 * re-indented so the whole text matches dump(2) of one document.
 */
#include "cli/json_report.h"

namespace vorlund::cli {
namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0.
size_t Utf8SequenceLength(std::string_view s) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  // `s` must be non-empty; both callers loop only while bytes remain.
  if (lead < 0x80) return 1;
  size_t length;
  // Only the second byte's range narrows with the lead byte; later bytes always take 0x80..0xBF.
  // For example ED A0 80 (a surrogate) fails here because A0 is above 9F.
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  // The size test comes first, so a sequence cut off at the end is rejected before any byte past
  // it is read.
  if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

Json OrNull(bool known, const Json& value) { return known ? value : Json(); }

}  // namespace

bool IsValidUtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const size_t n = Utf8SequenceLength(bytes);
    if (n == 0) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::string ToValidUtf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const size_t n = Utf8SequenceLength(bytes);
    // Only the one offending byte is replaced and dropped, so the scan resumes at the next byte. A
    // lone C3 becomes EF BF BD, and "A\xFFB" keeps both letters.
    if (n == 0) {
      text += "\xEF\xBF\xBD";
      bytes.remove_prefix(1);
    } else {
      text += bytes.substr(0, n);
      bytes.remove_prefix(n);
    }
  }
  return text;
}

std::string HexBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

void PutBytes(Json& object, const std::string& name, std::string_view bytes) {
  object[name] = ToValidUtf8(bytes);
  // The hex is of the original bytes, not of the repaired text.
  if (!IsValidUtf8(bytes)) object[name + "_hex"] = HexBytes(bytes);
}

Json TableJson(const TableFindings& f) {
  Json table = Json::object();
  PutBytes(table, "path", f.path);
  const std::string line = ReportLine(f);
  // The line's name part comes from the path; its "_hex" would add nothing.
  table["line"] = line.empty() ? Json() : Json(ToValidUtf8(line));
  table["findings"] = !line.empty();
  table["not_found"] = f.not_found;
  table["read_only"] = f.read_only;
  table["open_error"] = f.open_error;
  table["read_error"] = f.read_error;

  const HeaderFacts& h = f.header;
  // Count and flags are looked at only in a header with an accepted version.
  const bool decided = f.header_read && h.version_ok;
  table["version"] = OrNull(f.header_read, h.version);
  table["version_accepted"] = OrNull(f.header_read, h.version_ok);
  table["count"] = OrNull(
      decided, Json{{"stored", h.stored_count},
                    {"computed", OrNull(h.count_checked, h.computed_count)},
                    {"header_length", h.header_length},
                    {"record_length", h.record_length}});
  const Json label = f.flag_label == FlagLabel::kNone
                         ? Json()
                         : Json(FlagLabelText(f.flag_label));
  table["flags"] = OrNull(decided, Json{{"old", h.old_flags},
                                        {"expected", h.expected_flags},
                                        {"label", label}});

  table["size_changed"] = f.size_changed;
  table["write_error"] = f.write_error;
  table["changed"] = {{"read_only_cleared", f.read_only_cleared},
                      {"count", f.count_written},
                      {"flags", f.flags_written}};
  return table;
}

namespace {

Json InputsJson(const ReportInputs& inputs) {
  Json in = Json::object();
  PutBytes(in, "directory", inputs.directory);
  in["recursive"] = inputs.recursive;
  in["follow"] = inputs.follow;
  in["repair"] = inputs.repair;
  in["relink"] = inputs.relink;
  return in;
}

// `json` as dump(2) writes it, every line after the first indented by
// `indent` more blanks, as it appears nested that deep. (A line break in a
// string is written "\n", so every one in the text is the layout's.)
std::string Nested(const Json& json, size_t indent) {
  const std::string text = json.dump(2);
  const std::string margin(indent, ' ');
  std::string nested;
  nested.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    nested += c;
    // The margin follows each line break, so the first line stays unindented and the closing
    // bracket lines up with the key that holds it.
    if (c == '\n') nested += margin;
  }
  return nested;
}

}  // namespace

void JsonReportSink::Start() {
  if (started_) return;
  started_ = true;
  out_.Write("{\n  \"format_version\": " + Json(kJsonFormatVersion).dump() +
             ",\n  \"inputs\": " + Nested(InputsJson(inputs_), 2) +
             ",\n  \"tables\": [");
  // The head goes out at once, so a failing standard output shows up before any table is checked.
  out_.Flush();
}

void JsonReportSink::Clear() { Start(); }

void JsonReportSink::TableChecked(const TableFindings& findings) {
  Start();
  const Json table = TableJson(findings);
  // This counts a table only when it has a report line, matching the text format's count.
  if (table["findings"].get<bool>()) ++table_lines_;
  // The first table gets no comma before it.
  out_.Write(tables_++ == 0 ? "\n    " : ",\n    ");
  out_.Write(Nested(table, 4));
}

void JsonReportSink::Finish(const ScanSummary& summary, bool interrupted) {
  Start();
  // With no tables the array closes straight after its "[", as "[]" the way dump writes an empty
  // array.
  out_.Write((tables_ == 0 ? "]" : "\n  ]") +
             std::string(",\n  \"checked\": ") + Json(summary.checked).dump() +
             ",\n  \"cancelled\": " + Json(summary.cancelled).dump() +
             ",\n  \"interrupted\": " + Json(interrupted).dump() +
             ",\n  \"file_system_gone\": " + Json(summary.gone).dump() +
             "\n}\n");
}

void JsonReportSink::Abandon(bool interrupted) {
  ScanSummary summary;
  // Apart from `checked`, taken from the tables written, every summary field keeps its default.
  summary.checked = tables_;
  Finish(summary, interrupted);
}

}  // namespace vorlund::cli
