// The walk's rules over the fake file system, whose links stand for
// symbolic links on POSIX and for junctions and directory symbolic links on
// Windows: which entries are tables, which directories are entered, and
// which links a repair may go through.

#include "scan/walk_rules.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "scan/scan_run.h"
#include "support/fake_file_system.h"
#include "support/platform_path.h"
#include "support/recorders.h"
#include "support/table_bytes.h"

namespace vorlund {
namespace {

using testing::FakeFileSystem;
using testing::GoodTable;
using testing::MakeTable;
using testing::P;
using Lines = std::vector<std::string>;

// A table whose stored count (1) is wrong: 4 records.
std::vector<std::uint8_t> WrongCount() {
  return MakeTable({.count = 1, .size = 65 + 40 + 1});
}

class WalkTest : public ::testing::Test {
 protected:
  ScanSummary Run(const std::string& directory, bool follow,
                  bool report_only = true) {
    sink_ = {};
    ScanInputs inputs;
    inputs.directory = P(directory);
    inputs.recursive = true;
    inputs.follow_links = follow;
    inputs.report_only = report_only;
    inputs.first_answer = Answer::kNoToAll;
    return RunScan(inputs, {fs_, sink_, question_, pump_});
  }
  // Whether any directory at or below `path` was listed.
  bool ListedBelow(const std::string& path) const {
    return std::any_of(fs_.listed().begin(), fs_.listed().end(),
                       [&](const std::string& listed) {
                         return listed == path ||
                                listed.starts_with(path + "/");
                       });
  }
  // A tree with every kind of link: D holds a table, a subdirectory, links
  // to a directory outside it (one named like a table), a link back to
  // itself, a link to a table outside it and a link to nothing.
  void MakeLinkedTree() {
    fs_.AddFile("D/a.dbf", GoodTable(1), /*read_only=*/true);
    fs_.AddFile("D/sub/b.dbf", GoodTable(1), true);
    fs_.AddFile("E/far.dbf", GoodTable(1), true);
    fs_.AddLink("D/far", "E");
    fs_.AddLink("D/dl.dbf", "E");
    fs_.AddLink("D/sub/up", "D");
    fs_.AddLink("D/t.dbf", "E/far.dbf");
    fs_.AddLink("D/gone.dbf", "D/nowhere");
  }

  FakeFileSystem fs_;
  testing::RecordingSink sink_;
  testing::ScriptedQuestion question_;
  testing::CountingPump pump_;
};

TEST_F(WalkTest, DirectoryLinksAreNotEnteredByDefault) {
  MakeLinkedTree();
  const ScanSummary summary = Run("D", /*follow=*/false);
  // The link to a table is checked; the link to nothing is a table that is
  // not there; the directory link named like a table is neither.
  EXPECT_EQ(sink_.lines,
            (Lines{"============", "Directory: " + P("D/"), "a.dbf        R/O",
                   "gone.dbf     Not Found!",
                   "============", "Directory: " + P("D/sub/"),
                   "b.dbf        R/O", "============", "Directory: " + P("D/"),
                   "t.dbf        R/O", "Checked 4 files..."}));
  EXPECT_EQ(summary.checked, 4);
  EXPECT_FALSE(ListedBelow("D/far"));
  EXPECT_FALSE(ListedBelow("D/dl.dbf"));
  EXPECT_FALSE(ListedBelow("D/sub/up"));
  EXPECT_FALSE(ListedBelow("E"));
}

TEST_F(WalkTest, FollowingEntersEachDirectoryOnceByItsFirstPath) {
  MakeLinkedTree();
  const ScanSummary summary = Run("D", /*follow=*/true);
  // D/dl.dbf and D/far both lead to E, which is entered once, by the path
  // that sorts first; D/sub/up leads back to D, entered already.
  EXPECT_EQ(
      sink_.lines,
      (Lines{"============", "Directory: " + P("D/"), "a.dbf        R/O",
             "============", "Directory: " + P("D/dl.dbf/"), "far.dbf      R/O",
             "============", "Directory: " + P("D/"), "gone.dbf     Not Found!",
             "============", "Directory: " + P("D/sub/"), "b.dbf        R/O",
             "============", "Directory: " + P("D/"), "t.dbf        R/O",
             "Checked 5 files..."}));
  EXPECT_EQ(summary.checked, 5);
  EXPECT_EQ(std::count(fs_.listed().begin(), fs_.listed().end(), "E"), 1);
  EXPECT_EQ(std::count(fs_.listed().begin(), fs_.listed().end(), "D"), 1);
}

// Each directory holding two links to the next one: without the rule above
// the paths would double at every level.
TEST_F(WalkTest, FollowingALinkGraphChecksEachTableOnce) {
  constexpr int kLevels = 20;
  for (int level = 0; level < kLevels; ++level) {
    const std::string here = "G/" + std::to_string(level);
    const std::string next = "G/" + std::to_string(level + 1);
    fs_.AddFile(here + "/t.dbf", GoodTable(1), /*read_only=*/true);
    fs_.AddLink(here + "/a", next);
    fs_.AddLink(here + "/b", next);
  }
  fs_.AddDirectory("G/" + std::to_string(kLevels));
  const ScanSummary summary = Run("G/0", /*follow=*/true);
  EXPECT_EQ(summary.checked, kLevels);
  // Level n is named by the path of n links "a": the first in order.
  std::string deepest = "G/0/";
  for (int level = 1; level < kLevels; ++level) deepest += "a/";
  EXPECT_NE(std::find(sink_.lines.begin(), sink_.lines.end(),
                      "Directory: " + P(deepest)),
            sink_.lines.end());
  EXPECT_LE(fs_.listed().size(), static_cast<std::size_t>(kLevels + 1));
}

TEST_F(WalkTest, TheGivenDirectoryIsEnteredEvenWhenItIsALink) {
  fs_.AddFile("E/x.dbf", GoodTable(1), true);
  fs_.AddFile("E/sub/y.dbf", GoodTable(1), true);
  fs_.AddLink("L", "E");
  for (const char* given : {"L", "L/"}) {
    SCOPED_TRACE(given);
    Run(given, /*follow=*/false);
    EXPECT_EQ(sink_.lines, (Lines{"============", "Directory: " + P("L/sub/"),
                                  "y.dbf        R/O",
                                  "============", "Directory: " + P("L/"),
                                  "x.dbf        R/O", "Checked 2 files..."}));
  }
}

// A repair as a privileged user in a tree where others may plant links: a
// table reached through a link that belongs neither to the running user nor
// to the owner of what it leads to is not changed at all.
TEST_F(WalkTest, RepairDoesNotGoThroughAnUntrustedLink) {
  const auto victim_before = WrongCount();
  fs_.AddFile("E/victim.dbf", victim_before, /*read_only=*/true);
  fs_.AddFile("E/ok.dbf", WrongCount(), true);
  fs_.AddLink("D/evil.dbf", "E/victim.dbf", /*trusted=*/false);
  fs_.AddLink("D/mine.dbf", "E/ok.dbf", /*trusted=*/true);

  // Report mode is not concerned.
  Run("D", false, /*report_only=*/true);
  EXPECT_EQ(sink_.lines,
            (Lines{"============", "Directory: " + P("D/"),
                   "evil.dbf     R/O Recs is 1, s/b 4",
                   "mine.dbf     R/O Recs is 1, s/b 4", "Checked 2 files..."}));
  ASSERT_EQ(sink_.findings.size(), 2u);
  EXPECT_EQ(sink_.findings[0].untrusted_link, "");  // nothing was refused

  const std::size_t opened_in_report = fs_.opened().size();
  Run("D", false, /*report_only=*/false);
  EXPECT_EQ(sink_.lines,
            (Lines{"============", "Directory: " + P("D/"),
                   "evil.dbf     R/O - Open ERROR",
                   "mine.dbf     R/O Recs is 1, s/b 4", "Checked 2 files..."}));
  ASSERT_EQ(sink_.findings.size(), 2u);
  EXPECT_EQ(sink_.findings[0].untrusted_link, P("D/evil.dbf"));
  EXPECT_TRUE(sink_.findings[1].untrusted_link.empty());
  // The victim keeps its attribute and its bytes; the trusted link's table
  // is repaired through it.
  EXPECT_TRUE(fs_.At("E/victim.dbf").read_only);
  EXPECT_EQ(fs_.At("E/victim.dbf").bytes, victim_before);
  EXPECT_FALSE(fs_.At("E/ok.dbf").read_only);
  EXPECT_EQ(testing::CountAt(fs_.At("E/ok.dbf").bytes), 4);
  // The planted link is not even opened in a repair.
  const std::vector<std::string> opened(fs_.opened().begin() + opened_in_report,
                                        fs_.opened().end());
  EXPECT_FALSE(opened.empty());
  EXPECT_EQ(std::count(opened.begin(), opened.end(), "D/evil.dbf"), 0);
}

// With links followed, every directory link on the way counts too, judged
// when the table is reached.
TEST_F(WalkTest, FollowedRepairChecksEachDirectoryLinkOnTheWay) {
  fs_.AddFile("E/x.dbf", WrongCount());
  fs_.AddFile("F/y.dbf", WrongCount());
  fs_.AddFile("F/z.dbf", WrongCount());
  fs_.AddFile("G/y.dbf", WrongCount());
  fs_.AddFile("G/z.dbf", WrongCount());
  fs_.AddLink("D/shared", "E", /*trusted=*/false);
  fs_.AddLink("D/fine", "F", /*trusted=*/true);
  // Trusted so far; replaced by an untrusted link once the walk is over.
  fs_.AddLink("D/later", "G", /*trusted=*/true);
  fs_.on_open = [this](const std::string&) {
    fs_.At("D/later").link_trusted = false;
  };

  Run("D", /*follow=*/true, /*report_only=*/false);
  EXPECT_EQ(
      sink_.lines,
      (Lines{"============", "Directory: " + P("D/fine/"),
             "y.dbf        Recs is 1, s/b 4", "z.dbf        Recs is 1, s/b 4",
             "============", "Directory: " + P("D/later/"),
             "y.dbf        - Open ERROR", "z.dbf        - Open ERROR",
             "============", "Directory: " + P("D/shared/"),
             "x.dbf        - Open ERROR", "Checked 5 files..."}));
  EXPECT_EQ(sink_.findings[2].untrusted_link, P("D/later"));
  EXPECT_EQ(sink_.findings[4].untrusted_link, P("D/shared"));
  EXPECT_EQ(testing::CountAt(fs_.At("E/x.dbf").bytes), 1);
  // The two repairs through D/fine, nothing else.
  EXPECT_EQ(fs_.writes().size(), 2u);
}

// A file server that gives every file the number 0: identities tell
// nothing there, so they neither merge directories nor refuse one opened
// again; every directory is walked and every table checked.
TEST_F(WalkTest, FileNumbersThatTellNothingMergeNothing) {
  fs_.set_no_file_numbers(true);
  for (const char* table : {"D/a.dbf", "D/s1/b.dbf", "D/s1/s2/c.dbf",
                            "D/s3/d.dbf"}) {
    fs_.AddFile(table, WrongCount());
  }
  const ScanSummary summary = Run("D", /*follow=*/false, /*report_only=*/false);
  EXPECT_EQ(summary.checked, 4);
  for (const char* table : {"D/a.dbf", "D/s1/b.dbf", "D/s1/s2/c.dbf",
                            "D/s3/d.dbf"}) {
    EXPECT_EQ(testing::CountAt(fs_.At(table).bytes), 4) << table;
  }
}

// Only the links on the way to a table count, and the message names the one
// that is not trusted, not the first of the way.
TEST_F(WalkTest, FollowedRepairNamesTheUntrustedLinkOnTheWay) {
  fs_.AddFile("E/good.dbf", WrongCount());
  fs_.AddFile("H/t.dbf", WrongCount());
  fs_.AddLink("D/ok", "E", /*trusted=*/true);
  fs_.AddLink("E/bad", "H", /*trusted=*/false);
  Run("D", /*follow=*/true, /*report_only=*/false);
  EXPECT_EQ(sink_.lines,
            (Lines{"============", "Directory: " + P("D/ok/bad/"),
                   "t.dbf        - Open ERROR", "============",
                   "Directory: " + P("D/ok/"),
                   "good.dbf     Recs is 1, s/b 4", "Checked 2 files..."}));
  ASSERT_EQ(sink_.findings.size(), 2u);
  EXPECT_EQ(sink_.findings[0].untrusted_link, P("D/ok/bad"));
  EXPECT_EQ(sink_.findings[1].untrusted_link, "");
  EXPECT_EQ(testing::CountAt(fs_.At("H/t.dbf").bytes), 1);
  EXPECT_EQ(testing::CountAt(fs_.At("E/good.dbf").bytes), 4);
}

}  // namespace
}  // namespace vorlund
