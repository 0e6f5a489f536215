// The JSON report's pieces: byte strings made safe for JSON, and one table's
// object against the text line built from the same findings.

#include "cli/json_report.h"

#include <gtest/gtest.h>

#include "cli/text_from_json.h"
#include "support/capture_file.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"

namespace vorlund::cli {
namespace {

using testing::MakeTable;
using testing::TableLayout;

// Each case pairs raw bytes with whether they are valid and with the text ToValidUtf8 should give.
// An invalid sequence is replaced byte by byte: the four bytes of past_u10ffff give four copies of
// the three-byte replacement, while cut_at_end's two dangling bytes give two. An embedded NUL
// counts as valid and is kept.
TEST(Utf8Test, InvalidBytesAreReplacedOneByOne) {
  const struct {
    const char* name;
    std::string bytes;
    bool valid;
    std::string text;
  } cases[] = {
      {"ascii", "plain.dbf", true, "plain.dbf"},
      {"two_three_four_bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", true,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"latin1_e_acute", "caf\xE9.dbf", false, "caf\xEF\xBF\xBD.dbf"},
      {"overlong_slash", "\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"overlong_three", "\xE0\x80\xAF", false,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate", "\xED\xA0\x80", false,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"past_u10ffff", "\xF4\x90\x80\x80", false,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"lone_continuation", "a\x80z", false, "a\xEF\xBF\xBDz"},
      {"cut_at_end", "ab\xE2\x82", false, "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut_before_ascii", "\xE2\x82x", false, "\xEF\xBF\xBD\xEF\xBF\xBDx"},
      {"ff", "\xFF", false, "\xEF\xBF\xBD"},
      {"nul_is_valid", std::string("a\0b", 3), true, std::string("a\0b", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.name;
    EXPECT_EQ(ToValidUtf8(c.bytes), c.text) << c.name;
    // The repaired text must itself pass the validator, so repairing never leaves bytes the check
    // would still reject.
    EXPECT_TRUE(IsValidUtf8(ToValidUtf8(c.bytes))) << c.name;
  }
}

// Undoes HexBytes, as a script would.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  // Reads two hex digits per byte, so an odd trailing digit is dropped because i + 1 < size fails.
  // For example, the eight digits 636166e9 give back four bytes.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

// Each path goes into a not-found finding and back out through a JSON parse. dump() would throw if
// the object held bad UTF-8, so a completed dump shows the report repaired the path. The second
// path also carries a quote, a backslash and a control byte, so it exercises JSON escaping too.
TEST(JsonReportTest, AnyPathSurvivesADumpAndParse) {
  for (const std::string& path :
       {std::string("dir/t.dbf"), std::string("caf\xE9/\xFF\x01\"\\.dbf"),
        std::string("\xC3\xA9t\xE9.dbf")}) {
    TableFindings f;
    f.path = path;
    f.not_found = true;
    const std::string dumped = TableJson(f).dump();  // throws on bad UTF-8
    const Json parsed = Json::parse(dumped);
    // A valid path is kept exactly under "path". An invalid one adds "path_hex", the only place
    // its exact bytes survive.
    const bool exact = IsValidUtf8(path);
    EXPECT_EQ(parsed.contains("path_hex"), !exact) << dumped;
    EXPECT_EQ(exact ? parsed["path"].get<std::string>()
                    : FromHex(parsed["path_hex"].get<std::string>()),
              path)
        << dumped;
  }
}

// Builds a table's bytes from the layout and decides its header the way a real check would. The
// header array is value-initialized, so a table shorter than kHeaderSize is zero-padded past its
// end.
HeaderFacts Decided(const TableLayout& layout, IndexPresence index = {}) {
  const std::vector<std::uint8_t> bytes = MakeTable(layout);
  HeaderBytes header{};
  std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), kHeaderSize),
              header.begin());
  const auto size = static_cast<std::int64_t>(bytes.size());
  // back() on an empty vector is undefined, so the empty table passes 0 as its last byte instead.
  return DecideHeader(header, DataEnd(size, size ? bytes.back() : 0), index);
}

// A finding for a table whose header was read and decided, with no other outcome set.
TableFindings Read(const std::string& path, const HeaderFacts& header) {
  TableFindings f;
  f.path = path;
  f.header_read = true;
  f.header = header;
  return f;
}

// One header is decided per outcome. Each case's JSON must rebuild, through TextFromJson, exactly
// the text FindingsText gives, and must agree with ReportLine and with every changed flag.
TEST(JsonReportTest, EveryFindingAgreesWithTheTextLine) {
  const HeaderFacts clean = Decided({.count = 3});
  const HeaderFacts wrong_count = Decided({.count = 1, .size = 65 + 40 + 1});
  const HeaderFacts header_past_end =
      Decided({.count = 0, .header_length = 200, .size = 100});
  const HeaderFacts no_record_length =
      Decided({.count = 7, .record_length = 0, .size = 100});
  const HeaderFacts unlinked = Decided({.count = 2, .flags = 0x03});
  const HeaderFacts relink =
      Decided({.count = 2, .flags = 0x02}, {.cdx = true});
  const HeaderFacts bad_version = Decided({.version = 0x8B});
  const HeaderFacts empty = Decided({.size = 0});

  std::vector<std::pair<const char*, TableFindings>> cases;
  // add takes the finding by value, so setting more flags on f after an add leaves the stored case
  // unchanged. For instance, read_only keeps read_only_cleared false.
  const auto add = [&](const char* name, TableFindings f) {
    cases.emplace_back(name, std::move(f));
  };
  add("clean", Read("d/clean.dbf", clean));
  {
    TableFindings f;
    f.path = "d/gone.dbf";
    f.not_found = true;
    add("not_found", f);
  }
  {
    TableFindings f = Read("d/ro.dbf", clean);
    f.read_only = true;
    add("read_only", f);
    f.read_only_cleared = true;
    add("read_only_cleared", f);
  }
  {
    TableFindings f;
    f.path = "d/locked.dbf";
    f.read_only = true;
    f.open_error = true;
    add("open_error", f);
  }
  {
    TableFindings f;
    f.path = "d/unreadable.dbf";
    f.read_error = true;
    add("read_error", f);
  }
  add("invalid_version", Read("d/gz.dbf", bad_version));
  add("empty_file", Read("d/empty.dbf", empty));
  add("count", Read("d/count.dbf", wrong_count));
  {
    TableFindings f = Read("d/count.dbf", wrong_count);
    f.count_written = true;
    add("count_written", f);
  }
  add("negative_count_not_written", Read("d/neg.dbf", header_past_end));
  add("record_length_zero", Read("d/zero.dbf", no_record_length));
  {
    TableFindings f = Read("d/unlink.dbf", unlinked);
    f.flag_label = FlagLabel::kUnlinked;
    add("unlinked", f);
    f.flags_written = true;
    add("unlinked_written", f);
  }
  {
    TableFindings f = Read("d/relink.dbf", relink);
    add("relink_declined", f);
    f.flag_label = FlagLabel::kRelinked;
    add("relinked", f);
    f.size_changed = true;
    add("size_changed", f);
  }
  {
    TableFindings f = Read("d/a_very_long_table_name.dbf", wrong_count);
    f.read_only = true;
    f.read_only_cleared = true;
    f.count_written = true;
    f.write_error = true;
    add("long_name_write_error", f);
  }

  for (const auto& [name, f] : cases) {
    SCOPED_TRACE(name);
    // The object is dumped and re-parsed, so the checks see what a reader of the file would see.
    const Json t = Json::parse(TableJson(f).dump());
    EXPECT_EQ(testing::TextFromJson(t), FindingsText(f));
    const std::string line = ReportLine(f);
    // "findings" is true exactly when ReportLine has text. When there is none, "line" is null
    // rather than an empty string.
    EXPECT_EQ(t["findings"].get<bool>(), !line.empty());
    if (line.empty()) {
      EXPECT_TRUE(t["line"].is_null());
    } else {
      EXPECT_EQ(t["line"], line);
    }
    EXPECT_EQ(t["path"], f.path);
    EXPECT_EQ(t["changed"]["read_only_cleared"], f.read_only_cleared);
    EXPECT_EQ(t["changed"]["count"], f.count_written);
    EXPECT_EQ(t["changed"]["flags"], f.flags_written);
    // The count and flags objects appear only for a read header with an accepted version. For
    // example, not_found and read_error never set header_read, so both fields are null for them.
    const bool decided = f.header_read && f.header.version_ok;
    EXPECT_EQ(t["count"].is_null(), !decided);
    EXPECT_EQ(t["flags"].is_null(), !decided);
    if (decided) {
      // A count that was not checked has no computed value to show.
      EXPECT_EQ(t["count"]["computed"].is_null(), !f.header.count_checked);
      EXPECT_EQ(t["count"]["stored"], f.header.stored_count);
      EXPECT_EQ(t["flags"]["old"], f.header.old_flags);
      EXPECT_EQ(t["flags"]["expected"], f.header.expected_flags);
    }
  }
}

// The document written in pieces as the run goes is, byte for byte, the
// one nlohmann lays out from the whole, and says what the run did.
TEST(JsonReportTest, StreamedDocumentIsTheWholeDocumentLaidOut) {
  const TableFindings clean = Read("a.dbf", Decided({.count = 3}));
  const TableFindings wrong =
      Read("b.dbf", Decided({.count = 1, .size = 65 + 40 + 1}));
  // The directory holds an invalid byte, so the expected head carries both the repaired directory
  // and directory_hex.
  const ReportInputs inputs{"caf\xE9", true, true, false, "no"};
  const struct {
    const char* name;
    std::vector<TableFindings> tables;
    ScanSummary summary;
    bool interrupted;
    int table_lines;
  } cases[] = {
      {"no_table", {}, {}, false, 0},
      {"one_clean", {clean}, {.checked = 1}, false, 0},
      {"cancelled", {clean, wrong}, {2, true, false}, false, 1},
      {"interrupted", {wrong, clean, wrong}, {3, false, true}, true, 2},
      {"file_system_gone", {wrong}, {.checked = 1, .gone = true}, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::CaptureFile file;
    ReportStream out(file.get());
    // Calls follow a run's order: Clear writes the head, then each checked table, a text line, and
    // Finish.
    JsonReportSink sink(out, inputs);
    sink.Clear();
    Json tables = Json::array();
    for (const TableFindings& f : c.tables) {
      sink.TableChecked(f);
      tables.push_back(TableJson(f));
    }
    // The expected document has no trace of this line, so the JSON sink leaves text lines out of
    // the file.
    sink.Append("Checked files...");
    sink.Finish(c.summary, c.interrupted);

    const Json whole = {{"format_version", 1},
                        {"inputs",
                         {{"directory", "caf\xEF\xBF\xBD"},
                          {"directory_hex", "636166e9"},
                          {"recursive", true},
                          {"follow", true},
                          {"repair", false},
                          {"relink", "no"}}},
                        {"tables", tables},
                        {"checked", c.summary.checked},
                        {"cancelled", c.summary.cancelled},
                        {"interrupted", c.interrupted},
                        {"file_system_gone", c.summary.gone}};
    // The streamed output must equal the whole document laid out with two-space indents plus a
    // final newline.
    EXPECT_EQ(file.Text(), whole.dump(2) + "\n");
    // Only tables with findings count. In "interrupted", two wrong tables and one clean table give
    // 2.
    EXPECT_EQ(sink.table_lines(), c.table_lines);
    EXPECT_FALSE(out.failed());
  }
}

// The head goes out before the first table: an output that takes nothing
// is found before anything is checked.
TEST(JsonReportTest, HeadIsSentBeforeTheFirstTable) {
  testing::ScratchDir dir;
  const std::string path = dir.Write("report.json", {});
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  // A 64 KiB full buffer keeps unflushed bytes out of the file. Whatever the file holds after
  // Clear was therefore flushed by the sink itself.
  std::setvbuf(file, nullptr, _IOFBF, 1 << 16);
  ReportStream out(file);
  JsonReportSink sink(out, {});
  sink.Clear();
  // Only what left the buffer is in the file.
  const std::vector<std::uint8_t> bytes = testing::ReadFileBytes(path);
  const std::string sent(bytes.begin(), bytes.end());
  std::fclose(file);
  // rfind at position 0 returning 0 is a starts-with check.
  EXPECT_EQ(sent.rfind("{\n  \"format_version\": 1,", 0), 0u) << sent;
  // The head stops right after the opening of the tables array.
  EXPECT_TRUE(sent.ends_with("\"tables\": [")) << sent;
}

// A run stopped by an internal fault still ends its document, with the
// tables written so far as the ones checked.
TEST(JsonReportTest, AnAbandonedRunEndsItsDocument) {
  testing::CaptureFile file;
  ReportStream out(file.get());
  JsonReportSink sink(out, {});
  sink.Clear();
  sink.TableChecked(Read("a.dbf", Decided({.count = 3})));
  sink.TableChecked(Read("b.dbf", Decided({.count = 1, .size = 106})));
  // Abandon must still close the document: the parse below succeeds, and "checked" equals the two
  // tables written.
  sink.Abandon(false);
  // Without this flush, buffered bytes of the closing part would be missing from the captured
  // text.
  out.Flush();
  Json doc;
  ASSERT_NO_THROW(doc = Json::parse(file.Text())) << file.Text();
  EXPECT_EQ(doc["tables"].size(), 2u);
  EXPECT_EQ(doc["checked"], 2);
  EXPECT_EQ(doc["interrupted"], false);
}

}  // namespace
}  // namespace vorlund::cli
