// The journal's text format: records survive a round trip whatever their
// paths hold, and a journal cut anywhere reads up to its last whole record.

#include "journal/journal_format.h"

#include <gtest/gtest.h>

namespace vorlund::journal {
namespace {

using Kind = JournalRecord::Kind;
using Status = ParsedJournal::Status;

JournalRecord Write(std::string path, std::int64_t offset,
                    std::vector<std::uint8_t> old_bytes,
                    std::vector<std::uint8_t> new_bytes) {
  return {.kind = Kind::kWrite,
          .path = std::move(path),
          .size = 106,
          .modified_ns = 1700000000123456789,
          .offset = offset,
          .old_bytes = std::move(old_bytes),
          .new_bytes = std::move(new_bytes)};
}

JournalRecord ReadOnly(std::string path) {
  return {Kind::kReadOnly, std::move(path), 86, 42, 0, {}, {}};
}

bool Same(const JournalRecord& a, const JournalRecord& b) {
  return a.kind == b.kind && a.path == b.path && a.size == b.size &&
         a.modified_ns == b.modified_ns && a.offset == b.offset &&
         a.old_bytes == b.old_bytes && a.new_bytes == b.new_bytes;
}

std::vector<JournalRecord> Sample() {
  return {
      ReadOnly("/srv/data/ro.dbf"),
      Write("/srv/data/count.dbf", 4, {1, 0, 0, 0}, {4, 0, 0, 0}),
      // Tab, line feed, '%', a control byte, Latin-1 and UTF-8 in one name.
      Write(std::string("/srv/a\tb\nc%41\x01 caf\xE9 \xC3\xA9.dbf"), 28, {2},
            {3}),
  };
}

std::string Text(const std::vector<JournalRecord>& records) {
  std::string text(kJournalHeader);
  for (const auto& r : records) text += FormatRecord(r);
  return text;
}

TEST(JournalFormatTest, RecordsRoundTripOneLineEach) {
  const std::vector<JournalRecord> records = Sample();
  const std::string text = Text(records);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  EXPECT_EQ(FormatRecord(records[1]),
            "write\t/srv/data/count.dbf\t106\t1700000000123456789\t4\t"
            "01000000\t04000000\n");
  EXPECT_EQ(FormatRecord(records[0]), "readonly\t/srv/data/ro.dbf\t86\t42\n");
  const ParsedJournal parsed = ParseJournal(text);
  EXPECT_EQ(parsed.status, Status::kOk);
  ASSERT_EQ(parsed.records.size(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_TRUE(Same(parsed.records[i], records[i])) << i;
  }
}

TEST(JournalFormatTest, CutAnywhereReadsUpToTheLastWholeRecord) {
  const std::vector<JournalRecord> records = Sample();
  const std::string text = Text(records);
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    const ParsedJournal parsed = ParseJournal(text.substr(0, cut));
    // Whole lines before the cut are whole records.
    const auto whole_lines = std::count(text.begin(), text.begin() + cut, '\n');
    const size_t expected = whole_lines > 0 ? whole_lines - 1 : 0;
    ASSERT_EQ(parsed.records.size(), expected) << "cut at " << cut;
    for (size_t i = 0; i < expected; ++i) {
      EXPECT_TRUE(Same(parsed.records[i], records[i])) << "cut at " << cut;
    }
    const bool at_line_end = cut == 0 || text[cut - 1] == '\n';
    EXPECT_EQ(parsed.status, at_line_end ? Status::kOk : Status::kCutShort)
        << "cut at " << cut;
  }
}

TEST(JournalFormatTest, CrashLeftoversAtTheEndAreCutShort) {
  const std::string whole = Text(Sample());
  // A record whose line feed reached the disk but whose middle did not.
  const std::string zeroed = whole + "write\t/t.dbf\t106\t0\t4\t" +
                             std::string(8, '\0') + "\t04000000\n";
  for (const std::string& text : {zeroed, whole + std::string(40, '\0')}) {
    const ParsedJournal parsed = ParseJournal(text);
    EXPECT_EQ(parsed.status, Status::kCutShort);
    EXPECT_EQ(parsed.bad_line, 5);
    EXPECT_EQ(parsed.records.size(), 3u);
  }
}

TEST(JournalFormatTest, BadLinesBeforeTheLastAreDamage) {
  const std::string head(kJournalHeader);
  const std::string good = FormatRecord(Sample()[1]);
  const char* bad_lines[] = {
      "",                                        // empty line
      "erase\t/t.dbf\t1\t0\n",                   // unknown kind
      "readonly\t/t.dbf\t1\n",                   // field missing
      "readonly\t/t.dbf\t1\t0\textra\n",         // field too many
      "readonly\t\t1\t0\n",                      // no path
      "readonly\t/t%4.dbf\t1\t0\n",              // escape cut short
      "readonly\t/t%zz.dbf\t1\t0\n",             // escape not hex
      "readonly\t/t.dbf\t-1\t0\n",               // negative size
      "readonly\t/t.dbf\t 1\t0\n",               // not digits only
      "write\t/t.dbf\t106\t0\t4\t010\t040\n",    // odd hex
      "write\t/t.dbf\t106\t0\t4\t01\t0400\n",    // lengths differ
      "write\t/t.dbf\t106\t0\t4\t\t\n",          // nothing written
      "write\t/t.dbf\t106\t0\t4\t0g\t04\n",      // not hex
      "write\t/t.dbf\t29\t0\t28\t0000\t0101\n",  // past the file's end
      "write\t/t.dbf\t99999999999999999999\t0\t4\t01\t04\n",  // overflow
  };
  for (const char* bad : bad_lines) {
    std::string line = bad;
    if (line.empty()) line = "\n";
    const ParsedJournal parsed = ParseJournal(head + good + line + good);
    EXPECT_EQ(parsed.status, Status::kDamaged) << bad;
    EXPECT_EQ(parsed.bad_line, 3) << bad;
    EXPECT_EQ(parsed.records.size(), 1u) << bad;
  }
}

TEST(JournalFormatTest, HeaderDecidesWhatIsAJournal) {
  const struct {
    std::string text;
    Status status;
  } cases[] = {
      {"", Status::kOk},
      {std::string(kJournalHeader), Status::kOk},
      {"vorlund-undo-jou", Status::kCutShort},
      {"vorlund-undo-journal 2\n", Status::kNotAJournal},
      {"name,size\n", Status::kNotAJournal},
      {FormatRecord(Sample()[0]), Status::kNotAJournal},
  };
  for (const auto& c : cases) {
    const ParsedJournal parsed = ParseJournal(c.text);
    EXPECT_EQ(parsed.status, c.status) << c.text;
    EXPECT_TRUE(parsed.records.empty()) << c.text;
  }
}

}  // namespace
}  // namespace vorlund::journal
