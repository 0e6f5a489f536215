// dbfcheck end to end: the built program on a small tree of real files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"
#include "support/unprivileged.h"

namespace vorlund {
namespace {

using testing::MakeTable;
using testing::ReadFileBytes;
using testing::ScratchDir;

using Result = testing::ProgramResult;

// Runs dbfcheck in `cwd` with `input` on standard input (a file, so never a
// terminal) and both outputs captured.
Result RunDbfcheck(const std::vector<std::string>& args, const std::string& cwd,
                   const std::string& input = "") {
  return testing::RunProgram(DBFCHECK_PATH, args, cwd, input);
}

class DbfcheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // top/: a clean table, a wrong count, a read-only one; sub/: a table
    // whose index lies beside it unlinked, in upper case.
    good_ = dir_.Write("top/good.dbf", testing::GoodTable(3));
    count_ = dir_.Write("top/Count.DBF",
                        MakeTable({.count = 1, .size = 65 + 40 + 1}));
    ro_ = dir_.Write("top/ro.dbf", testing::GoodTable(2));
    ::chmod(ro_.c_str(), 0444);
    link_ = dir_.Write("top/sub/link.dbf", testing::GoodTable(1, 0x02));
    dir_.Write("top/sub/LINK.CDX", {});
    top_ = dir_.path() + "/top";
  }
  // Hands the scratch tree over to nobody, for repairs run as nobody:
  // however wrong the program's paths, such a run cannot reach the
  // machine's own files. True when that cannot be done here: the test
  // then skips rather than repair as root.
  bool CannotRepair() {
    nobody_ =
        std::make_unique<testing::Unprivileged>(DBFCHECK_PATH, dir_.path());
    return !nobody_->unavailable().empty();
  }
  Result RunRepair(const std::vector<std::string>& args,
                   const std::string& input = "") {
    return nobody_->Run(args, "/", input);
  }

  ScratchDir dir_;
  std::string top_, good_, count_, ro_, link_;
  std::unique_ptr<testing::Unprivileged> nobody_;
};

TEST_F(DbfcheckTest, ReportsWithoutChangingAnything) {
  const auto count_before = ReadFileBytes(count_);
  const Result r = RunDbfcheck({"-r", top_}, "/");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "============\n"
            "Directory: " +
                top_ +
                "/\n"
                "count.dbf    Recs is 1, s/b 4\n"
                "ro.dbf       R/O\n"
                "============\n"
                "Directory: " +
                top_ +
                "/sub/\n"
                "Checked 4 files...\n");
  EXPECT_EQ(r.err, "");  // no terminal: no question, no progress
  EXPECT_EQ(ReadFileBytes(count_), count_before);
}

TEST_F(DbfcheckTest, RepairsThenFindsNothing) {
  if (CannotRepair()) GTEST_SKIP() << nobody_->unavailable();
  Result r = RunRepair({"--repair", "-r", "--relink=yes", top_});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("count.dbf    Recs is 1, s/b 4\n"), std::string::npos);
  EXPECT_NE(r.out.find("link.dbf     RE-LINKED - CDXFlag 2 s/b 3\n"),
            std::string::npos);
  EXPECT_EQ(testing::CountAt(ReadFileBytes(count_)), 4);
  EXPECT_EQ(ReadFileBytes(link_)[28], 0x03);
  r = RunRepair({"--repair", "-r", top_});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "============\nDirectory: " + top_ +
                       "/\n============\nDirectory: " + top_ +
                       "/sub/\nChecked 4 files...\n");
}

TEST_F(DbfcheckTest, RelinkChoices) {
  const std::string linked = "link.dbf     RE-LINKED - CDXFlag 2 s/b 3\n";
  const std::string sub = top_ + "/sub";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    bool asked;
    bool relinked;
    std::string closing;
  } cases[] = {
      {"default_without_terminal_is_no",
       {},
       "",
       false,
       false,
       "Checked 1 files...\n"},
      {"no", {"--relink=no"}, "y\n", false, false, "Checked 1 files...\n"},
      {"yes", {"--relink=yes"}, "", false, true, "Checked 1 files...\n"},
      {"ask_empty_line_is_yes",
       {"--relink=ask"},
       "\n",
       true,
       true,
       "Checked 1 files...\n"},
      {"ask_no", {"--relink=ask"}, "N\n", true, false, "Checked 1 files...\n"},
      {"ask_retries_nonsense",
       {"--relink=ask"},
       "maybe\na\n",
       true,
       true,
       "Checked 1 files...\n"},
      {"ask_end_of_input_cancels",
       {"--relink=ask"},
       "",
       true,
       false,
       "Checked 1 files...\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back(sub);  // report only: nothing changes between cases
    const Result r = RunDbfcheck(args, "/", c.input);
    EXPECT_EQ(r.out, (c.relinked ? linked : "") + c.closing);
    EXPECT_EQ(r.err.find("File LINK.DBF has index LINK.CDX that is not "
                         "'linked' in the .DBF\nShould I 're-link' them?\n") !=
                  std::string::npos,
              c.asked)
        << r.err;
    EXPECT_EQ(r.status, c.relinked ? 1 : 0);
  }
}

// A recursive run does not enter links to directories (a link to / would
// take it through the whole machine); a link to a table is checked, and a
// DIRECTORY that is itself a link is entered.
TEST_F(DbfcheckTest, RecursionLeavesDirectoryLinksAlone) {
  ScratchDir other;
  other.Write("far/far.dbf", MakeTable({.count = 1, .size = 65 + 40 + 1}));
  const std::string table =
      other.Write("near.dbf", MakeTable({.count = 2, .size = 65 + 40 + 1}));
  const std::string links = dir_.MakeDir("links");
  ASSERT_EQ(
      ::symlink((other.path() + "/far").c_str(), (links + "/far").c_str()), 0);
  ASSERT_EQ(::symlink(table.c_str(), (links + "/near.dbf").c_str()), 0);
  ASSERT_EQ(::symlink(links.c_str(), (dir_.path() + "/given").c_str()), 0);
  for (const std::string& start : {links, dir_.path() + "/given"}) {
    const Result r = RunDbfcheck({"-r", start}, "/");
    EXPECT_EQ(r.out, "============\nDirectory: " + start +
                         "/\nnear.dbf     Recs is 2, s/b 4\nChecked 1 "
                         "files...\n");
    EXPECT_EQ(r.status, 1);
  }
}

TEST_F(DbfcheckTest, PipedRepliesAnswerEachQuestionInTurn) {
  const std::string tree = dir_.MakeDir("tree");
  for (const char* t : {"a", "b", "c"}) {
    dir_.Write("tree/" + std::string(t) + ".dbf", testing::GoodTable(1));
    dir_.Write("tree/" + std::string(t) + ".cdx", {});
  }
  if (CannotRepair()) GTEST_SKIP() << nobody_->unavailable();
  const Result r = RunRepair({"--repair", "--relink=ask", tree}, "n\nc\n");
  EXPECT_EQ(r.out, "Checked 2 files...\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(ReadFileBytes(tree + "/c.dbf")[28], 0);
}

TEST_F(DbfcheckTest, NoDirectoryScansTheWorkingDirectoryRelatively) {
  const Result r = RunDbfcheck({"-r"}, top_);
  EXPECT_EQ(r.out,
            "============\nDirectory: \n"
            "count.dbf    Recs is 1, s/b 4\n"
            "ro.dbf       R/O\n"
            "============\nDirectory: sub/\n"
            "Checked 4 files...\n");
}

// An empty DIRECTORY (an unset variable in a script) names no directory,
// as for `ls ""`: a usage error, and above all no repair of the working
// directory.
TEST_F(DbfcheckTest, AnEmptyDirectoryIsAUsageError) {
  if (CannotRepair()) GTEST_SKIP() << nobody_->unavailable();
  const std::vector<std::string> tables = {count_, ro_, link_};
  std::vector<std::vector<std::uint8_t>> before;
  for (const std::string& t : tables) before.push_back(ReadFileBytes(t));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-r", ""},
        std::vector<std::string>{"-r", "--repair", "--relink=yes", ""},
        std::vector<std::string>{"--repair", "--", ""}}) {
    const Result r = nobody_->Run(args, top_);
    EXPECT_EQ(r.status, 2) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "dbfcheck: DIRECTORY is empty: name a directory (\".\" for the "
              "working directory)\n");
  }
  for (size_t i = 0; i < tables.size(); ++i) {
    EXPECT_EQ(ReadFileBytes(tables[i]), before[i]) << tables[i];
  }
}

TEST_F(DbfcheckTest, UsageErrorsAndInformation) {
  const struct {
    std::vector<std::string> args;
    int status;
    bool out_empty;
  } cases[] = {
      {{"--bogus"}, 2, true},
      {{"--relink=maybe", top_}, 2, true},
      {{top_ + "/nowhere"}, 2, true},
      {{good_}, 2, true},  // a file, not a directory
      {{top_, "extra"}, 2, true},
      {{"--help"}, 0, false},
      // Jobs from 1 to 256, and a number.
      {{"--jobs", "0", top_}, 2, true},
      {{"--jobs", "257", top_}, 2, true},
      {{"--jobs=-1", top_}, 2, true},
      {{"-j", "four", top_}, 2, true},
      {{"--jobs", "2.5", top_}, 2, true},
      {{"--jobs", top_}, 2, true},
      {{"--jobs", "1", "--undo", top_ + "/j"}, 2, true},
      {{"--jobs", "1", top_}, 1, false},
      {{"-j", "256", top_}, 1, false},
      {{"--jobs=7", top_}, 1, false},
  };
  for (const auto& c : cases) {
    const Result r = RunDbfcheck(c.args, "/");
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(r.status, c.status) << shown << r.err;
    EXPECT_EQ(r.out.empty(), c.out_empty) << shown << ": " << r.out;
    if (c.status == 2) {
      EXPECT_NE(r.err, "") << shown;
    }
  }
  const Result v = RunDbfcheck({"--version"}, "/");
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out, "dbfcheck " VORLUND_VERSION "\n");
}

}  // namespace
}  // namespace vorlund
