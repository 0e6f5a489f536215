// Fault injection over whole runs, the way SQLite tests its I/O: for each
// kind of file-system call and each file or directory it is made on, fail
// its call 1, then call 2, ... (once, and from then on), each time over a
// fresh tree holding every kind of table. Faults are named by path and
// call kind, not by a count over the whole run, so that they hit the same
// call however the threads of a run with several jobs interleave; every
// fault runs with one job and with several. After every run the same
// promises must hold: the run ends with its closing line, each table has at
// most one line and it tells the truth, no file changes size, and no byte
// changes but the record count (offsets 4..7) and the flags byte (offset
// 28), each only where the line reports it. A run with several jobs says
// and does exactly what the one with one job does.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "scan/findings.h"
#include "scan/path.h"
#include "scan/scan_run.h"
#include "support/fake_file_system.h"
#include "support/recorders.h"
#include "support/table_bytes.h"

namespace vorlund {
namespace {

// The fake names files with '/' whatever the platform; findings carry the
// platform's separator.
std::string FakeKey(std::string path) {
  for (char& c : path) {
    if (c == kSeparator) c = '/';
  }
  return path;
}

using testing::FakeFileSystem;
using testing::GoodTable;
using testing::MakeTable;
using Op = FakeFileSystem::Op;
using Node = FakeFileSystem::Node;

// Agrees to every re-link, so that every flag that can be written is.
class AlwaysYes : public Question {
 public:
  Answer Ask(const std::string&) override {
    ++asked;
    return Answer::kYes;
  }
  int asked = 0;
};

// One of each: clean, wrong count, both fields wrong, flags to link and to
// unlink (with the index in another letter case), read-only with and
// without other damage, invalid, empty, too short to hold the flags byte,
// a negative count, memo and dBASE IV bits, a FIFO and a directory named
// like tables, a dot directory, and tables in subdirectories.
void BuildTree(FakeFileSystem& fs) {
  fs.AddFile("D/good.dbf", GoodTable(3));
  fs.AddFile("D/count.dbf", MakeTable({.count = 1, .size = 65 + 40 + 1}));
  fs.AddFile("D/both.dbf", MakeTable({.count = 9, .flags = 0, .size = 96}));
  fs.AddFile("D/both.cdx", {});
  fs.AddFile("D/unlink.dbf", GoodTable(2, 0x01));
  fs.AddFile("D/relink.dbf", GoodTable(2, 0x00));
  fs.AddFile("D/RELINK.CDX", {});
  fs.AddFile("D/linked.dbf", GoodTable(2, 0x01));
  fs.AddFile("D/Linked.Cdx", {});
  fs.AddFile("D/ro.dbf", MakeTable({.count = 2, .flags = 1, .size = 200}),
             /*read_only=*/true);
  fs.AddFile("D/rogood.dbf", GoodTable(1), /*read_only=*/true);
  fs.AddFile("D/bad.dbf", MakeTable({.version = 0x8B, .count = 4, .size = 90}));
  fs.AddFile("D/empty.dbf", {});
  fs.AddFile("D/short.dbf", MakeTable({.header_length = 0,
                                       .record_length = 1,
                                       .size = 20,
                                       .end_marker = false}));
  fs.AddFile("D/short.cdx", {});
  fs.AddFile("D/neg.dbf",
             MakeTable({.count = 3, .header_length = 300, .size = 100}));
  fs.AddFile("D/memo.dbf", GoodTable(1, 0x02));
  fs.AddFile("D/memo.cdx", {});
  fs.AddFile("D/iv.dbf", GoodTable(1, 0x01));
  fs.AddFile("D/iv.mdx", {});
  fs.AddSpecial("D/fifo.dbf");
  fs.AddDirectory("D/dir.dbf");
  fs.AddFile("D/.hidden/skip.dbf", MakeTable({.count = 1, .size = 300}));
  fs.AddFile("D/sub/deep.dbf", MakeTable({.count = 0, .flags = 2, .size = 96}));
  fs.AddFile("D/sub/DEEP.cdx", {});
  fs.AddFile("D/sub/inner/x.dbf", GoodTable(5, 0x01));
  fs.AddFile("D/other/y.dbf", MakeTable({.count = 6, .size = 100}),
             /*read_only=*/true);
}

bool IsTableLine(const std::string& line) {
  return line != "============" && !line.starts_with("Directory: ") &&
         !line.starts_with("Checked ");
}

// Whether a file named like `table` with extension `ext` lies beside it,
// letter case ignored: the truth the flag decision should follow.
bool IndexBeside(const FakeFileSystem& fs, const std::string& table,
                 const char* ext) {
  const std::string wanted = AsciiLower(ReplaceExtension(table, ext));
  for (const auto& [path, node] : fs.nodes()) {
    if (node.kind != FileKind::kDirectory && AsciiLower(path) == wanted) {
      return true;
    }
  }
  return false;
}

struct RunResult {
  ScanSummary summary;
  testing::RecordingSink sink;
};

// The promises every run keeps, faults or not.
void CheckInvariants(const std::map<std::string, Node>& before,
                     const FakeFileSystem& fs, const RunResult& run,
                     bool report_only) {
  const auto& lines = run.sink.lines;
  const auto& findings = run.sink.findings;

  // The run went on to its end and counted every table it began.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(),
            "Checked " + std::to_string(run.summary.checked) + " files...");
  EXPECT_EQ(run.summary.checked, static_cast<int>(findings.size()));
  EXPECT_FALSE(run.summary.cancelled);
  EXPECT_FALSE(run.summary.stopped);

  // One line per table at most, in order, each the line of its findings;
  // and no table was checked twice.
  std::vector<std::string> table_lines, expected_lines;
  for (const auto& line : lines) {
    if (IsTableLine(line)) table_lines.push_back(line);
  }
  std::map<std::string, const TableFindings*> by_path;
  for (const auto& f : findings) {
    EXPECT_TRUE(by_path.emplace(FakeKey(f.path), &f).second)
        << "twice: " << f.path;
    const std::string line = ReportLine(f);
    if (!line.empty()) expected_lines.push_back(line);
  }
  EXPECT_EQ(table_lines, expected_lines);

  // Per file: what changed on disk, against what the findings claim.
  for (const auto& [path, old] : before) {
    SCOPED_TRACE(path);
    auto it = fs.nodes().find(path);
    ASSERT_NE(it, fs.nodes().end()) << "a file went away";
    const Node& now = it->second;
    ASSERT_EQ(now.kind, old.kind);
    ASSERT_EQ(now.bytes.size(), old.bytes.size()) << "a file changed size";
    const auto f_it = by_path.find(path);
    const TableFindings* f = f_it == by_path.end() ? nullptr : f_it->second;
    const std::string line = f ? ReportLine(*f) : "";

    if (old.read_only != now.read_only) {
      EXPECT_FALSE(report_only);
      ASSERT_NE(f, nullptr) << "read-only bit of an unchecked file cleared";
      EXPECT_TRUE(old.read_only && f->read_only_cleared);
    }
    if (f && f->read_only_cleared) {
      EXPECT_FALSE(now.read_only);
    }

    for (size_t i = 0; i < old.bytes.size(); ++i) {
      if (now.bytes[i] == old.bytes[i]) continue;
      ASSERT_FALSE(report_only) << "offset " << i << " changed";
      ASSERT_NE(f, nullptr) << "offset " << i << " of an unchecked file";
      if (i >= 4 && i <= 7) {
        EXPECT_TRUE(f->header.count_differs && f->header.count_writable)
            << "offset " << i;
        EXPECT_NE(line.find(" Recs is "), std::string::npos) << line;
        // A short write may leave part of the field written; the line then
        // says the write failed.
        EXPECT_TRUE(f->count_written || f->write_error) << "offset " << i;
      } else if (i == 28) {
        EXPECT_NE(f->flag_label, FlagLabel::kNone);
        EXPECT_NE(line.find("CDXFlag"), std::string::npos) << line;
        EXPECT_TRUE(f->flags_written || f->write_error);
      } else {
        ADD_FAILURE() << "offset " << i << " changed";
      }
    }
    if (!f) continue;
    if (f->count_written) {
      const auto count = static_cast<std::uint32_t>(f->header.computed_count);
      EXPECT_EQ(testing::CountAt(now.bytes), static_cast<std::int32_t>(count));
    }
    if (f->flags_written) {
      EXPECT_EQ(now.bytes[28], f->header.expected_flags);
    }

    // A flag is changed only to say what is really beside the table.
    if (f->flag_label == FlagLabel::kRelinked) {
      EXPECT_TRUE(IndexBeside(fs, path, ".cdx")) << line;
    } else if (f->flag_label == FlagLabel::kUnlinked) {
      EXPECT_FALSE(IndexBeside(fs, path, ".cdx")) << line;
      EXPECT_FALSE(IndexBeside(fs, path, ".mdx") &&
                   (old.bytes.size() > 28 && (old.bytes[28] & 1)))
          << line;
    }
    // No other program touches the tree here.
    EXPECT_FALSE(f->size_changed) << line;
  }

  // Every write: a field at its place, reported, and claimed only when it
  // happened in full.
  std::map<std::string, std::pair<bool, bool>> full_writes;  // count, flags
  for (const auto& w : fs.write_attempts()) {
    SCOPED_TRACE(w.path + " @" + std::to_string(w.offset));
    EXPECT_FALSE(report_only);
    EXPECT_TRUE((w.offset == 4 && w.asked == 4) ||
                (w.offset == 28 && w.asked == 1));
    const auto f_it = by_path.find(w.path);
    ASSERT_NE(f_it, by_path.end()) << "write to an unchecked file";
    const TableFindings& f = *f_it->second;
    if (w.moved != static_cast<std::int64_t>(w.asked)) {
      EXPECT_TRUE(f.write_error);
      EXPECT_NE(ReportLine(f).find(" - Write ERROR"), std::string::npos);
    } else {
      (w.offset == 4 ? full_writes[w.path].first : full_writes[w.path].second) =
          true;
    }
  }
  for (const auto& f : findings) {
    SCOPED_TRACE(f.path);
    EXPECT_EQ(f.count_written, full_writes[FakeKey(f.path)].first);
    EXPECT_EQ(f.flags_written, full_writes[FakeKey(f.path)].second);
  }

  // Only tables are ever opened: no index, no FIFO, no directory.
  for (const auto& opened : fs.opened()) {
    EXPECT_TRUE(opened.ends_with(".dbf")) << opened;
    auto it = before.find(opened);
    ASSERT_NE(it, before.end()) << opened;
    EXPECT_EQ(it->second.kind, FileKind::kRegular) << opened;
  }
  EXPECT_EQ(by_path.count("D/.hidden/skip.dbf"), 0u);
}

// Each injected fault shows in the line of the table it hit.
void CheckFaultsReported(const FakeFileSystem& fs, const RunResult& run) {
  std::map<std::string, const TableFindings*> by_path;
  for (const auto& f : run.sink.findings) by_path[FakeKey(f.path)] = &f;
  for (const auto& fault : fs.injected()) {
    auto it = by_path.find(fault.path);
    if (it == by_path.end()) continue;  // a directory, or an index lookup
    const TableFindings& f = *it->second;
    SCOPED_TRACE(ReportLine(f));
    switch (fault.op) {
      case Op::kStat:
      case Op::kFileStat:
        EXPECT_TRUE(f.open_error);
        break;
      case Op::kOpen:
        // A read-only table's open for writing fails anyway, and it is
        // opened for reading instead.
        EXPECT_TRUE(f.open_error || f.read_only);
        break;
      case Op::kClearReadOnly:
        EXPECT_TRUE(f.read_only && !f.read_only_cleared && f.open_error);
        break;
      case Op::kRead:
        EXPECT_TRUE(f.read_error);
        break;
      case Op::kSize:
      case Op::kWrite:
        EXPECT_TRUE(f.write_error);
        break;
      case Op::kList:
      case Op::kOpenDirectory:
      case Op::kSetReadOnly:  // only an undo sets the bit; a scan never does
        break;
    }
  }
}

const char* OpName(Op op) {
  switch (op) {
    case Op::kStat:
      return "stat";
    case Op::kClearReadOnly:
      return "clear_read_only";
    case Op::kSetReadOnly:
      return "set_read_only";
    case Op::kOpen:
      return "open";
    case Op::kList:
      return "list";
    case Op::kOpenDirectory:
      return "open_directory";
    case Op::kFileStat:
      return "file_stat";
    case Op::kSize:
      return "size";
    case Op::kRead:
      return "read";
    case Op::kWrite:
      return "write";
  }
  return "?";
}

struct SweepCase {
  Op op;
  bool report_only;
};

void PrintTo(const SweepCase& c, std::ostream* os) {
  *os << (c.report_only ? "report " : "repair ") << OpName(c.op);
}

// The jobs of the runs with workers: more than the tree has directories in
// one level, so that the workers truly overlap.
constexpr int kManyJobs = 8;

class FaultSweepTest : public ::testing::TestWithParam<SweepCase> {
 protected:
  // One run over a fresh tree; `arm` sets the fault up.
  template <typename Arm>
  void RunOnce(bool report_only, int jobs, Arm arm, FakeFileSystem& fs,
               RunResult& run) {
    BuildTree(fs);
    const auto before = fs.nodes();
    arm(fs);
    AlwaysYes yes;
    testing::CountingPump pump;
    ScanInputs inputs{.directory = "D",
                      .recursive = true,
                      .report_only = report_only,
                      .jobs = jobs};
    run.summary = RunScan(inputs, {fs, run.sink, yes, pump});
    CheckInvariants(before, fs, run, report_only);
  }
};

// The tree as bytes and read-only bits, to compare two runs' outcomes.
std::map<std::string, std::pair<std::vector<std::uint8_t>, bool>> Contents(
    const FakeFileSystem& fs) {
  std::map<std::string, std::pair<std::vector<std::uint8_t>, bool>> contents;
  for (const auto& [path, node] : fs.nodes()) {
    contents[path] = {node.bytes, node.read_only};
  }
  return contents;
}

TEST_P(FaultSweepTest, EveryCallFailsInTurn) {
  const SweepCase& c = GetParam();
  // Where a run without faults makes this kind of call, and how often.
  std::map<std::string, int> calls;
  {
    FakeFileSystem fs;
    RunResult run;
    RunOnce(
        c.report_only, 1, [](FakeFileSystem&) {}, fs, run);
    for (const auto& [key, count] : fs.calls_on()) {
      if (key.first == c.op) calls[key.second] = count;
    }
  }
  // A kind the run never uses would make the sweep prove nothing.
  if (!c.report_only ||
      (c.op != Op::kWrite && c.op != Op::kSize && c.op != Op::kClearReadOnly)) {
    EXPECT_FALSE(calls.empty()) << OpName(c.op) << " never called";
  }
  for (const auto& [path, count] : calls) {
    for (int n = 1; n <= count; ++n) {
      for (bool sticky : {false, true}) {
        SCOPED_TRACE(std::string(OpName(c.op)) + " call " + std::to_string(n) +
                     " on " + path + (sticky ? " and later" : " only"));
        const auto arm = [&](FakeFileSystem& f) {
          f.FailCallOn(c.op, path, n, sticky);
        };
        FakeFileSystem alone;
        RunResult alone_run;
        RunOnce(c.report_only, 1, arm, alone, alone_run);
        CheckFaultsReported(alone, alone_run);
        EXPECT_FALSE(alone.injected().empty()) << "the fault was not reached";

        FakeFileSystem many;
        RunResult many_run;
        RunOnce(c.report_only, kManyJobs, arm, many, many_run);
        CheckFaultsReported(many, many_run);
        // Each table of this tree is one file: none is read again at its
        // turn, so each fault hits with workers as it does without.
        EXPECT_EQ(many_run.sink.lines, alone_run.sink.lines);
        EXPECT_EQ(Contents(many), Contents(alone));
        if (HasFatalFailure()) return;
      }
    }
  }
}

std::vector<SweepCase> SweepCases() {
  std::vector<SweepCase> cases;
  for (bool report_only : {false, true}) {
    for (Op op : {Op::kStat, Op::kClearReadOnly, Op::kOpen, Op::kList,
                  Op::kOpenDirectory, Op::kFileStat, Op::kSize, Op::kRead,
                  Op::kWrite}) {
      cases.push_back({op, report_only});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Calls, FaultSweepTest,
                         ::testing::ValuesIn(SweepCases()),
                         [](const auto& info) {
                           return std::string(info.param.report_only
                                                  ? "report_"
                                                  : "repair_") +
                                  OpName(info.param.op);
                         });

TEST_F(FaultSweepTest, ShortWritesEverywhere) {
  for (int jobs : {1, kManyJobs}) {
    SCOPED_TRACE(std::to_string(jobs) + " jobs");
    FakeFileSystem fs;
    RunResult run;
    RunOnce(
        false, jobs, [](FakeFileSystem& f) { f.set_short_writes(true); }, fs,
        run);
    // Every write came back short: nothing may be claimed as repaired.
    EXPECT_FALSE(fs.write_attempts().empty());
    for (const auto& f : run.sink.findings) {
      EXPECT_FALSE(f.count_written || f.flags_written) << f.path;
    }
  }
}

// Without faults the tree's expected report, so that the sweep above is
// known to run over every kind of table it claims to; the same with
// several jobs.
TEST_F(FaultSweepTest, TreeWithoutFaults) {
  for (int jobs : {1, kManyJobs}) {
    SCOPED_TRACE(std::to_string(jobs) + " jobs");
    FakeFileSystem fs;
    RunResult run;
    RunOnce(
        false, jobs, [](FakeFileSystem&) {}, fs, run);
    const std::string d = std::string("D") + kSeparator;
    EXPECT_EQ(
        run.sink.lines,
        (std::vector<std::string>{
            "============",
            "Directory: " + d,
            "bad.dbf      INVALID .DBF - 8B first byte",
            "both.dbf     Recs is 9, s/b 3 RE-LINKED - CDXFlag 0 s/b 1",
            "count.dbf    Recs is 1, s/b 4",
            "empty.dbf    INVALID .DBF - 0 first byte",
            "fifo.dbf     - Open ERROR",
            "memo.dbf     RE-LINKED - CDXFlag 2 s/b 3",
            "neg.dbf      Recs is 3, s/b -20",
            "============",
            "Directory: " + d + "other" + kSeparator,
            "y.dbf        R/O Recs is 6, s/b 3",
            "============",
            "Directory: " + d,
            "relink.dbf   RE-LINKED - CDXFlag 0 s/b 1",
            "ro.dbf       R/O Recs is 2, s/b 13 UNLINKED - CDXFlag 1 s/b 0",
            "rogood.dbf   R/O",
            "short.dbf    Recs is 0, s/b 20 RE-LINKED - CDXFlag 0 s/b 1"
            " - Write ERROR",
            "============",
            "Directory: " + d + "sub" + kSeparator,
            "deep.dbf     Recs is 0, s/b 3 RE-LINKED - CDXFlag 2 s/b 3",
            "============",
            "Directory: " + d + "sub" + kSeparator + "inner" + kSeparator,
            "x.dbf        UNLINKED - CDXFlag 1 s/b 0",
            "============",
            "Directory: " + d,
            "unlink.dbf   UNLINKED - CDXFlag 1 s/b 0",
            "Checked 18 files...",
        }));
  }
}

}  // namespace
}  // namespace vorlund
