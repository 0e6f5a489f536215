// Runs with more than one job: the read-ahead's bounds and order, the walk
// with workers against the walk on one thread, and whole runs with many
// jobs against runs with one, on the fake (with faults and random tables)
// and on the platform's own file system (POSIX here, Win32 under Wine).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "scan/collect_files.h"
#include "scan/findings.h"
#include "scan/jobs.h"
#include "scan/parallel_walk.h"
#include "scan/read_ahead.h"
#include "scan/scan_run.h"
#include "support/fake_file_system.h"
#include "support/platform_path.h"
#include "support/recorders.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"
#include "support/walked_tree.h"

namespace vorlund {
namespace {

using testing::FakeFileSystem;
using testing::P;
using Op = FakeFileSystem::Op;

// Items come in order, each made once, and never more than `window` of
// them are made or being made ahead of the taker.
TEST(ReadAheadTest, InOrderOnceAndWithinTheWindow) {
  for (const int workers : {1, 3, 8}) {
    for (const std::size_t window : {1u, 2u, 5u}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, window " +
                   std::to_string(window));
      constexpr std::size_t kCount = 500;
      std::atomic<std::size_t> taken{0};
      std::atomic<int> too_far{0};
      std::vector<std::atomic<int>> made(kCount);
      ReadAhead<std::size_t> ahead(kCount, workers, window, [&](std::size_t i) {
        if (i >= taken.load() + window) {
          ++too_far;
        }
        ++made[i];
        // Now and then slow, so that the
        // taker has to wait.
        if (i % 37 == 0) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return i * 3;
      });
      for (std::size_t i = 0; i < kCount; ++i) {
        // Counted as taken from the moment it is asked for: the taker may
        // make room for the next while it hands this one over.
        taken.store(i + 1);
        ASSERT_EQ(ahead.Take(i), i * 3);
      }
      ahead.Stop();
      EXPECT_EQ(too_far.load(), 0);
      for (std::size_t i = 0; i < kCount; ++i)
        EXPECT_EQ(made[i].load(), 1) << i;
    }
  }
}

// Stopped part way, no item is begun after Stop returns: the workers are
// gone, and at most a window's worth was made past the last one taken.
TEST(ReadAheadTest, StopEndsTheWorkers) {
  std::atomic<std::size_t> made{0};
  std::atomic<bool> stopped{false};
  std::atomic<int> after_stop{0};
  {
    ReadAhead<int> ahead(100000, 4, 4, [&](std::size_t) {
      if (stopped.load()) ++after_stop;
      ++made;
      return 0;
    });
    for (std::size_t i = 0; i < 10; ++i) ahead.Take(i);
    ahead.Stop();
    stopped.store(true);
    const std::size_t at_stop = made.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(made.load(), at_stop);
    EXPECT_LE(at_stop, 10u + 4u);
  }
  EXPECT_EQ(after_stop.load(), 0);
}

// A tree for the walks: nested directories, a dot directory, links back up
// and across, a dangling link and an unreadable directory.
void WalkTree(FakeFileSystem& fs) {
  for (int i = 0; i < 40; ++i) {
    const std::string dir =
        "D/d" + std::to_string(i % 7) + "/e" + std::to_string(i % 3) + "/";
    fs.AddFile(dir + "t" + std::to_string(i) + ".dbf", testing::GoodTable(1));
    fs.AddFile(dir + "x" + std::to_string(i) + ".txt", {});
  }
  fs.AddFile("D/top.DBF", testing::GoodTable(1));
  fs.AddFile("D/.hidden/h.dbf", testing::GoodTable(1));
  // Link targets are the fake's own paths.
  fs.AddLink("D/d1/up", "D");
  fs.AddLink("D/d2/across", "D/d3");
  fs.AddLink("D/d4/gone.dbf", "D/nowhere.dbf");
  fs.AddDirectory("D/d5/shut");
  fs.AddFile("D/d5/shut/lost.dbf", testing::GoodTable(1));
  fs.FailCallOn(Op::kList, "D/d5/shut", 1, true);
}

TEST(ParallelWalkTest, TakesWhatTheOneThreadWalkTakes) {
  for (const bool follow : {false, true}) {
    SCOPED_TRACE(follow ? "following links" : "not following links");
    const WalkOptions options{.recurse = true, .follow_links = follow};
    FakeFileSystem one_fs, many_fs;
    WalkTree(one_fs);
    WalkTree(many_fs);
    testing::WalkedTree one_walk(one_fs, "D", options, 1);
    testing::WalkedTree many_walk(many_fs, "D", options, 8);
    std::vector<std::string> one = one_walk.tables, many = many_walk.tables;
    std::sort(one.begin(), one.end());
    std::sort(many.begin(), many.end());
    // The same tables by the same paths, however the walk went.
    EXPECT_EQ(many, one);
    EXPECT_EQ(many_walk.tree.UnreadableSorted().size(), 1u);
    // Every directory listed once, by one worker.
    auto listed = many_fs.listed();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(std::adjacent_find(listed.begin(), listed.end()), listed.end());
    // The tree has what the rules decide on.
    EXPECT_NE(std::find(one.begin(), one.end(), P("D/top.DBF")), one.end());
    EXPECT_EQ(std::find(one.begin(), one.end(), P("D/.hidden/h.dbf")),
              one.end());
    // D/d3 is reached through D/d2/across too, a path that sorts first.
    EXPECT_EQ(std::count_if(one.begin(), one.end(),
                            [](const std::string& p) {
                              return p.find("across") != std::string::npos;
                            }) > 0,
              follow);
  }
}

// The pump turns at least as often as in the one-thread walk (once for
// every 7 entries of a directory), however quickly the workers list, and
// each turn tells no fewer tables found than the one before.
TEST(ParallelWalkTest, ThePumpTurnsAsOftenAsInTheOneThreadWalk) {
  auto build = [](FakeFileSystem& fs) {
    for (int d = 0; d < 6; ++d) {
      for (int t = 0; t < 10 + 3 * d; ++t) {
        fs.AddFile("D/d" + std::to_string(d) + "/t" + std::to_string(t) +
                       ".dbf",
                   testing::GoodTable(1));
      }
    }
  };
  FakeFileSystem one_fs, many_fs;
  build(one_fs);
  build(many_fs);
  const testing::WalkedTree one(one_fs, "D", {.recurse = true}, 1);
  const testing::WalkedTree many(many_fs, "D", {.recurse = true}, 4);
  // 10, 13, ... 25 tables, each counted twice (as a table, and as an
  // entry when looking for directories): 2 + 3 + 4 + 5 + 6 + 7 turns.
  ASSERT_EQ(one.pump.calls.size(), 27u);
  EXPECT_GE(many.pump.calls.size(), one.pump.calls.size());
  for (std::size_t i = 1; i < many.pump.calls.size(); ++i) {
    EXPECT_LE(many.pump.calls[i - 1].collected, many.pump.calls[i].collected);
  }
}

// A front end that asks to stop while the workers walk: the walk ends soon
// after, and the pump has been called on the caller's thread only.
TEST(ParallelWalkTest, StopsWhenThePumpSaysSo) {
  FakeFileSystem fs;
  for (int i = 0; i < 200; ++i) {
    fs.AddFile("D/d" + std::to_string(i) + "/t.dbf", testing::GoodTable(1));
  }
  // Each listing takes a while, so that the pump is called before the end.
  const std::thread::id caller = std::this_thread::get_id();
  testing::CountingPump pump;
  bool other_thread = false;
  pump.on_pump = [&] {
    other_thread = other_thread || std::this_thread::get_id() != caller;
    pump.stop = true;
  };
  int lists = 0;  // counted under the fake's lock
  fs.on_call = [&lists](Op op, const std::string&) {
    if (op != Op::kList) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ++lists;
  };
  DirectoryTree tree(fs, 64);
  ASSERT_TRUE(tree.OpenRoot("D"));
  EXPECT_EQ(CollectFilesInParallel(tree, pump, "*.dbf", {.recurse = true}, 2),
            WalkEnd::kStopped);
  EXPECT_FALSE(pump.calls.empty());
  EXPECT_FALSE(other_thread);
  fs.on_call = nullptr;
  EXPECT_LT(lists, 150);
}

// Directories that cannot be read, met by the workers in any order: the
// run names them to its sink on its own thread, in the tables' order.
TEST(ParallelWalkTest, UnreadableDirectoriesAreToldOnTheRunsThread) {
  FakeFileSystem fs;
  for (const char* dir : {"D/c", "D/a", "D/b/inner", "D/d"}) {
    fs.AddFile(std::string(dir) + "/t.dbf", testing::GoodTable(1));
  }
  for (const char* dir : {"D/c", "D/a", "D/b/inner"}) {
    fs.FailCallOn(Op::kList, dir, 1, /*sticky=*/true);
  }
  struct ThreadSink : testing::RecordingSink {
    void Notice(const std::string& message) override {
      RecordingSink::Notice(message);
      threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::thread::id> threads;
  } sink;
  testing::ScriptedQuestion question;
  testing::CountingPump pump;
  const ScanSummary summary = RunScan(
      {.directory = "D", .recursive = true, .jobs = 8}, {fs, sink, question, pump});
  EXPECT_TRUE(summary.unreadable);
  EXPECT_EQ(sink.notices,
            (std::vector<std::string>{
                "cannot read directory " + P("D/a/") + ": Input/output error",
                "cannot read directory " + P("D/b/inner/") +
                    ": Input/output error",
                "cannot read directory " + P("D/c/") + ": Input/output error"}));
  for (const std::thread::id& id : sink.threads) {
    EXPECT_EQ(id, std::this_thread::get_id());
  }
}

// A worker's request that hangs (a file server that does not answer): the
// run's thread, waiting for it, keeps the front end alive and hears a
// request to stop; it stops without the hanging request, and still waits
// for it (turning the pump) before the run ends, so that no worker
// outlives the run. Which thread reads which table is the threads'
// business: the run is made again until a worker was the one to hang.
TEST(JobsWaitTest, AHangingWorkerKeepsThePumpTurningAndTheRunStoppable) {
  bool seen = false;
  for (int attempt = 0; attempt < 50 && !seen; ++attempt) {
    FakeFileSystem fs;
    for (int i = 0; i < 30; ++i) {
      fs.AddFile("D/t" + std::to_string(100 + i) + ".dbf",
                 testing::GoodTable(1));
    }
    const std::thread::id run_thread = std::this_thread::get_id();
    std::mutex mu;
    std::condition_variable released_cv;
    bool hanging = false, released = false;
    fs.on_call = [&](Op op, const std::string& path) {
      if (op != Op::kOpen || path != "D/t110.dbf") return;
      if (std::this_thread::get_id() == run_thread) return;  // not a worker
      std::unique_lock lock(mu);
      hanging = true;
      released_cv.wait(lock, [&] { return released; });
    };
    testing::RecordingSink sink;
    testing::ScriptedQuestion question;
    testing::CountingPump pump;
    int turns_while_hanging = 0;
    pump.on_pump = [&] {
      std::lock_guard lock(mu);
      if (!hanging) return;
      // A turn while the worker hangs: the window would repaint now. Ask
      // to stop; once the run has given up waiting, let the request end.
      if (++turns_while_hanging >= 2) {
        released = true;
        released_cv.notify_all();
      }
      pump.stop = true;
    };
    const ScanSummary summary = RunScan(
        {.directory = "D", .jobs = 8}, {fs, sink, question, pump});
    fs.on_call = nullptr;
    if (!hanging) continue;  // the run's own thread read that table
    seen = true;
    EXPECT_TRUE(summary.stopped);
    EXPECT_LT(summary.checked, 30);
    EXPECT_GE(turns_while_hanging, 2);
    EXPECT_EQ(sink.lines.back(),
              "Checked " + std::to_string(summary.checked) + " files...");
  }
  EXPECT_TRUE(seen) << "no worker ever read the hanging table";
}

// A random tree on the fake with random faults, each named by path and
// call kind: a run with many jobs says and does what the run with one does,
// in both modes, and each line's segments keep their order.
TEST(JobsPropertyTest, RandomTreesWithFaults) {
  std::mt19937 random(20261212);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool report_only = round % 2 == 0;
    // The same tree and faults twice, from the same seed.
    const std::uint32_t seed = static_cast<std::uint32_t>(random());
    auto build = [seed](FakeFileSystem& fs) {
      std::mt19937 r(seed);
      auto n = [&](int k) { return static_cast<int>(r() % k); };
      for (int i = 0; i < 40; ++i) {
        const std::string path =
            "D/s" + std::to_string(n(5)) + "/t" + std::to_string(i) + ".dbf";
        testing::TableLayout t;
        t.version = n(10) == 0 ? 0x8B : 0x03;
        t.count = n(6);
        t.header_length = static_cast<std::int16_t>(n(8) == 0 ? n(200) : 65);
        t.record_length = static_cast<std::int16_t>(n(8) == 0 ? 0 : 10);
        t.flags = static_cast<std::uint8_t>(n(4));
        t.size = n(10) == 0 ? n(40) : 65 + 10 * n(6) + 1;
        t.end_marker = n(2) == 0;
        fs.AddFile(path, testing::MakeTable(t), n(5) == 0);
        if (n(3) == 0) fs.AddFile(ReplaceExtension(path, ".CDX"), {});
        if (n(6) == 0) {
          const Op op =
              std::vector<Op>{Op::kStat, Op::kOpen,  Op::kRead,
                              Op::kSize, Op::kWrite, Op::kClearReadOnly}[n(6)];
          fs.FailCallOn(op, path, 1 + n(2), n(3) == 0);
        }
      }
    };
    std::vector<std::string> lines[2];
    std::map<std::string, std::vector<std::uint8_t>> bytes[2];
    for (const int jobs : {1, 8}) {
      const int k = jobs == 1 ? 0 : 1;
      FakeFileSystem fs;
      build(fs);
      testing::RecordingSink sink;
      testing::ScriptedQuestion question;
      for (int i = 0; i < 40; ++i) {
        question.replies.push_back(
            std::vector<Answer>{Answer::kYes, Answer::kNo}[(seed >> (i % 32)) & 1]);
      }
      testing::CountingPump pump;
      RunScan({.directory = "D",
               .recursive = true,
               .report_only = report_only,
               .jobs = jobs},
              {fs, sink, question, pump});
      lines[k] = sink.lines;
      for (const auto& [path, node] : fs.nodes()) bytes[k][path] = node.bytes;
      for (const TableFindings& f : sink.findings) {
        const std::string text = FindingsText(f);
        // The segments' order: what comes first stays first.
        const std::size_t ro = text.find(" R/O");
        const std::size_t recs = text.find(" Recs is ");
        const std::size_t error = text.find(" - ");
        if (ro != std::string::npos && recs != std::string::npos) {
          EXPECT_LT(ro, recs) << text;
        }
        if (recs != std::string::npos && error != std::string::npos) {
          EXPECT_LT(recs, error) << text;
        }
      }
    }
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_EQ(bytes[1], bytes[0]);
    if (HasFailure()) break;
  }
}

// A local disk gets one job: there threads cost more than they save.
TEST(AutomaticJobsTest, OneOnALocalDisk) {
  testing::ScratchDir dir;
  EXPECT_EQ(AutomaticJobs(dir.path()), 1);
}

// The platform's own file system from several threads: a run with many
// jobs over real files says and does what a run with one does.
TEST(JobsRealFilesTest, SameWithOneAndManyJobs) {
  for (const bool report_only : {true, false}) {
    SCOPED_TRACE(report_only ? "report" : "repair");
    std::vector<std::string> lines[2];
    std::map<std::string, std::vector<std::uint8_t>> bytes[2];
    for (const int jobs : {1, 8}) {
      const int k = jobs == 1 ? 0 : 1;
      testing::ScratchDir dir;
      std::vector<std::string> paths;
      for (int i = 0; i < 120; ++i) {
        const std::string name =
            "s" + std::to_string(i % 6) + "/t" + std::to_string(i) + ".dbf";
        paths.push_back(dir.Write(
            name, testing::MakeTable({.count = i % 4,
                                      .flags = static_cast<std::uint8_t>(i % 2),
                                      .size = 65 + 10 * (i % 3) + 1})));
        if (i % 5 == 0) dir.Write(ReplaceExtension(name, ".cdx"), {});
      }
      auto fs = NewPlatformFileSystem();
      // The working directory is the tree, so that the lines are the same
      // whatever the scratch directory's name.
      const std::string before = fs->WorkingDirectory();
      ASSERT_TRUE(fs->SetWorkingDirectory(dir.path()));
      testing::RecordingSink sink;
      testing::ScriptedQuestion question;
      testing::CountingPump pump;
      RunScan({.directory = "",
               .recursive = true,
               .report_only = report_only,
               .jobs = jobs,
               .first_answer = Answer::kYesToAll},
              {*fs, sink, question, pump});
      ASSERT_TRUE(fs->SetWorkingDirectory(before));
      lines[k] = sink.lines;
      for (const std::string& path : paths) {
        bytes[k][path.substr(dir.path().size())] = testing::ReadFileBytes(path);
      }
    }
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_EQ(bytes[1], bytes[0]);
    EXPECT_GT(lines[0].size(), 100u);
  }
}

}  // namespace
}  // namespace vorlund
