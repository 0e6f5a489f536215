// dbfcheck interrupted by SIGINT, SIGTERM or SIGHUP: the table in hand is
// finished, no later table is touched, the report so far and its closing
// line are written (also into a file, also as JSON), and the status is
// 128 + the signal. A second signal ends the process at once.
//
// The signals are sent at points the run is known to have reached: while
// the question waits for a reply, or while the run is held writing a
// warning to a standard error nobody reads yet. The repairs run as nobody
// on a tree handed over to nobody.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "cli/json_report.h"
#include "support/child_process.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"
#include "support/unprivileged.h"

namespace vorlund {
namespace {

using testing::ChildProcess;
using testing::ReadFileBytes;

std::vector<std::uint8_t> WrongCount() {
  return testing::MakeTable({.count = 1, .size = 65 + 40 + 1});
}

// The last `n` lines of `text`, to show in a failure (the whole report
// would run to thousands of lines).
std::string Tail(const std::string& text, int n) {
  size_t at = text.size();
  for (int i = 0; i <= n && at != std::string::npos && at > 0; ++i) {
    at = text.rfind('\n', at - 1);
  }
  return at == std::string::npos ? text : text.substr(at + 1);
}

std::string Name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "t%04d.dbf", i);
  return name;
}

class DbfcheckInterruptTest : public ::testing::Test {
 protected:
  // Enough tables that their lines fill the output's buffer more than
  // once: a run that ends without writing its report loses some.
  static constexpr int kBefore = 3000;

  // kBefore tables with a wrong count, then u.dbf (a wrong count and an
  // index not linked: the question) and v.dbf (a wrong count).
  void MakeTree() {
    for (int i = 0; i < kBefore; ++i)
      dir_.Write("top/" + Name(i), WrongCount());
    u_ = dir_.Write("top/u.dbf", WrongCount());
    dir_.Write("top/u.cdx", {});
    v_ = dir_.Write("top/v.dbf", WrongCount());
    top_ = dir_.path() + "/top";
  }

  std::string ExpectedLines() const {
    std::string lines;
    for (int i = 0; i < kBefore; ++i) {
      lines += Name(i) + "    Recs is 1, s/b 4\n";
    }
    return lines + "u.dbf        Recs is 1, s/b 4\n";
  }

  testing::ScratchDir dir_;
  std::string top_, u_, v_;
};

TEST_F(DbfcheckInterruptTest, SignalWhileTheQuestionWaitsStopsAfterThatTable) {
  const struct {
    int signal;
    bool json;
  } cases[] = {
      {SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGINT, true}};
  MakeTree();
  const auto original = ReadFileBytes(u_);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.json ? ", json" : ""));
    // A fresh copy of the tree for each case.
    testing::ScratchDir tree;
    const std::string copy = tree.path() + "/top";
    ASSERT_EQ(std::system(("cp -a " + top_ + " " + copy).c_str()), 0);
    testing::Unprivileged nobody(DBFCHECK_PATH, tree.path());
    if (!nobody.unavailable().empty()) GTEST_SKIP() << nobody.unavailable();
    std::vector<std::string> args = {"--repair", "--relink=ask", copy};
    if (c.json) args.insert(args.begin(), "--format=json");

    ChildProcess run(nobody.Command(args), {});
    ASSERT_TRUE(run.ReadErrorsUntil("yes to [a]ll? ")) << run.errors();
    run.Signal(c.signal);
    const ChildProcess::Ending end = run.Wait();
    EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
    EXPECT_EQ(end.status, 128 + c.signal);
    EXPECT_NE(run.errors().find(std::string("dbfcheck: interrupted by SIG")),
              std::string::npos)
        << run.errors();

    // The table in hand is finished: its count written, its index (the
    // question's) not linked, as after Cancel. The next is not touched.
    std::vector<std::uint8_t> u = original;
    u[4] = 4;
    EXPECT_EQ(ReadFileBytes(copy + "/u.dbf"), u);
    EXPECT_EQ(ReadFileBytes(copy + "/v.dbf"), WrongCount());
    EXPECT_EQ(testing::CountAt(ReadFileBytes(copy + "/" + Name(0))), 4);

    if (!c.json) {
      const std::string out = run.Output();
      EXPECT_TRUE(out == ExpectedLines() + "Checked 3001 files...\n")
          << out.size() << " bytes, ending:\n"
          << Tail(out, 3);
      continue;
    }
    cli::Json doc;
    ASSERT_NO_THROW(doc = cli::Json::parse(run.Output()));
    EXPECT_EQ(doc["interrupted"], true);
    EXPECT_EQ(doc["cancelled"], true);
    EXPECT_EQ(doc["checked"], kBefore + 1);
    ASSERT_EQ(doc["tables"].size(), static_cast<size_t>(kBefore + 1));
    EXPECT_EQ(doc["tables"].back()["changed"]["count"], true);
    EXPECT_EQ(doc["tables"].back()["changed"]["flags"], false);
  }
}

// Held writing the warning about a directory nobody cannot read, during
// the collection of the tables.
class HeldWhileCollectingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = dir_.Write("top/a.dbf", WrongCount());
    dir_.Write("top/sub/b.dbf", WrongCount());
    top_ = dir_.path() + "/top";
    nobody_ =
        std::make_unique<testing::Unprivileged>(DBFCHECK_PATH, dir_.path());
    if (!nobody_->unavailable().empty()) {
      GTEST_SKIP() << nobody_->unavailable();
    }
    // Root's, after the hand-over: nobody cannot list it.
    const std::string locked = dir_.MakeDir("top/locked");
    ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);
    run_ = std::make_unique<ChildProcess>(
        nobody_->Command({"-r", "--repair", top_}),
        ChildProcess::Setup{.stall_errors = true, .in_child = nullptr});
    ASSERT_TRUE(run_->WaitUntilWritingTo(2));
  }

  testing::ScratchDir dir_;
  std::string top_, table_;
  std::unique_ptr<testing::Unprivileged> nobody_;
  std::unique_ptr<ChildProcess> run_;
};

TEST_F(HeldWhileCollectingTest, SignalEndsTheRunWithNoTableChecked) {
  run_->Signal(SIGINT);
  ASSERT_TRUE(run_->WaitUntilNotCatching(SIGINT));
  const ChildProcess::Ending end = run_->Wait();  // reads the warning
  EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
  EXPECT_EQ(end.status, 130);  // above 3, for the directory not read
  EXPECT_EQ(run_->Output(), "Checked 0 files...\n");
  EXPECT_NE(run_->errors().find("dbfcheck: cannot read directory " + top_ +
                                "/locked/: Permission denied\n"),
            std::string::npos)
      << run_->errors();
  EXPECT_EQ(ReadFileBytes(table_), WrongCount());
  EXPECT_EQ(ReadFileBytes(top_ + "/sub/b.dbf"), WrongCount());
}

TEST_F(HeldWhileCollectingTest, SecondSignalEndsTheProcessAtOnce) {
  run_->Signal(SIGINT);
  ASSERT_TRUE(run_->WaitUntilNotCatching(SIGINT));
  // Still held in the same write: the first signal did not end it.
  ASSERT_TRUE(run_->WaitUntilWritingTo(2));
  run_->Signal(SIGTERM);
  // Ended without the warning ever being read.
  const ChildProcess::Ending end = run_->Wait();
  EXPECT_FALSE(end.exited);
  EXPECT_EQ(end.signal, SIGTERM);
  EXPECT_EQ(ReadFileBytes(table_), WrongCount());
}

// --undo keeps the rules of a repair run: interrupted, it finishes the
// table in hand, undoes no further table, writes its report so far and its
// count, and exits 128 + the signal. Here the signal comes while the undo
// is held writing its notice of a record cut short, before its first
// table.
TEST(DbfcheckUndoInterruptTest, SignalBeforeATableStopsWithTheReportWritten) {
  testing::ScratchDir dir;
  const std::string table = dir.Write("top/t.dbf", WrongCount());
  const std::string journal = dir.path() + "/journal";
  testing::Unprivileged nobody(DBFCHECK_PATH, dir.path());
  if (!nobody.unavailable().empty()) GTEST_SKIP() << nobody.unavailable();
  const auto repair =
      nobody.Run({"--repair", "--journal", journal, dir.path() + "/top"});
  ASSERT_EQ(repair.status, 1) << repair.err;
  const std::vector<std::uint8_t> repaired = ReadFileBytes(table);
  ASSERT_NE(repaired, WrongCount());
  // A record cut short at the end: the undo says so on standard error
  // before it takes anything back.
  {
    std::FILE* f = std::fopen(journal.c_str(), "ab");
    ASSERT_NE(f, nullptr);
    std::fputs("write\t/cut", f);
    std::fclose(f);
  }

  ChildProcess run(nobody.Command({"--undo", journal}),
                   {.stall_errors = true, .in_child = nullptr});
  ASSERT_TRUE(run.WaitUntilWritingTo(2));
  run.Signal(SIGINT);
  ASSERT_TRUE(run.WaitUntilNotCatching(SIGINT));
  const ChildProcess::Ending end = run.Wait();
  EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
  EXPECT_EQ(end.status, 130);
  EXPECT_EQ(run.Output(),
            "Undone 0, already undone 0, left alone 0, failed 0...\n");
  EXPECT_NE(run.errors().find("dbfcheck: interrupted by SIGINT; no table "
                              "was undone after that\n"),
            std::string::npos)
      << run.errors();
  EXPECT_EQ(ReadFileBytes(table), repaired);
}

TEST(DbfcheckIgnoredSignalTest, SignalIgnoredAtStartStaysIgnored) {
  // As under nohup: a hang-up does not stop the run.
  testing::ScratchDir dir;
  const std::string table = dir.Write("top/u.dbf", WrongCount());
  dir.Write("top/u.cdx", {});
  testing::Unprivileged nobody(DBFCHECK_PATH, dir.path());
  if (!nobody.unavailable().empty()) GTEST_SKIP() << nobody.unavailable();
  ChildProcess run(
      nobody.Command({"--repair", "--relink=ask", dir.path() + "/top"}),
      {.in_child = [] { ::signal(SIGHUP, SIG_IGN); }});
  ASSERT_TRUE(run.ReadErrorsUntil("yes to [a]ll? "));
  run.Signal(SIGHUP);
  run.WriteInput("y\n");
  const ChildProcess::Ending end = run.Wait();
  EXPECT_TRUE(end.exited);
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(run.Output(),
            "u.dbf        Recs is 1, s/b 4 RE-LINKED - CDXFlag 0 s/b 1\n"
            "Checked 1 files...\n");
  EXPECT_EQ(ReadFileBytes(table)[28], 1);
}

}  // namespace
}  // namespace vorlund
