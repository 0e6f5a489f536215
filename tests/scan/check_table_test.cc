/*
 * Tests CheckTable against an in-memory FakeFileSystem. Each case builds a table's bytes with
 * MakeTable, runs one check, then inspects the report line, the recorded findings, any question
 * asked, and the bytes and write log left behind. The fixture bundles the fake, a RecordingSink
 * and a ScriptedQuestion, and Check hands them over as the context together with the previous
 * answer and the report-only switch. Parameterised suites cover each previous answer for a
 * differing or matching index flag, and write faults injected through FailCall or short writes.
 */
#include "scan/check_table.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>

#include "support/fake_file_system.h"
#include "support/platform_path.h"
#include "support/recorders.h"
#include "support/table_bytes.h"

namespace vorlund {
namespace {

using testing::CountAt;
using testing::FakeFileSystem;
using testing::MakeTable;
using testing::P;
using testing::RecordingSink;
using testing::ScriptedQuestion;
using Op = FakeFileSystem::Op;

class CheckTableTest : public ::testing::Test {
 protected:
  // By default this is a repair run after a Yes. The answer CheckTable returns is passed back so
  // tests can compare it with `previous`.
  Answer Check(const std::string& path, IndexPresence index,
               Answer previous = Answer::kYes, bool report_only = false) {
    return CheckTable({fs_, sink_, question_}, path, index, previous,
                      report_only);
  }
  // A clean table prints nothing, so an empty sink reads as "". More than one line fails the test.
  std::string OnlyLine() {
    EXPECT_LE(sink_.lines.size(), 1u);
    return sink_.lines.empty() ? "" : sink_.lines[0];
  }

  FakeFileSystem fs_;
  RecordingSink sink_;
  ScriptedQuestion question_;
};

// The worked example: header 161, records of 10, 1,172 bytes with a final
// 0x1A, stored count 100: the count should be 101.
TEST_F(CheckTableTest, RepairsWorkedExample) {
  // 1172 bytes, minus the 161-byte header, minus the final 0x1A marker, leave 1010 bytes, which is
  // 101 records of 10.
  const auto before = MakeTable(
      {.count = 100, .header_length = 161, .record_length = 10, .size = 1172});
  fs_.AddFile("t/ex.dbf", before);
  Check(P("t/ex.dbf"), {});
  EXPECT_EQ(OnlyLine(), "ex.dbf       Recs is 100, s/b 101");
  const auto& after = fs_.At("t/ex.dbf").bytes;
  EXPECT_EQ(CountAt(after), 101);
  ASSERT_EQ(after.size(), before.size());
  // Only the four count bytes at offsets 4 to 7 may differ. Every other byte must be as it was.
  for (size_t i = 0; i < after.size(); ++i) {
    if (i < 4 || i > 7) {
      EXPECT_EQ(after[i], before[i]) << "offset " << i;
    }
  }
  // A single write at offset 4 shows that the count was written in place and the flag byte was
  // left alone.
  ASSERT_EQ(fs_.writes().size(), 1u);
  EXPECT_EQ(fs_.writes()[0].offset, 4);
}

TEST_F(CheckTableTest, ReportOnlyOpensForReadingAndWritesNothing) {
  // With no index, flag 1 is reported as UNLINKED. 200 bytes give (200 - 65 - 1) / 10 = 13 records
  // with the default header of 65 and records of 10.
  fs_.AddFile("a.dbf", MakeTable({.count = 3, .flags = 1, .size = 200}),
              /*read_only=*/true);
  EXPECT_EQ(Check("a.dbf", {}, Answer::kYes, /*report_only=*/true),
            Answer::kYes);
  EXPECT_EQ(OnlyLine(),
            "a.dbf        R/O Recs is 3, s/b 13 UNLINKED - "
            "CDXFlag 1 s/b 0");
  EXPECT_TRUE(fs_.writes().empty());
  EXPECT_TRUE(fs_.At("a.dbf").read_only);
  EXPECT_EQ(fs_.calls(Op::kClearReadOnly), 0);
}

// GoodTable(4, 1) has a correct count and flag 1, which matches the .cdx index. No line is
// printed, but a finding is still recorded.
TEST_F(CheckTableTest, CleanTableMakesNoLineButIsReported) {
  fs_.AddFile("ok.dbf", testing::GoodTable(4, 1));
  Check("ok.dbf", {.cdx = true});
  EXPECT_TRUE(sink_.lines.empty());
  ASSERT_EQ(sink_.findings.size(), 1u);
  EXPECT_EQ(sink_.findings[0].path, "ok.dbf");
  EXPECT_TRUE(fs_.writes().empty());
}

// In a repair, the attribute is cleared even when count and flag are right. Clearing is not a byte
// write, so the write log stays empty.
TEST_F(CheckTableTest, ReadOnlyClearedInRepairModeEvenWhenNothingElseWrong) {
  fs_.AddFile("ro.dbf", testing::GoodTable(2), /*read_only=*/true);
  Check("ro.dbf", {});
  EXPECT_EQ(OnlyLine(), "ro.dbf       R/O");
  EXPECT_FALSE(fs_.At("ro.dbf").read_only);
  EXPECT_TRUE(sink_.findings[0].read_only_cleared);
  EXPECT_TRUE(fs_.writes().empty());
}

// Whatever else is wrong with a read-only table, even when there is no
// header to read at all, a repair clears its attribute; a report never does.
TEST(ReadOnlyClearingTest, ClearedInRepairModeWhateverTheRest) {
  // "empty" reads its first byte as 0. In "ten_bytes" the record length is never read, so no count
  // is checked and only R/O is printed.
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* line;
  } cases[] = {
      {"empty", {}, "t.dbf        R/O INVALID .DBF - 0 first byte"},
      {"not_a_table", MakeTable({.version = 0x8B}),
       "t.dbf        R/O INVALID .DBF - 8B first byte"},
      {"ten_bytes", MakeTable({.count = 77, .size = 10, .end_marker = false}),
       "t.dbf        R/O"},
      {"clean", testing::GoodTable(2), "t.dbf        R/O"},
      {"wrong_count", MakeTable({.count = 1, .size = 96}),
       "t.dbf        R/O Recs is 1, s/b 3"},
  };
  for (const auto& c : cases) {
    // Each mode gets a fresh fake, so the read-only attribute starts set every time.
    for (bool report_only : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (report_only ? ", report" : ""));
      FakeFileSystem fs;
      RecordingSink sink;
      ScriptedQuestion question;
      fs.AddFile("t.dbf", c.bytes, /*read_only=*/true);
      CheckTable({fs, sink, question}, "t.dbf", {}, Answer::kYes, report_only);
      EXPECT_EQ(sink.lines, std::vector<std::string>{c.line});
      // The attribute survives only in a report, and the finding says it was cleared only in a
      // repair.
      EXPECT_EQ(fs.At("t.dbf").read_only, report_only);
      EXPECT_EQ(sink.findings[0].read_only_cleared, !report_only);
    }
  }
}

// The 0x1A end marker is not data. Sizes where that changes the count: a
// last record one byte short of whole (the marker would complete it), and
// records of one byte; and the other way, a table without a marker whose
// last byte is data.
TEST(EndMarkerTest, ChangesTheCountWhereItMatters) {
  // Header 65 and records of 10 at 105 bytes leave 40 bytes. Without the marker byte that is 39,
  // or 3 whole records; with the last byte counted as data it is 4. Header 33 at 39 bytes leaves 6
  // one-byte records, or 5 once the marker is removed.
  const struct {
    const char* name;
    testing::TableLayout layout;
    std::int32_t count;
  } cases[] = {
      {"marker_after_a_short_record",
       {.count = 1, .header_length = 65, .record_length = 10, .size = 105},
       3},
      {"no_marker_last_byte_is_data",
       {.count = 1,
        .header_length = 65,
        .record_length = 10,
        .size = 105,
        .end_marker = false},
       4},
      {"one_byte_records_with_marker",
       {.count = 1, .header_length = 33, .record_length = 1, .size = 39},
       5},
      {"one_byte_records_without_marker",
       {.count = 1,
        .header_length = 33,
        .record_length = 1,
        .size = 39,
        .end_marker = false},
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    RecordingSink sink;
    ScriptedQuestion question;
    fs.AddFile("t.dbf", MakeTable(c.layout));
    CheckTable({fs, sink, question}, "t.dbf", {}, Answer::kYes, false);
    EXPECT_EQ(sink.lines,
              std::vector<std::string>{"t.dbf        Recs is 1, s/b " +
                                       std::to_string(c.count)});
    // The repair writes exactly the count that the line reports.
    EXPECT_EQ(CountAt(fs.At("t.dbf").bytes), c.count);
  }
}

// The question names the table and its index in upper case, ASCII letters
// only: bytes of other letters (Latin-1 or UTF-8) and the punctuation next
// to the ASCII letters stay as they are, in whatever locale.
TEST(RelinkQuestionTest, UpperCasesAsciiLettersOnly) {
  // The punctuation sits next to the ASCII letter ranges ('@' and '[' around A to Z, '`' and '{'
  // around a to z), so a range that is off by one shows up. The non-ASCII bytes must come through
  // unchanged.
  const std::string name = "caf\xE9_\xC3\xA9_{`}~@[z].dbf";
  const std::string upper = "CAF\xE9_\xC3\xA9_{`}~@[Z]";
  const std::string expected = "File " + upper + ".DBF has index " + upper +
                               ".CDX that is not 'linked' in the .DBF\r\n"
                               "Should I 're-link' them?";
  // setlocale affects the whole process, so it is saved and restored. Locales the system lacks are
  // skipped.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    if (std::setlocale(LC_ALL, locale) == nullptr) continue;
    SCOPED_TRACE(locale);
    FakeFileSystem fs;
    RecordingSink sink;
    // The check runs in report mode (the last argument), yet the re-link question is still asked
    // once and answered No.
    ScriptedQuestion question({Answer::kNo});
    fs.AddFile(P("d/") + name, testing::GoodTable(1));
    CheckTable({fs, sink, question}, P("d/") + name, {.cdx = true},
               Answer::kYes, true);
    ASSERT_EQ(question.asked.size(), 1u);
    EXPECT_EQ(question.asked[0], expected);
  }
  std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(CheckTableTest, ReadOnlyThatCannotBeClearedIsNotOpenedForWriting) {
  fs_.AddFile("ro.dbf", MakeTable({.count = 1, .size = 300}), true);
  // Only the first attempt to clear the attribute fails, so the table stays read-only and no write
  // can happen.
  fs_.FailCall(Op::kClearReadOnly, 1);
  Check("ro.dbf", {});
  EXPECT_EQ(OnlyLine(), "ro.dbf       R/O - Open ERROR");
  // Tried for writing once, which a read-only table refuses; then read
  // through a handle for reading, whose clearing failed.
  EXPECT_EQ(fs_.opened_for_writing(), std::vector<std::string>{"ro.dbf"});
  EXPECT_TRUE(fs_.At("ro.dbf").read_only);
  EXPECT_TRUE(fs_.writes().empty());
}

TEST_F(CheckTableTest, MissingAndUnopenable) {
  fs_.AddDirectory("dir.dbf");
  fs_.AddSpecial("fifo.dbf");
  fs_.AddFile("locked.dbf", testing::GoodTable(1));
  Check("gone.dbf", {});
  Check("dir.dbf", {});
  Check("fifo.dbf", {});
  // Armed after the first three checks, so the failing open belongs to locked.dbf.
  fs_.FailCall(Op::kOpen, 1);
  Check("locked.dbf", {});
  EXPECT_EQ(sink_.lines,
            (std::vector<std::string>{
                "gone.dbf     Not Found!", "dir.dbf      Not Found!",
                "fifo.dbf     - Open ERROR", "locked.dbf   - Open ERROR"}));
  // The FIFO and the directory were never opened; the missing name and the
  // locked table were tried (the locked one for writing, then reading).
  EXPECT_EQ(fs_.opened(), (std::vector<std::string>{"gone.dbf", "locked.dbf",
                                                    "locked.dbf"}));
}

// A special file is never opened, and its read-only attribute is never cleared, even in a repair.
TEST_F(CheckTableTest, ReadOnlyFifoIsLeftAsItIsEvenInRepairMode) {
  fs_.AddSpecial("pipe.dbf");
  fs_.At("pipe.dbf").read_only = true;
  Check("pipe.dbf", {});
  EXPECT_EQ(OnlyLine(), "pipe.dbf     R/O - Open ERROR");
  EXPECT_TRUE(fs_.At("pipe.dbf").read_only);
  EXPECT_EQ(fs_.calls(Op::kClearReadOnly), 0);
  EXPECT_TRUE(fs_.opened().empty());
}

TEST_F(CheckTableTest, InvalidVersionStopsTheChecksAndWritesNothing) {
  fs_.AddFile(
      "bad.dbf",
      MakeTable({.version = 0x8B, .count = 9, .flags = 1, .size = 500}));
  // A zero-byte table reads its missing first byte as 0 and is rejected as invalid.
  fs_.AddFile("empty.dbf", {});
  Check("bad.dbf", {});
  Check("empty.dbf", {});
  EXPECT_EQ(sink_.lines, (std::vector<std::string>{
                             "bad.dbf      INVALID .DBF - 8B first byte",
                             "empty.dbf    INVALID .DBF - 0 first byte"}));
  EXPECT_TRUE(fs_.writes().empty());
  EXPECT_TRUE(question_.asked.empty());
}

TEST_F(CheckTableTest, ShortFilesReadMissingHeaderBytesAsZero) {
  // 10 bytes: record length unread (0), so no count check; flags 0, no index.
  auto ten = MakeTable({.count = 77, .size = 10, .end_marker = false});
  fs_.AddFile("ten.dbf", ten);
  // 20 bytes with an index: the flag differs but the file does not hold
  // offset 28, so the repair is refused rather than growing the file.
  fs_.AddFile("twenty.dbf", MakeTable({.header_length = 0,
                                       .record_length = 1,
                                       .size = 20,
                                       .end_marker = false}));
  Check("ten.dbf", {});
  // Yes to re-linking twenty.dbf. The count at offsets 4 to 7 fits inside 20 bytes and is written
  // as 20, while the flag at offset 28 does not fit.
  question_.replies = {Answer::kYes};
  Check("twenty.dbf", {.cdx = true});
  EXPECT_EQ(sink_.lines,
            (std::vector<std::string>{
                "twenty.dbf   Recs is 0, s/b 20 RE-LINKED - CDXFlag 0 s/b 1"
                " - Write ERROR"}));
  EXPECT_EQ(fs_.At("twenty.dbf").bytes.size(), 20u);
  EXPECT_EQ(CountAt(fs_.At("twenty.dbf").bytes), 20);
  EXPECT_EQ(fs_.At("ten.dbf").bytes, ten);
}

// The header claims 300 bytes in a 100-byte file, so (100 - 300) / 10 comes out at -20. A negative
// count is only reported.
TEST_F(CheckTableTest, NegativeCountIsReportedNeverWritten) {
  fs_.AddFile("neg.dbf", MakeTable({.count = 0,
                                    .header_length = 300,
                                    .record_length = 10,
                                    .size = 100}));
  Check("neg.dbf", {});
  EXPECT_EQ(OnlyLine(), "neg.dbf      Recs is 0, s/b -20");
  EXPECT_TRUE(fs_.writes().empty());
}

// Every previous answer, with and without an index, for a flag that differs
// and for one that does not.
struct FlagCase {
  const char* name;
  // The answer given for the table before this one.
  Answer previous;
  bool index;
  std::uint8_t flags;
  // Scripted replies are consumed only if the question is asked.
  std::deque<Answer> replies;  // what the box answers, if asked
  // Whether the re-link question must be asked exactly once.
  bool asks;
  Answer returned;
  const char* segment;  // "" when none
  // Flag byte 28 after a repair. A report leaves it at `flags`.
  std::uint8_t flags_after;
};

std::vector<FlagCase> FlagCases() {
  // Short names keep each case on one line.
  const Answer Y = Answer::kYes, N = Answer::kNo, C = Answer::kCancel,
               NA = Answer::kNoToAll, YA = Answer::kYesToAll;
  const char* kRelink = " RE-LINKED - CDXFlag 0 s/b 1";
  const char* kUnlink = " UNLINKED - CDXFlag 1 s/b 0";
  // Only a table that has an index but flag 0 can ask, and only when the previous answer is not
  // YesToAll or NoToAll. Yes and YesToAll re-link; other replies leave the flag.
  return {
      {"prev_yes_reply_yes", Y, true, 0, {Y}, true, Y, kRelink, 1},
      {"prev_yes_reply_no", Y, true, 0, {N}, true, N, "", 0},
      {"prev_yes_reply_cancel", Y, true, 0, {C}, true, C, "", 0},
      {"prev_yes_reply_no_to_all", Y, true, 0, {NA}, true, NA, "", 0},
      {"prev_yes_reply_yes_to_all", Y, true, 0, {YA}, true, YA, kRelink, 1},
      {"prev_no_asks_again", N, true, 0, {Y}, true, Y, kRelink, 1},
      {"prev_cancel_asks_again", C, true, 0, {N}, true, N, "", 0},
      {"prev_yes_to_all_links_silently",
       YA,
       true,
       0,
       {},
       false,
       YA,
       kRelink,
       1},
      {"prev_no_to_all_leaves_alone", NA, true, 0, {}, false, NA, "", 0},
      // Unlinking never asks and keeps the previous answer, whatever it is.
      {"unlink_prev_yes", Y, false, 1, {}, false, Y, kUnlink, 0},
      {"unlink_prev_no", N, false, 1, {}, false, N, kUnlink, 0},
      {"unlink_prev_cancel", C, false, 1, {}, false, C, kUnlink, 0},
      {"unlink_prev_no_to_all", NA, false, 1, {}, false, NA, kUnlink, 0},
      {"unlink_prev_yes_to_all", YA, false, 1, {}, false, YA, kUnlink, 0},
      // Nothing differs: no question, the answer passes through.
      {"linked_prev_no", N, true, 1, {}, false, N, "", 1},
      {"unlinked_prev_cancel", C, false, 0, {}, false, C, "", 0},
  };
}

class FlagDecisionTest : public CheckTableTest,
                         public ::testing::WithParamInterface<FlagCase> {};

TEST_P(FlagDecisionTest, DecidesAndWrites) {
  const FlagCase& c = GetParam();
  // Both modes expect the same question, returned answer and line, even in a report. Only byte 28
  // differs.
  for (bool report_only : {false, true}) {
    SCOPED_TRACE(report_only ? "report only" : "repair");
    FakeFileSystem fs;
    RecordingSink sink;
    ScriptedQuestion question(c.replies);
    fs.AddFile("d/t.dbf", testing::GoodTable(3, c.flags));
    const Answer returned =
        CheckTable({fs, sink, question}, P("d/t.dbf"), {.cdx = c.index},
                   c.previous, report_only);
    EXPECT_EQ(returned, c.returned);
    EXPECT_EQ(question.asked.size(), c.asks ? 1u : 0u);
    if (c.asks) {
      EXPECT_EQ(question.asked[0],
                "File T.DBF has index T.CDX that is not 'linked' in the .DBF"
                "\r\nShould I 're-link' them?");
    }
    const std::string expected_line =
        *c.segment ? std::string("t.dbf       ") + c.segment : "";
    EXPECT_EQ(sink.lines.empty() ? "" : sink.lines[0], expected_line);
    // Offset 28 is the flag byte that re-linking and unlinking change.
    EXPECT_EQ(fs.At("d/t.dbf").bytes[28],
              report_only ? c.flags : c.flags_after);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FlagDecisionTest,
                         ::testing::ValuesIn(FlagCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(CheckTableTest, CancelStillWritesTheCountAndTheLine) {
  // 116 bytes give (116 - 65 - 1) / 10 = 5 records. Cancel declines the re-link but does not stop
  // the count repair.
  fs_.AddFile("c.dbf", MakeTable({.count = 1, .size = 65 + 50 + 1}));
  question_.replies = {Answer::kCancel};
  EXPECT_EQ(Check("c.dbf", {.cdx = true}), Answer::kCancel);
  EXPECT_EQ(OnlyLine(), "c.dbf        Recs is 1, s/b 5");
  EXPECT_EQ(CountAt(fs_.At("c.dbf").bytes), 5);
  EXPECT_EQ(fs_.At("c.dbf").bytes[28], 0);
}

// Only bit 0 is toggled, so bit 0x02 survives: 2 becomes 3 on re-link, and 3 becomes 2 on unlink.
TEST_F(CheckTableTest, MemoBitSurvivesRelinkAndUnlink) {
  fs_.AddFile("memo.dbf", testing::GoodTable(1, 0x02));
  fs_.AddFile("both.dbf", testing::GoodTable(1, 0x03));
  question_.replies = {Answer::kYes};
  Check("memo.dbf", {.cdx = true});
  Check("both.dbf", {});
  EXPECT_EQ(sink_.lines, (std::vector<std::string>{
                             "memo.dbf     RE-LINKED - CDXFlag 2 s/b 3",
                             "both.dbf     UNLINKED - CDXFlag 3 s/b 2"}));
  EXPECT_EQ(fs_.At("memo.dbf").bytes[28], 0x03);
  EXPECT_EQ(fs_.At("both.dbf").bytes[28], 0x02);
}

TEST_F(CheckTableTest, MdxIndexKeepsTheBit) {
  fs_.AddFile("iv.dbf", testing::GoodTable(1, 0x01));
  // With only an .mdx index, flag 1 counts as linked, so nothing is reported or written.
  Check("iv.dbf", {.cdx = false, .mdx = true});
  EXPECT_TRUE(sink_.lines.empty());
  EXPECT_TRUE(fs_.writes().empty());
}

// Write faults: the line says so, once, at its end, and the findings tell
// which field really changed.
struct WriteFault {
  const char* name;
  std::function<void(FakeFileSystem&)> arm;
  bool count_written;
  bool flags_written;
};

// The count is written before the flag, and a failed first write does not stop the second.
// short_writes and an unknown size leave neither field written.
const WriteFault kWriteFaults[] = {
    {"first_write_fails",
     [](FakeFileSystem& fs) { fs.FailCall(Op::kWrite, 1); }, false, true},
    {"second_write_fails",
     [](FakeFileSystem& fs) { fs.FailCall(Op::kWrite, 2); }, true, false},
    {"short_writes", [](FakeFileSystem& fs) { fs.set_short_writes(true); },
     false, false},
    // The size asked again just before the writes.
    {"size_unknown", [](FakeFileSystem& fs) { fs.FailCall(Op::kSize, 1); },
     false, false},
};

class WriteFaultTest : public ::testing::TestWithParam<WriteFault> {};

TEST_P(WriteFaultTest, ReportsWriteError) {
  const WriteFault& c = GetParam();
  FakeFileSystem fs;
  RecordingSink sink;
  ScriptedQuestion question;
  // 96 bytes give (96 - 65 - 1) / 10 = 3 records, and flag 1 without an index must be unlinked, so
  // two writes are due.
  fs.AddFile("w.dbf", MakeTable({.count = 1, .flags = 1, .size = 96}));
  c.arm(fs);
  CheckTable({fs, sink, question}, "w.dbf", {}, Answer::kYes, false);
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0],
            "w.dbf        Recs is 1, s/b 3 UNLINKED - CDXFlag 1 s/b 0"
            " - Write ERROR");
  EXPECT_EQ(sink.findings[0].count_written, c.count_written);
  EXPECT_EQ(sink.findings[0].flags_written, c.flags_written);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteFaultTest,
                         ::testing::ValuesIn(kWriteFaults),
                         [](const auto& info) { return info.param.name; });

TEST_F(CheckTableTest, TableGrownBeforeTheWriteIsLeftAlone) {
  auto bytes = MakeTable({.count = 1, .size = 96});
  fs_.AddFile("grow.dbf", bytes);
  // Another program appends a record just before our write.
  fs_.on_size = [&](const std::string& path) {
    fs_.At(path).bytes.insert(fs_.At(path).bytes.end() - 1, 10, 'x');
  };
  Check("grow.dbf", {});
  EXPECT_EQ(OnlyLine(), "grow.dbf     Recs is 1, s/b 3 - Size CHANGED");
  EXPECT_TRUE(fs_.writes().empty());
  EXPECT_EQ(CountAt(fs_.At("grow.dbf").bytes), 1);
}

TEST_F(CheckTableTest, ReadFailureWritesNothing) {
  fs_.AddFile("r.dbf", MakeTable({.count = 1, .flags = 1, .size = 96}));
  // Read number 2 is made to fail. No write follows, and the line carries only the error.
  fs_.FailCall(Op::kRead, 2);  // the header read
  Check("r.dbf", {});
  EXPECT_EQ(OnlyLine(), "r.dbf        - Read ERROR");
  EXPECT_TRUE(fs_.writes().empty());
}

TEST_F(CheckTableTest, StatFailureIsAnOpenErrorNotNotFound) {
  fs_.AddFile("s.dbf", testing::GoodTable(1));
  // A stat that fails on an open table is reported as Open ERROR, not Not Found.
  fs_.FailCall(Op::kFileStat, 1);  // of the table opened
  Check("s.dbf", {});
  EXPECT_EQ(OnlyLine(), "s.dbf        - Open ERROR");
}

TEST_F(CheckTableTest, ReadsOnlyTheLastByteAndTheHeader) {
  // 900 records of 100 bytes still take exactly two reads and a single open, so the work does not
  // grow with the table's size.
  fs_.AddFile("big.dbf", MakeTable({.count = 900, .record_length = 100}));
  Check("big.dbf", {});
  EXPECT_EQ(fs_.calls(Op::kRead), 2);
  EXPECT_EQ(fs_.opened(), (std::vector<std::string>{"big.dbf"}));
}

}  // namespace
}  // namespace vorlund
