#include "scan/scan_run.h"

#include <gtest/gtest.h>

#include <set>

#include "scan/path.h"
#include "support/fake_file_system.h"
#include "support/recorders.h"
#include "support/table_bytes.h"

namespace vorlund {
namespace {

using testing::FakeFileSystem;
using testing::GoodTable;
using Lines = std::vector<std::string>;

// Paths in expectations use '/'; P() gives the platform's separator.
std::string P(std::string path) {
  for (char& c : path) {
    if (c == '/') c = kSeparator;
  }
  return path;
}

class ScanRunTest : public ::testing::Test {
 protected:
  ScanSummary Run(std::string directory, bool recursive,
                  bool report_only = true) {
    ScanInputs inputs;
    inputs.directory = std::move(directory);
    inputs.recursive = recursive;
    inputs.report_only = report_only;
    return RunScan(inputs, {fs_, sink_, question_, pump_});
  }
  // A read-only table: a line and nothing to ask.
  void AddFlagged(const std::string& path) {
    fs_.AddFile(path, GoodTable(1), /*read_only=*/true);
  }

  FakeFileSystem fs_;
  testing::RecordingSink sink_;
  testing::ScriptedQuestion question_;
  testing::CountingPump pump_;
};

TEST_F(ScanRunTest, NoHeadersWithoutRecursionEvenWhenEmpty) {
  fs_.AddDirectory("D");
  const ScanSummary summary = Run("D", false);
  EXPECT_EQ(sink_.lines, Lines{"Checked 0 files..."});
  EXPECT_EQ(summary.checked, 0);
  EXPECT_EQ(sink_.selected, 0);
  EXPECT_TRUE(sink_.focused);
  EXPECT_EQ(sink_.clears, 1);
}

TEST_F(ScanRunTest, MissingDirectoryGivesOnlyTheClosingLine) {
  Run("nowhere", true);
  EXPECT_EQ(sink_.lines, Lines{"Checked 0 files..."});
}

TEST_F(ScanRunTest, OneHeaderPairForTablesOnlyInTheStartDirectory) {
  AddFlagged("D/a.dbf");
  fs_.AddFile("D/b.dbf", GoodTable(2));  // checked, no line
  AddFlagged("D/c.dbf");
  Run("D", true);
  EXPECT_EQ(sink_.lines,
            (Lines{"============", "Directory: " + P("D/"), "a.dbf        R/O",
                   "c.dbf        R/O", "Checked 3 files..."}));
}

TEST_F(ScanRunTest, WholePathSortRepeatsTheHeaderPair) {
  AddFlagged("D/z.dbf");
  AddFlagged("D/SUB/a.dbf");
  AddFlagged("D/b.dbf");
  Run(P("D/"), true);
  EXPECT_EQ(sink_.lines,
            (Lines{"============", "Directory: " + P("D/"), "b.dbf        R/O",
                   "============", "Directory: " + P("D/SUB/"),
                   "a.dbf        R/O", "============", "Directory: " + P("D/"),
                   "z.dbf        R/O", "Checked 3 files..."}));
  // The closing line is selected, nothing else.
  EXPECT_EQ(sink_.selected, static_cast<int>(sink_.lines.size()) - 1);
}

// The directory part is compared byte for byte: on a file system that
// keeps letter case, D/sub and D/SUB are two directories, and the sort
// (which ignores case) interleaves their tables.
TEST_F(ScanRunTest, HeaderComparisonKeepsLetterCase) {
  AddFlagged("D/sub/a.dbf");
  AddFlagged("D/SUB/b.dbf");
  AddFlagged("D/sub/c.dbf");
  Run("D", true);
  EXPECT_EQ(
      sink_.lines,
      (Lines{"============", "Directory: " + P("D/sub/"), "a.dbf        R/O",
             "============", "Directory: " + P("D/SUB/"), "b.dbf        R/O",
             "============", "Directory: " + P("D/sub/"), "c.dbf        R/O",
             "Checked 3 files..."}));
}

// The "Directory: " line and each table line are selected as they come,
// "============" never is, and the selection is cleared after every table,
// with or without a line; the closing line stays selected.
TEST_F(ScanRunTest, SelectionFollowsTheLinesAndIsClearedAfterEachTable) {
  AddFlagged("D/a.dbf");
  fs_.AddFile("D/b.dbf", GoodTable(2));  // no line
  AddFlagged("D/c.dbf");
  Run("D", true);
  ASSERT_EQ(sink_.lines,
            (Lines{"============", "Directory: " + P("D/"), "a.dbf        R/O",
                   "c.dbf        R/O", "Checked 3 files..."}));
  EXPECT_EQ(sink_.selections,
            (std::vector<int>{1, 2, -1, /*b.dbf*/ -1, 3, -1, 4}));
}

// Cancel ends the run at once: the cancelled table's line stays selected
// until the closing line takes the selection, and the pump that would have
// turned after the 7th table does not.
TEST_F(ScanRunTest, CancelEndsTheRunWithoutTheTablesLastSteps) {
  for (int i = 1; i <= 7; ++i) {
    const std::string name = "D/t" + std::to_string(i);
    fs_.AddFile(name + ".dbf", GoodTable(1));
    fs_.AddFile(name + ".cdx", {});
  }
  // The 7th also has a wrong count, so that it has a line of its own.
  fs_.AddFile("D/t7.dbf", testing::MakeTable({.count = 9, .size = 96}));
  question_.replies = {Answer::kNo, Answer::kNo, Answer::kNo,    Answer::kNo,
                       Answer::kNo, Answer::kNo, Answer::kCancel};
  const ScanSummary summary = Run("D", false);
  EXPECT_TRUE(summary.cancelled);
  ASSERT_EQ(sink_.lines,
            (Lines{"t7.dbf       Recs is 9, s/b 3", "Checked 7 files..."}));
  EXPECT_EQ(sink_.selections, (std::vector<int>{-1, -1, -1, -1, -1, -1, 0, 1}));
  // Only the collection's turn, after the 7th table found.
  ASSERT_EQ(pump_.calls.size(), 1u);
  EXPECT_EQ(pump_.calls[0].checked, 0);
}

TEST_F(ScanRunTest, WithoutRecursionSubdirectoriesAreNotSearched) {
  AddFlagged("D/a.dbf");
  AddFlagged("D/SUB/b.dbf");
  Run("D", false);
  EXPECT_EQ(sink_.lines, (Lines{"a.dbf        R/O", "Checked 1 files..."}));
  for (const std::string& listed : fs_.listed()) EXPECT_NE(listed, "D/SUB");
}

TEST_F(ScanRunTest, EmptyDirectoryTextIsTheWorkingDirectory) {
  AddFlagged("a.dbf");
  AddFlagged("SUB/u.dbf");
  Run("", true);
  EXPECT_EQ(sink_.lines,
            (Lines{"============", "Directory: ", "a.dbf        R/O",
                   "============", "Directory: " + P("SUB/"),
                   "u.dbf        R/O", "Checked 2 files..."}));
  // Paths stay relative.
  EXPECT_EQ(sink_.findings[1].path, P("SUB/u.dbf"));
}

TEST_F(ScanRunTest, CancelAtTheFifthTableStopsTheRun) {
  for (int i = 1; i <= 8; ++i) {
    const std::string name = "D/t" + std::to_string(i);
    fs_.AddFile(name + ".dbf", GoodTable(1));
    fs_.AddFile(name + ".cdx", {});
  }
  question_.replies = {Answer::kYes, Answer::kNo, Answer::kYes, Answer::kNo,
                       Answer::kCancel};
  const ScanSummary summary = Run("D", false, /*report_only=*/false);
  EXPECT_TRUE(summary.cancelled);
  EXPECT_EQ(sink_.lines, (Lines{"t1.dbf       RE-LINKED - CDXFlag 0 s/b 1",
                                "t3.dbf       RE-LINKED - CDXFlag 0 s/b 1",
                                "Checked 5 files..."}));
  EXPECT_EQ(question_.asked.size(), 5u);
  for (int i = 6; i <= 8; ++i) {
    EXPECT_EQ(fs_.At("D/t" + std::to_string(i) + ".dbf").bytes[28], 0) << i;
  }
  EXPECT_EQ(fs_.opened().size(), 5u);
}

TEST_F(ScanRunTest, AnswerCarriesAcrossTables) {
  for (const char* t : {"a", "b", "c", "d"}) {
    fs_.AddFile(std::string("D/") + t + ".dbf", GoodTable(1));
    fs_.AddFile(std::string("D/") + t + ".CDX", {});  // any letter case
  }
  // b: Yes to All links c and d without asking.
  question_.replies = {Answer::kNo, Answer::kYesToAll};
  Run("D", false, /*report_only=*/false);
  EXPECT_EQ(question_.asked.size(), 2u);
  EXPECT_EQ(sink_.lines, (Lines{"b.dbf        RE-LINKED - CDXFlag 0 s/b 1",
                                "c.dbf        RE-LINKED - CDXFlag 0 s/b 1",
                                "d.dbf        RE-LINKED - CDXFlag 0 s/b 1",
                                "Checked 4 files..."}));
}

TEST_F(ScanRunTest, NoToAllLeavesLaterTablesAloneWithoutAsking) {
  for (const char* t : {"a", "b", "c"}) {
    fs_.AddFile(std::string("D/") + t + ".dbf", GoodTable(1));
    fs_.AddFile(std::string("D/") + t + ".cdx", {});
  }
  question_.replies = {Answer::kNoToAll};
  Run("D", false, /*report_only=*/false);
  EXPECT_EQ(question_.asked.size(), 1u);
  EXPECT_EQ(sink_.lines, Lines{"Checked 3 files..."});
  EXPECT_TRUE(fs_.writes().empty());
}

TEST_F(ScanRunTest, IndexFoundIgnoringCaseButNotADirectory) {
  fs_.AddFile("D/UPPER.DBF", GoodTable(1, 1));
  fs_.AddFile("D/upper.cdx", {});
  fs_.AddFile("D/mixed.dbf", GoodTable(1, 1));
  fs_.AddFile("D/Mixed.Cdx", {});
  fs_.AddFile("D/dir.dbf", GoodTable(1, 1));
  fs_.AddDirectory("D/dir.cdx");
  Run("D", false, /*report_only=*/false);
  EXPECT_EQ(sink_.lines, (Lines{"dir.dbf      UNLINKED - CDXFlag 1 s/b 0",
                                "Checked 3 files..."}));
  // Index files are looked up, never opened.
  for (const std::string& opened : fs_.opened()) {
    EXPECT_FALSE(opened.ends_with(".cdx") || opened.ends_with(".Cdx"))
        << opened;
  }
}

TEST_F(ScanRunTest, PumpRunsEverySevenEntriesAndTables) {
  for (int i = 0; i < 20; ++i)
    fs_.AddFile("D/t" + std::to_string(i) + ".dbf", GoodTable(1));
  Run("D", false);
  // Collection: 20 tables -> after the 7th and 14th; checking: the same.
  ASSERT_EQ(pump_.calls.size(), 4u);
  EXPECT_EQ(pump_.calls[0].collected, 7u);
  EXPECT_EQ(pump_.calls[1].collected, 14u);
  EXPECT_EQ(pump_.calls[2].checked, 7);
  EXPECT_EQ(pump_.calls[3].checked, 14);
  EXPECT_EQ(pump_.calls[3].collected, 20u);
}

TEST_F(ScanRunTest, StopRequestStopsBeforeTheNextTable) {
  for (int i = 0; i < 20; ++i)
    AddFlagged("D/t" + std::to_string(i + 10) + ".dbf");
  pump_.on_pump = [this] {
    if (pump_.calls.back().checked == 7) pump_.stop = true;
  };
  const ScanSummary summary = Run("D", false, /*report_only=*/false);
  EXPECT_TRUE(summary.stopped);
  EXPECT_EQ(summary.checked, 7);
  // No table after the 7th was even opened.
  const std::set<std::string> opened(fs_.opened().begin(), fs_.opened().end());
  EXPECT_EQ(opened.size(), 7u);
  EXPECT_EQ(sink_.lines.back(), "Checked 7 files...");
}

TEST_F(ScanRunTest, VanishedTableIsReportedAndTheRunGoesOn) {
  AddFlagged("D/a.dbf");
  AddFlagged("D/b.dbf");
  AddFlagged("D/c.dbf");
  // b disappears between collection and its check.
  fs_.on_open = [this](const std::string& path) {
    if (path.ends_with("a.dbf")) fs_.Remove(P("D/b.dbf"));
  };
  Run("D", false);
  EXPECT_EQ(sink_.lines, (Lines{"a.dbf        R/O", "b.dbf        Not Found!",
                                "c.dbf        R/O", "Checked 3 files..."}));
}

}  // namespace
}  // namespace vorlund
