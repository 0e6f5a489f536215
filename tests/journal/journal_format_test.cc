// The journal's text format: records survive a round trip whatever their
// paths hold, a journal cut anywhere reads up to its last whole record, and
// a line that is not a repair's record, or is too long, is damage.

#include "journal/journal_format.h"

#include <gtest/gtest.h>

namespace vorlund::journal {
namespace {

using Kind = JournalRecord::Kind;
using Status = ParsedJournal::Status;

JournalRecord Write(std::string path, std::int64_t offset,
                    std::vector<std::uint8_t> old_bytes,
                    std::vector<std::uint8_t> new_bytes) {
  JournalRecord r;
  r.kind = Kind::kWrite;
  r.path = std::move(path);
  r.size = 106;
  r.modified_ns = 1700000000123456789;
  r.id = {2049, 18446744073709551615u};
  r.owner = "1000";
  r.offset = offset;
  r.old_bytes = std::move(old_bytes);
  r.new_bytes = std::move(new_bytes);
  return r;
}

JournalRecord ReadOnly(std::string path) {
  JournalRecord r;
  r.kind = Kind::kReadOnly;
  r.path = std::move(path);
  r.size = 86;
  r.modified_ns = 42;
  r.id = {7, 12};
  r.born_ns = 1600000000000000001;
  r.owner = "S-1-5-21-1004";
  r.through_link = true;
  return r;
}

JournalRecord Done(std::string path) {
  JournalRecord r = ReadOnly(std::move(path));
  r.kind = Kind::kDone;
  r.owner = "";  // not known
  r.changed_ns = 1700000000987654321;
  return r;
}

bool Same(const JournalRecord& a, const JournalRecord& b) {
  return a.kind == b.kind && a.path == b.path && a.size == b.size &&
         a.modified_ns == b.modified_ns && a.id == b.id &&
         a.through_link == b.through_link && a.offset == b.offset &&
         a.old_bytes == b.old_bytes && a.new_bytes == b.new_bytes &&
         a.born_ns == b.born_ns && a.owner == b.owner &&
         a.changed_ns == b.changed_ns;
}

// A journal's start: its header, and the directory of its repairs.
const std::string kHead = std::string(kJournalHeader) + FormatDirectory("/");

std::vector<JournalRecord> Sample() {
  return {
      ReadOnly("/srv/data/ro.dbf"),
      Write("/srv/data/count.dbf", 4, {1, 0, 0, 0}, {4, 0, 0, 0}),
      // Tab, line feed, '%', a control byte, Latin-1 and UTF-8 in one name.
      Write(std::string("/srv/a\tb\nc%41\x01 caf\xE9 \xC3\xA9.dbf"), 28, {2},
            {3}),
      Done("/srv/data/count.dbf"),
  };
}

std::string Text(const std::vector<JournalRecord>& records) {
  std::string text = kHead;
  for (const auto& r : records) text += FormatRecord(r);
  return text;
}

TEST(JournalFormatTest, RecordsRoundTripOneLineEach) {
  const std::vector<JournalRecord> records = Sample();
  const std::string text = Text(records);
  EXPECT_TRUE(text.starts_with("vorlund-undo-journal 3\n"));
  EXPECT_TRUE(text.starts_with("vorlund-undo-journal 3\ndirectory\t/\n"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6);
  EXPECT_EQ(FormatRecord(records[1]),
            "write\t/srv/data/count.dbf\t106\t1700000000123456789\t2049\t"
            "18446744073709551615\t0\t1000\t-\t4\t01000000\t04000000\n");
  EXPECT_EQ(FormatRecord(records[0]),
            "readonly\t/srv/data/ro.dbf\t86\t42\t7\t12\t"
            "1600000000000000001\tS-1-5-21-1004\t3\n");
  EXPECT_EQ(FormatRecord(records[3]),
            "done\t/srv/data/count.dbf\t86\t42\t7\t12\t"
            "1600000000000000001\t-\t3\t1700000000987654321\n");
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
    if (cut < kJournalHeader.size()) {
      // Without its whole first line it is no journal at all.
      EXPECT_EQ(parsed.status, cut == 0 ? Status::kEmpty : Status::kNotAJournal)
          << "cut at " << cut;
      EXPECT_TRUE(parsed.records.empty());
      continue;
    }
    // Whole lines before the cut are whole records.
    const auto whole_lines = std::count(text.begin(), text.begin() + cut, '\n');
    const size_t expected = whole_lines < 2 ? 0 : whole_lines - 2;
    ASSERT_EQ(parsed.records.size(), expected) << "cut at " << cut;
    for (size_t i = 0; i < expected; ++i) {
      EXPECT_TRUE(Same(parsed.records[i], records[i])) << "cut at " << cut;
    }
    const bool at_line_end = text[cut - 1] == '\n';
    EXPECT_EQ(parsed.status, at_line_end ? Status::kOk : Status::kCutShort)
        << "cut at " << cut;
    if (!at_line_end) {
      EXPECT_EQ(parsed.bad_line, whole_lines + 1);
    }
  }
}

TEST(JournalFormatTest, OnlyALastLineWithoutItsLineFeedIsCutShort) {
  const std::string whole = Text(Sample());
  // What a crash can leave at the end: part of a record, or zeros where
  // the file system had not yet written it. Given their line feed, the
  // same lines are a record that is not one, and damage.
  const std::string leftovers[] = {
      "write\t/t.dbf\t106\t0\t1\t2\t0\t-\t-\t4\t0100",
      std::string(40, '\0'),
      "write\t/t.dbf\t106\t0\t1\t2\t0\t-\t-\t4\t" + std::string(8, '\0') +
          "\t04000000",
      "hello world",
  };
  for (const std::string& last : leftovers) {
    SCOPED_TRACE(last);
    const ParsedJournal cut = ParseJournal(whole + last);
    EXPECT_EQ(cut.status, Status::kCutShort);
    EXPECT_EQ(cut.bad_line, 7);
    EXPECT_EQ(cut.records.size(), 4u);

    const ParsedJournal damaged = ParseJournal(whole + last + "\n");
    EXPECT_EQ(damaged.status, Status::kDamaged);
    EXPECT_EQ(damaged.bad_line, 7);
    EXPECT_EQ(damaged.problem, "not a record");
    EXPECT_TRUE(damaged.records.empty());
  }
}

TEST(JournalFormatTest, LinesThatAreNotRecordsOfARepairAreDamage) {
  const std::string head = kHead;
  const std::string good = FormatRecord(Sample()[1]);
  // "P" stands for the fields every record has after its kind.
  const std::string p = "\t/t.dbf\t106\t0\t1\t2\t0\t-\t-";
  const struct {
    std::string line;
    std::string problem;
  } cases[] = {
      {"", "not a record"},
      {"erase" + p, "not a record"},
      {"readonly\t/t.dbf\t106\t0\t1\t2\t0\t-", "not a record"},  // no name kind
      // Birth and owner: a number, and a name of its own or "-".
      {"readonly\t/t.dbf\t106\t0\t1\t2\t-1\t-\t-", "not a record"},
      {"readonly\t/t.dbf\t106\t0\t1\t2\t0\t\t-", "not a record"},
      {"readonly\t/t.dbf\t106\t0\t1\t2\t0\t1%0a0\t-", "not a record"},
      {"readonly\t/t.dbf\t106\t0\t1\t2\tfile", "not a record"},  // format 2
      // The change time after the repair's last change.
      {"done" + p, "not a record"},
      {"done" + p + "\tx", "not a record"},
      {"done" + p + "\t1\t2", "not a record"},
      {"readonly" + p + "\textra", "not a record"},
      {"readonly\t/t.dbf\t106\t0", "not a record"},           // an older record
      {"readonly\t\t106\t0\t1\t2\t0\t-\t-", "not a record"},  // no path
      {"readonly\t/t%4.dbf\t106\t0\t1\t2\t0\t-\t-", "not a record"},
      // A NUL would cut the path short where the system reads it.
      {"readonly\t/t.dbf%00/etc/passwd\t106\t0\t1\t2\t0\t-\t-", "not a record"},
      // Absolute, and without "." or "..": what the run resolved.
      {"readonly\tt.dbf\t106\t0\t1\t2\t0\t-\t-", "a path that is not absolute"},
      {"readonly\tsub/t.dbf\t106\t0\t1\t2\t0\t-\t-",
       "a path that is not absolute"},
      {"readonly\t/srv/../t.dbf\t106\t0\t1\t2\t0\t-\t-",
       "a path that is not absolute"},
      {"readonly\t/srv//t.dbf\t106\t0\t1\t2\t0\t-\t-",
       "a path that is not absolute"},
      {"readonly\t/t%zz.dbf\t106\t0\t1\t2\t0\t-\t-", "not a record"},
      {"readonly\t/t.dbf\t-1\t0\t1\t2\t0\t-\t-", "not a record"},
      {"readonly\t/t.dbf\t 1\t0\t1\t2\t0\t-\t-", "not a record"},
      {"readonly\t/t.dbf\t106\t0\tx\t2\t0\t-\t-", "not a record"},
      {"readonly\t/t.dbf\t106\t0\t1\t-2\t0\t-\t-", "not a record"},
      {"readonly\t/t.dbf\t106\t0\t1\t2\t0\t-\t2",
       "not a record"},  // past the path
      {"readonly\t/t.dbf\t106\t0\t1\t2\t0\t-\tfile", "not a record"},
      {"readonly\t/t.dbf\t106\t0\t18446744073709551616\t2\t0\t-\t-",
       "not a record"},                                 // past 64 bits
      {"write" + p + "\t4\t010\t040", "not a record"},  // odd hex
      {"write" + p + "\t4\t01\t0400", "not a record"},  // lengths differ
      {"write" + p + "\t4\t\t", "not a record"},
      {"write" + p + "\t4\t0g000000\t04000000", "not a record"},
      {"write\t/t.dbf\t99999999999999999999\t0\t1\t2\t0\t-\t-\t4\t01\t04",
       "not a record"},
      // Well formed, but no repair writes there, or that much.
      {"write" + p + "\t33\t0a\t0b",
       "a write of 1 byte at offset 33, which no repair makes"},
      {"write" + p + "\t0\t03\t30",
       "a write of 1 byte at offset 0, which no repair makes"},
      {"write" + p + "\t4\t01\t04",
       "a write of 1 byte at offset 4, which no repair makes"},
      {"write" + p + "\t28\t00000000\t01000000",
       "a write of 4 bytes at offset 28, which no repair makes"},
      {"write" + p + "\t5\t000000\t010000",
       "a write of 3 bytes at offset 5, which no repair makes"},
      {"write" + p + "\t28\t02\t03\t",  // a field too many
       "not a record"},
      // The flags byte: bit 0 only.
      {"write" + p + "\t28\t02\t00",
       "a write to the flags byte that does not just flip its index bit"},
      // Inside the table, and never its last byte.
      {"write\t/t.dbf\t29\t0\t1\t2\t0\t-\t-\t28\t00\t01",
       "a write at offset 28 that a table of 29 bytes does not hold"},
      {"write\t/t.dbf\t8\t0\t1\t2\t0\t-\t-\t4\t00000000\t01000000",
       "a write at offset 4 that a table of 8 bytes does not hold"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // As the last line too: a whole line is judged wherever it stands.
    for (const std::string& after : {good, std::string()}) {
      const ParsedJournal parsed =
          ParseJournal(head + good + c.line + "\n" + after);
      EXPECT_EQ(parsed.status, Status::kDamaged);
      EXPECT_EQ(parsed.bad_line, 4);
      EXPECT_EQ(parsed.problem, c.problem);
      EXPECT_TRUE(parsed.records.empty());
    }
  }
  // The two changes a repair makes, at the smallest tables that hold them.
  for (const char* line :
       {"write\t/t.dbf\t9\t0\t1\t2\t0\t-\t-\t4\t00000000\t01000000\n",
        "write\t/t.dbf\t30\t0\t1\t2\t0\t-\t1\t28\t03\t02\n"}) {
    EXPECT_EQ(ParseJournal(head + line).status, Status::kOk) << line;
  }
}

TEST(JournalFormatTest, LinesAreBoundedInLength) {
  // A record padded to exactly the longest line allowed, then one byte
  // longer.
  JournalRecord record = Sample()[1];
  const size_t base = FormatRecord(record).size() - 1;  // without its '\n'
  // Padded in a directory's name: a table's name ends in ".dbf".
  const size_t slash = record.path.rfind('/');
  record.path.insert(slash, std::string(kMaxLineLength - base, 'x'));
  const std::string longest = FormatRecord(record);
  ASSERT_EQ(longest.size(), kMaxLineLength + 1);
  const std::string head = kHead;
  EXPECT_EQ(ParseJournal(head + longest).status, Status::kOk);

  record.path.insert(slash, "x");
  const std::string too_long = FormatRecord(record);
  for (const std::string& text :
       {head + too_long, head + too_long + longest,
        head + too_long.substr(0, too_long.size() - 1)}) {
    const ParsedJournal parsed = ParseJournal(text);
    EXPECT_EQ(parsed.status, Status::kDamaged);
    EXPECT_EQ(parsed.bad_line, 3);
    EXPECT_EQ(parsed.problem, "longer than 65536 bytes");
  }
}

TEST(JournalFormatTest, PiecesOfAnySizeReadAsTheWhole) {
  const std::string text = Text(Sample()) + "write\t/t";
  for (size_t piece : {1u, 2u, 7u, 64u}) {
    JournalParser parser;
    for (size_t at = 0; at < text.size(); at += piece) {
      ASSERT_TRUE(parser.Feed(std::string_view(text).substr(at, piece)));
    }
    const ParsedJournal parsed = parser.Finish();
    EXPECT_EQ(parsed.status, Status::kCutShort) << piece;
    EXPECT_EQ(parsed.records.size(), 4u) << piece;
  }
}

TEST(JournalFormatTest, HeaderDecidesWhatIsAJournal) {
  const struct {
    std::string text;
    Status status;
    int version;
  } cases[] = {
      {"", Status::kEmpty, 0},
      {std::string(kJournalHeader), Status::kOk, 0},
      {kHead, Status::kOk, 0},
      // The second line is the directory of the repairs, absolute.
      {std::string(kJournalHeader) + "directory\tsrv\n", Status::kDamaged, 0},
      {std::string(kJournalHeader) + FormatRecord(Sample()[0]),
       Status::kDamaged, 0},
      {"vorlund-undo-jou", Status::kNotAJournal, 0},
      {"vorlund-undo-journal 3", Status::kNotAJournal, 0},  // no line feed
      {"vorlund-undo-journal 1\nreadonly\t/t.dbf\t1\t0\n",
       Status::kOtherVersion, 1},
      {"vorlund-undo-journal 2\n", Status::kOtherVersion, 2},
      {"vorlund-undo-journal 4\n", Status::kOtherVersion, 4},
      {"vorlund-undo-journal 03\n", Status::kNotAJournal, 0},
      {"vorlund-undo-journal x\n", Status::kNotAJournal, 0},
      {"vorlund-undo-journal 3 \n", Status::kNotAJournal, 0},
      {"name,size\n", Status::kNotAJournal, 0},
      {FormatRecord(Sample()[0]), Status::kNotAJournal, 0},
  };
  for (const auto& c : cases) {
    const ParsedJournal parsed = ParseJournal(c.text);
    EXPECT_EQ(parsed.status, c.status) << c.text;
    EXPECT_EQ(parsed.version, c.version) << c.text;
    EXPECT_TRUE(parsed.records.empty()) << c.text;
  }
}

TEST(JournalFormatTest, AFileThatIsNotAJournalIsNotReadPastItsStart) {
  // A megabyte without a line feed (a device of zeros, a large data file):
  // the parser says no within the first line's bound.
  JournalParser parser;
  const std::string zeros(1 << 20, '\0');
  EXPECT_FALSE(parser.Feed(std::string_view(zeros).substr(0, 100)));
  EXPECT_FALSE(parser.Feed(zeros));
  EXPECT_EQ(parser.Finish().status, Status::kNotAJournal);
}

// Two repairs of one tree at once: the second may have found a field as the
// first had just written it. Such a record changes nothing, and harms
// nothing either.
TEST(JournalFormatTest, AWriteOfTheBytesThatWereThereIsNoDamage) {
  const std::string p = "\t/t.dbf\t106\t0\t1\t2\t0\t-\t-";
  for (const std::string& line : {"write" + p + "\t28\t02\t02",
                                  "write" + p + "\t4\t04000000\t04000000"}) {
    SCOPED_TRACE(line);
    const ParsedJournal parsed = ParseJournal(kHead + line + "\n");
    EXPECT_EQ(parsed.status, Status::kOk) << parsed.problem;
    ASSERT_EQ(parsed.records.size(), 1u);
    EXPECT_EQ(parsed.records[0].old_bytes, parsed.records[0].new_bytes);
  }
}

// A repair changes "*.dbf" tables below the directory it was given (as the
// system resolved it, so with no link in it), going through links only
// below it: a record of anything else is damage.
TEST(JournalFormatTest, RecordsNameOnlyTablesBelowTheJournalsDirectory) {
  const std::string head =
      std::string(kJournalHeader) + FormatDirectory("/srv/data");
  const std::string fields = "\t106\t0\t1\t2\t0\t-\t";
  const std::string outside =
      "a path that is not below the journal's directory";
  const struct {
    std::string path;
    std::string links;
    std::string problem;  // "" for none
  } cases[] = {
      {"/srv/data/t.dbf", "-", ""},
      {"/srv/data/sub/T.DBF", "3,4", ""},
      {"/srv/data/sub/t.dbf", "4", ""},
      {"/srv/other/t.dbf", "-", outside},
      {"/srv/data", "-", outside},
      {"/srv/database/t.dbf", "-", outside},
      {"/etc/shadow", "-", outside},
      {"/srv/data/shadow", "-", "a file that is not named as a table"},
      {"/srv/data/t.dbf.bak", "-", "a file that is not named as a table"},
      // Links only below the directory, in order, within the path.
      {"/srv/data/sub/t.dbf", "2", "not a record"},
      {"/srv/data/sub/t.dbf", "5", "not a record"},
      {"/srv/data/sub/t.dbf", "4,3", "not a record"},
      {"/srv/data/sub/t.dbf", "3,3", "not a record"},
      {"/srv/data/sub/t.dbf", "0", "not a record"},
      {"/srv/data/sub/t.dbf", "", "not a record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + c.links);
    const ParsedJournal parsed =
        ParseJournal(head + "readonly\t" + c.path + fields + c.links + "\n");
    if (c.problem.empty()) {
      EXPECT_EQ(parsed.status, Status::kOk) << parsed.problem;
      EXPECT_EQ(parsed.directory, "/srv/data");
    } else {
      EXPECT_EQ(parsed.status, Status::kDamaged);
      EXPECT_EQ(parsed.problem, c.problem);
    }
  }
}

}  // namespace
}  // namespace vorlund::journal
