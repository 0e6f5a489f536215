// Tables and directories that change under a run: another program adds or
// removes records, deletes a table or makes a directory unreadable while we
// work. A count is never written from a size the file no longer has, and
// the run goes on.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "scan/check_table.h"
#include "scan/file_system.h"
#include "scan/path.h"
#include "scan/scan_run.h"
#include "support/fake_file_system.h"
#include "support/recorders.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"

namespace vorlund {
namespace {

using testing::FakeFileSystem;
using testing::GoodTable;
using testing::MakeTable;
using Lines = std::vector<std::string>;

// b.dbf has 4 records of 10 bytes after a 65-byte header, stored count 1.
std::vector<std::uint8_t> Table() {
  return MakeTable({.count = 1, .size = 65 + 40 + 1});
}

void Grow(FakeFileSystem& fs, const std::string& path, int records) {
  auto& bytes = fs.At(path).bytes;
  bytes.insert(bytes.end() - 1, 10 * records, 'x');
}

void Shrink(FakeFileSystem& fs, const std::string& path, size_t size) {
  fs.At(path).bytes.resize(size);
}

struct ChangeCase {
  const char* name;
  // Whether the change happens when a.dbf is opened (before b is looked
  // at), or when b's size is asked again just before its writes (after the
  // size its count was computed from was taken, through its open handle).
  bool before_write;
  std::function<void(FakeFileSystem&, const std::string&)> change;
  const char* line;  // b's line
  std::int32_t count_after;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

const ChangeCase kChangeCases[] = {
    // Changed before its check: the check sees the table as it now is.
    {"grown_before_check", false,
     [](FakeFileSystem& fs, const std::string& b) { Grow(fs, b, 2); },
     "b.dbf        Recs is 1, s/b 6", 6},
    {"shrunk_before_check", false,
     [](FakeFileSystem& fs, const std::string& b) { Shrink(fs, b, 85); },
     "b.dbf        Recs is 1, s/b 2", 2},
    {"removed_before_check", false,
     [](FakeFileSystem& fs, const std::string& b) { fs.Remove(b); },
     "b.dbf        Not Found!", -1},
    {"replaced_by_directory", false,
     [](FakeFileSystem& fs, const std::string& b) {
       fs.Remove(b);
       fs.AddDirectory(b);
     },
     "b.dbf        Not Found!", -1},
    // Changed between its size and its write: nothing is written.
    {"grown_during_check", true,
     [](FakeFileSystem& fs, const std::string& b) { Grow(fs, b, 2); },
     "b.dbf        Recs is 1, s/b 4 - Size CHANGED", 1},
    {"shrunk_during_check", true,
     [](FakeFileSystem& fs, const std::string& b) { Shrink(fs, b, 85); },
     "b.dbf        Recs is 1, s/b 4 - Size CHANGED", 1},
    // Cut inside its header: still nothing is written.
    {"cut_inside_header_during_check", true,
     [](FakeFileSystem& fs, const std::string& b) { Shrink(fs, b, 12); },
     "b.dbf        Recs is 1, s/b 4 - Size CHANGED", 1},
    // Gone under the open handle: its size cannot be had, nothing written.
    {"removed_before_write", true,
     [](FakeFileSystem& fs, const std::string& b) { fs.Remove(b); },
     "b.dbf        Recs is 1, s/b 4 - Write ERROR", -1},
};

class ChangingTableTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangingTableTest, NeverWritesFromAStaleSize) {
  const ChangeCase& c = GetParam();
  FakeFileSystem fs;
  testing::RecordingSink sink;
  testing::ScriptedQuestion question;
  testing::CountingPump pump;
  const std::string a = "D/a.dbf", b = "D/b.dbf", z = "D/z.dbf";
  fs.AddFile(a, GoodTable(1));
  fs.AddFile(b, Table());
  fs.AddFile(z, GoodTable(1), /*read_only=*/true);
  bool changed = false;
  auto change = [&](const std::string& path, const char* at) {
    if (path.ends_with(at) && !changed) {
      changed = true;
      c.change(fs, b);
    }
  };
  if (c.before_write) {
    fs.on_size = [&](const std::string& path) { change(path, "b.dbf"); };
  } else {
    fs.on_open = [&](const std::string& path) { change(path, "a.dbf"); };
  }
  ScanInputs inputs{.directory = "D", .report_only = false};
  RunScan(inputs, {fs, sink, question, pump});
  EXPECT_TRUE(changed);
  EXPECT_EQ(sink.lines,
            (Lines{c.line, "z.dbf        R/O", "Checked 3 files..."}));
  // Only a table seen whole and unchanged is written.
  const bool written = !c.before_write && c.count_after >= 0;
  for (const auto& w : fs.writes()) {
    if (w.path == b) {
      EXPECT_TRUE(written) << "wrote at " << w.offset;
    }
  }
  if (c.count_after >= 0 && fs.Has(b) && fs.At(b).kind == FileKind::kRegular) {
    if (fs.At(b).bytes.size() >= 8) {
      EXPECT_EQ(testing::CountAt(fs.At(b).bytes), c.count_after);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangingTableTest,
                         ::testing::ValuesIn(kChangeCases),
                         [](const auto& info) { return info.param.name; });

TEST(UnreadableDirectoryTest, RunGoesOnWithTheOtherDirectories) {
  FakeFileSystem fs;
  testing::RecordingSink sink;
  testing::ScriptedQuestion question;
  testing::CountingPump pump;
  for (const char* d : {"a", "b", "c"}) {
    fs.AddFile(std::string("D/") + d + "/t.dbf",
               MakeTable({.count = 9, .size = 66}));
  }
  // Listings: D, then D/a, then D/b, which can no longer be read.
  fs.FailCall(FakeFileSystem::Op::kList, 3);
  ScanInputs inputs{.directory = "D", .recursive = true, .report_only = false};
  RunScan(inputs, {fs, sink, question, pump});
  const std::string sep(1, kSeparator);
  EXPECT_EQ(sink.lines,
            (Lines{"============", "Directory: D" + sep + "a" + sep,
                   "t.dbf        Recs is 9, s/b 0",
                   "============", "Directory: D" + sep + "c" + sep,
                   "t.dbf        Recs is 9, s/b 0", "Checked 2 files..."}));
  EXPECT_EQ(testing::CountAt(fs.At("D/b/t.dbf").bytes), 9);
}

// The same on real files, made deterministic by changing the table while
// the re-link question is open: after the reads, before the writes.
class ChangedWhileAskingTest : public ::testing::Test {
 protected:
  class ChangingQuestion : public Question {
   public:
    explicit ChangingQuestion(std::function<void()> change)
        : change_(std::move(change)) {}
    Answer Ask(const std::string&) override {
      change_();
      return Answer::kYes;
    }

   private:
    std::function<void()> change_;
  };

  std::string Check(const std::string& path, std::function<void()> change) {
    testing::RecordingSink sink;
    ChangingQuestion question(std::move(change));
    CheckTable({*fs_, sink, question}, path, {.cdx = true}, Answer::kYes,
               /*report_only=*/false);
    EXPECT_EQ(sink.lines.size(), 1u);
    return sink.lines.empty() ? "" : sink.lines[0];
  }

  testing::ScratchDir dir_;
  std::unique_ptr<FileSystem> fs_ = NewPlatformFileSystem();
};

TEST_F(ChangedWhileAskingTest, RecordsAppended) {
  const auto before = MakeTable({.count = 1, .size = 65 + 40 + 1});
  const std::string path = dir_.Write("t.dbf", before);
  auto expected = before;
  const std::string record = "0123456789";
  expected.insert(expected.end(), record.begin(), record.end());
  EXPECT_EQ(Check(path,
                  [&] {
                    std::ofstream(path, std::ios::binary | std::ios::app)
                        << record;
                  }),
            "t.dbf        Recs is 1, s/b 4 RE-LINKED - CDXFlag 0 s/b 1"
            " - Size CHANGED");
  EXPECT_EQ(testing::ReadFileBytes(path), expected);
}

TEST_F(ChangedWhileAskingTest, RecordsRemoved) {
  const auto before = MakeTable({.count = 1, .size = 65 + 40 + 1});
  const std::string path = dir_.Write("t.dbf", before);
  EXPECT_EQ(Check(path, [&] { ASSERT_EQ(::truncate(path.c_str(), 75), 0); }),
            "t.dbf        Recs is 1, s/b 4 RE-LINKED - CDXFlag 0 s/b 1"
            " - Size CHANGED");
  EXPECT_EQ(testing::ReadFileBytes(path),
            std::vector<std::uint8_t>(before.begin(), before.begin() + 75));
}

}  // namespace
}  // namespace vorlund
