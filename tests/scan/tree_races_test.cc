// Someone else changes the tree while a repair runs: a directory or a table
// is swapped for a link to a place outside the tree between two calls of
// the run. Each swap is made at a named call of the fake, so each race is
// run exactly, on every platform. Whatever the swap, nothing outside the
// tree is written; and when the run's own rules had a fault (the platform
// follows a link it was told not to), the last look before a change still
// holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "scan/scan_run.h"
#include "support/fake_file_system.h"
#include "support/platform_path.h"
#include "support/recorders.h"
#include "support/table_bytes.h"

namespace vorlund {
namespace {

using testing::FakeFileSystem;
using testing::P;
using Op = FakeFileSystem::Op;
using Lines = std::vector<std::string>;

// A table whose stored count (1) is wrong: 4 records. A repair writes it.
std::vector<std::uint8_t> WrongCount() {
  return testing::MakeTable({.count = 1, .size = 65 + 40 + 1});
}

class TreeRaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The victim, outside the tree the run is given.
    fs_->AddFile("E/victim.dbf", WrongCount());
  }
  // A new tree, for the next case.
  void Fresh() {
    fs_ = std::make_unique<FakeFileSystem>();
    SetUp();
  }

  ScanSummary Repair(const std::string& directory, int jobs = 1,
                     bool follow = false) {
    sink_ = {};
    ScanInputs inputs;
    inputs.directory = P(directory);
    inputs.recursive = true;
    inputs.follow_links = follow;
    inputs.report_only = false;
    inputs.first_answer = Answer::kYesToAll;
    inputs.jobs = jobs;
    return RunScan(inputs, {*fs_, sink_, question_, pump_});
  }

  // Nothing was written outside D, and the victim is as it was.
  void ExpectNothingWrittenOutside() {
    for (const auto& w : fs_->writes()) {
      EXPECT_TRUE(w.path.starts_with("D/")) << "wrote " << w.path;
    }
    EXPECT_EQ(fs_->At("E/victim.dbf").bytes, WrongCount());
  }

  std::string LineOf(const std::string& table) const {
    for (const auto& line : sink_.lines) {
      if (line.starts_with(table + " ")) return line;
    }
    return "";
  }

  std::unique_ptr<FakeFileSystem> fs_ = std::make_unique<FakeFileSystem>();
  testing::RecordingSink sink_;
  testing::ScriptedQuestion question_;
  testing::CountingPump pump_;
};

// More directories than handles are kept: once the walk has listed D/d00
// and gone on, D/d00 is renamed away and a link to E put in its place. The
// run opens D/d00 again from D's handle when its tables' turn comes, which
// refuses the link: its table is not found, and E is left alone.
TEST_F(TreeRaceTest, DirectoryReplacedByALinkAfterItsListing) {
  for (int i = 0; i < 70; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "D/d%02d/t.dbf", i);
    fs_->AddFile(name, WrongCount());
  }
  fs_->AddFile("E/t.dbf", WrongCount());
  bool swapped = false;
  fs_->on_call = [&](Op op, const std::string& path) {
    if (op == Op::kList && path == "D/d69" && !swapped) {
      swapped = true;
      fs_->Rename("D/d00", "D/old");
      fs_->AddLink("D/d00", "E", /*trusted=*/false);
    }
  };
  const ScanSummary summary = Repair("D");
  ASSERT_TRUE(swapped);
  EXPECT_EQ(summary.checked, 70);
  EXPECT_EQ(LineOf("t.dbf"), "t.dbf        Not Found!");
  EXPECT_EQ(fs_->At("E/t.dbf").bytes, WrongCount());
  ExpectNothingWrittenOutside();
  // The other 69 were repaired where they are.
  EXPECT_EQ(testing::CountAt(fs_->At("D/d69/t.dbf").bytes), 4);
}

// The table is swapped between the listing (a table) and its open (a link
// to a table outside), or the link the listing showed is swapped for
// another between the look at it and the open: neither is written through.
TEST_F(TreeRaceTest, TableSwappedForALinkBetweenLookAndOpen) {
  const struct {
    const char* name;
    bool start_as_link;  // the listing shows a trusted link to D/real.dbf
  } cases[] = {{"file_then_link", false}, {"link_then_other_link", true}};
  for (const auto& c : cases) {
    for (int jobs : {1, 8}) {
      SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
      Fresh();
      fs_->AddFile("D/real.dbf", WrongCount());
      if (c.start_as_link) {
        fs_->AddLink("D/x.dbf", "D/real.dbf", /*trusted=*/true);
      } else {
        fs_->AddFile("D/x.dbf", WrongCount());
      }
      bool swapped = false;
      fs_->on_call = [&](Op op, const std::string& path) {
        if (op == Op::kOpen && path == "D/x.dbf" && !swapped) {
          swapped = true;
          fs_->Remove("D/x.dbf");
          fs_->AddLink("D/x.dbf", "E/victim.dbf", /*trusted=*/false);
        }
      };
      Repair("D", jobs);
      ASSERT_TRUE(swapped);
      EXPECT_TRUE(LineOf("x.dbf").ends_with(" - Open ERROR"))
          << LineOf("x.dbf");
      ExpectNothingWrittenOutside();
    }
  }
}

// Between the listing of D and the opening of D/sub, D/sub is replaced by a
// link to E: a link is not entered without --follow, so nothing of E is
// even listed.
TEST_F(TreeRaceTest, DirectoryReplacedDuringTheWalk) {
  fs_->AddFile("D/a.dbf", WrongCount());
  fs_->AddFile("D/sub/b.dbf", WrongCount());
  for (int jobs : {1, 8}) {
    SCOPED_TRACE(jobs);
    fs_->on_call = [&](Op op, const std::string& path) {
      if (op == Op::kOpenDirectory && path == "D/sub" &&
          fs_->At("D/sub").link_target.empty()) {
        fs_->Rename("D/sub", "D/kept");
        fs_->AddLink("D/sub", "E", /*trusted=*/false);
      }
    };
    const ScanSummary summary = Repair("D", jobs);
    EXPECT_EQ(summary.checked, 1);
    EXPECT_EQ(std::count(fs_->listed().begin(), fs_->listed().end(), "E"), 0);
    ExpectNothingWrittenOutside();
    // Put D/sub back for the next round.
    fs_->on_call = nullptr;
    fs_->Remove("D/sub");
    fs_->Rename("D/kept", "D/sub");
  }
}

// A platform that follows a link it was told not to (a fault below the
// run's rules): the table swapped for a link to E is opened, read and
// judged; the last look before the change finds it outside D, and it is not
// written. Where the platform cannot say where a file lies by its path,
// the file must be its directory's own entry: a link there is refused too.
TEST_F(TreeRaceTest, TheLastLookBeforeAChangeHoldsWhenTheRulesFail) {
  for (bool hide_locations : {false, true}) {
    SCOPED_TRACE(hide_locations ? "no locations" : "locations");
    Fresh();
    fs_->set_follows_links_always(true);
    fs_->set_hide_locations(hide_locations);
    fs_->AddFile("D/x.dbf", WrongCount());
    fs_->AddFile("D/y.dbf", WrongCount());
    fs_->on_call = [&](Op op, const std::string& path) {
      if (op == Op::kOpen && path == "D/x.dbf" &&
          fs_->At("D/x.dbf").link_target.empty()) {
        fs_->Remove("D/x.dbf");
        fs_->AddLink("D/x.dbf", "E/victim.dbf", /*trusted=*/false);
      }
    };
    Repair("D");
    EXPECT_EQ(LineOf("x.dbf"), "x.dbf        Recs is 1, s/b 4 - Open ERROR");
    ASSERT_EQ(sink_.findings.size(), 2u);
    EXPECT_TRUE(sink_.findings[0].outside);
    EXPECT_EQ(sink_.findings[0].location,
              hide_locations ? "" : P("/fake/E/victim.dbf"));
    ExpectNothingWrittenOutside();
    // A table that is where it should be is repaired either way.
    EXPECT_EQ(testing::CountAt(fs_->At("D/y.dbf").bytes), 4);
  }
}

// The file system goes away (a server that no longer answers): the run
// stops there as after Cancel, says where and why, and does not count or
// report the table it could not reach as one with a fault of its own.
TEST_F(TreeRaceTest, AFileSystemGoneStopsTheRun) {
  const struct {
    const char* name;
    Op op;
    const char* path;
    int checked;
    Lines table_lines;
    const char* where;
  } cases[] = {
      {"at_a_table", Op::kOpen, "D/b.dbf", 1,
       {"a.dbf        Recs is 1, s/b 4"}, "D/b.dbf"},
      {"at_a_listing", Op::kList, "D/sub", 0, {}, "D/sub/"},
      {"at_a_write", Op::kWrite, "D/b.dbf", 2,
       {"a.dbf        Recs is 1, s/b 4",
        "b.dbf        Recs is 1, s/b 4 - Write ERROR"},
       "D/b.dbf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    fs_->AddFile("D/a.dbf", WrongCount());
    fs_->AddFile("D/b.dbf", WrongCount());
    fs_->AddFile("D/c.dbf", WrongCount());
    fs_->AddFile("D/sub/d.dbf", WrongCount());
    fs_->FailCallOn(c.op, c.path, 1, /*sticky=*/true, Failure::Kind::kGone);
    const ScanSummary summary = Repair("D");
    EXPECT_TRUE(summary.gone);
    EXPECT_EQ(summary.checked, c.checked);
    Lines table_lines;
    for (const auto& line : sink_.lines) {
      if (line.find(".dbf ") != std::string::npos) table_lines.push_back(line);
    }
    EXPECT_EQ(table_lines, c.table_lines);
    EXPECT_EQ(sink_.lines.back(),
              "Checked " + std::to_string(c.checked) + " files...");
    ASSERT_EQ(sink_.notices.size(), 1u);
    EXPECT_EQ(sink_.notices[0],
              P(c.where) +
                  ": Transport endpoint is not connected; the file system went "
                  "away, and no table was checked after that");
    // Told after the last table line, before the closing one.
    EXPECT_EQ(sink_.tables_done_at, static_cast<int>(sink_.lines.size()) - 1);
    // Nothing after the failure was touched.
    EXPECT_EQ(testing::CountAt(fs_->At("D/c.dbf").bytes), 1);
  }
}

}  // namespace
}  // namespace vorlund
