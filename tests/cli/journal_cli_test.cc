// dbfcheck --repair --journal and --undo end to end, on real files: a
// repaired tree comes back byte for byte and mode for mode, a table changed
// since is left alone and named, a journal cut short is read up to its last
// whole record, and a journal that cannot be written stops the repair.
//
// dbfcheck runs as nobody, on the scratch tree handed over to nobody: the
// repairs run from inside the tree with no DIRECTORY, and however wrong a
// path became, such a run cannot reach the machine's own files.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "journal/journal_format.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"
#include "support/unprivileged.h"

namespace vorlund {
namespace {

using testing::MakeTable;
using testing::ReadFileBytes;
using testing::ScratchDir;

struct FileState {
  std::vector<std::uint8_t> bytes;
  mode_t mode;
  bool operator==(const FileState&) const = default;
};
using TreeState = std::map<std::string, FileState>;

// Every regular file below `root`: its bytes and permission bits.
TreeState Snapshot(const std::string& root) {
  TreeState state;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(root)) {
    struct stat st;
    const std::string path = entry.path().string();
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    state[path] = {ReadFileBytes(path), st.st_mode & 07777};
  }
  return state;
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string ReadText(const std::string& path) {
  const auto bytes = ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

class JournalCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    top_ = dir_.MakeDir("top");
    count_ = dir_.Write("top/count.dbf", MakeTable({.count = 1, .size = 106}));
    ro_ = dir_.Write("top/ro.dbf",
                     MakeTable({.count = 9, .flags = 0x03, .size = 86}));
    ::chmod(ro_.c_str(), 0440);
    ro_only_ = dir_.Write("top/ro_only.dbf", testing::GoodTable(2));
    ::chmod(ro_only_.c_str(), 0444);
    dir_.Write("top/good.dbf", testing::GoodTable(3));
    dir_.Write("top/bad.dbf", MakeTable({.version = 0x8B}));
    link_ = dir_.Write("top/sub/link.dbf", testing::GoodTable(1, 0x02));
    dir_.Write("top/sub/LINK.CDX", {});
    journal_ = dir_.path() + "/journal.txt";
    original_ = Snapshot(top_);
    nobody_ =
        std::make_unique<testing::Unprivileged>(DBFCHECK_PATH, dir_.path());
    if (!nobody_->unavailable().empty()) {
      GTEST_SKIP() << nobody_->unavailable();
    }
  }

  // dbfcheck as nobody, with whatever root made in the tree since handed
  // over first.
  testing::ProgramResult Run(const std::vector<std::string>& args,
                             const std::string& cwd = "/",
                             const std::function<void()>& in_child = nullptr) {
    nobody_->HandOver();
    return nobody_->Run(args, cwd, "", in_child);
  }
  // Repairs the tree from inside it, so that the scan's paths are relative.
  testing::ProgramResult Repair(
      const std::function<void()>& in_child = nullptr) {
    return Run({"-r", "--repair", "--relink=yes", "--journal", journal_}, top_,
               in_child);
  }
  testing::ProgramResult Undo() { return Run({"--undo", journal_}); }

  ScratchDir dir_;
  std::unique_ptr<testing::Unprivileged> nobody_;
  std::string top_, count_, ro_, ro_only_, link_, journal_;
  TreeState original_;
};

TEST_F(JournalCliTest, RepairThenUndoRestoresTheTreeByteForByte) {
  const auto repair = Repair();
  EXPECT_EQ(repair.status, 1);
  EXPECT_EQ(repair.err, "");
  const TreeState repaired = Snapshot(top_);
  for (const std::string& path : {count_, ro_, ro_only_, link_}) {
    EXPECT_NE(repaired.at(path), original_.at(path)) << path;
  }
  const journal::ParsedJournal parsed =
      journal::ParseJournal(ReadText(journal_));
  EXPECT_EQ(parsed.status, journal::ParsedJournal::Status::kOk);
  // Two read-only clears; count, ro's count and flag, link's flag.
  EXPECT_EQ(parsed.records.size(), 6u);
  for (const auto& r : parsed.records) EXPECT_EQ(r.path[0], '/') << r.path;

  const auto undo = Undo();
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_EQ(undo.err, "");
  EXPECT_EQ(undo.out, link_ + ": undone\n" + ro_only_ + ": undone\n" + ro_ +
                          ": undone\n" + count_ + ": undone\n" +
                          "Undone 4, already undone 0, left alone 0, "
                          "failed 0...\n");
  EXPECT_EQ(Snapshot(top_), original_);

  // Again: nothing left to do, and nothing done.
  const auto again = Undo();
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("Undone 0, already undone 4,"), std::string::npos)
      << again.out;
  EXPECT_EQ(Snapshot(top_), original_);
}

TEST_F(JournalCliTest, TableChangedSinceIsLeftAloneAndReported) {
  Repair();
  std::vector<std::uint8_t> changed = ReadFileBytes(ro_);
  changed[4] = 42;  // another program's count
  dir_.Write("top/ro.dbf", changed);
  const TreeState before_undo = Snapshot(top_);

  const auto undo = Undo();
  EXPECT_EQ(undo.status, 1);
  EXPECT_NE(undo.out.find(ro_ + ": left alone, the bytes at offset 4 are "
                                "not those the repair wrote\n"),
            std::string::npos)
      << undo.out;
  EXPECT_NE(undo.out.find("Undone 3, already undone 0, left alone 1,"),
            std::string::npos)
      << undo.out;
  TreeState expected = original_;
  expected[ro_] = before_undo.at(ro_);  // bytes and mode as they were left
  EXPECT_EQ(Snapshot(top_), expected);
}

TEST_F(JournalCliTest, JournalCutShortIsReadUpToItsLastWholeRecord) {
  Repair();
  // A crash while the last record (link's flag) was being written: the
  // record is cut short and the flag was never written.
  std::string text = ReadText(journal_);
  const size_t last = text.rfind('\n', text.size() - 2);
  text.resize(last + 1 + 20);
  WriteText(journal_, text);
  std::vector<std::uint8_t> link = ReadFileBytes(link_);
  link[28] = original_.at(link_).bytes[28];
  dir_.Write("top/sub/link.dbf", link);

  const auto undo = Undo();
  EXPECT_EQ(undo.status, 0) << undo.out;
  EXPECT_EQ(undo.err, "dbfcheck: " + journal_ +
                          ": line 7 was cut short and is ignored; its change "
                          "was never made\n");
  EXPECT_EQ(undo.out.find("link.dbf"), std::string::npos) << undo.out;
  EXPECT_EQ(Snapshot(top_), original_);

  // A journal ending in a cut-short record is not appended to.
  const std::string kept = ReadText(journal_);
  const auto refused = Repair();
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("cut short"), std::string::npos) << refused.err;
  EXPECT_EQ(ReadText(journal_), kept);
  EXPECT_EQ(Snapshot(top_), original_);
}

TEST_F(JournalCliTest, JournalThatCannotBeWrittenStopsEveryChange) {
  // A journal that already holds records (for good.dbf, whose bytes are as
  // they were before them), and a file size limit one byte past it: the
  // first new record fails part way, and with it every change. The limit
  // is well above what dbfcheck writes to its outputs.
  journal::JournalRecord old_run{journal::JournalRecord::Kind::kWrite,
                                 top_ + "/good.dbf",
                                 0,
                                 0,
                                 4,
                                 {},
                                 {9, 9, 9, 9}};
  const std::vector<std::uint8_t> good = ReadFileBytes(old_run.path);
  old_run.size = static_cast<std::int64_t>(good.size());
  old_run.old_bytes.assign(good.begin() + 4, good.begin() + 8);
  std::string text(journal::kJournalHeader);
  while (text.size() < 4096) text += journal::FormatRecord(old_run);
  WriteText(journal_, text);

  const auto repair = Repair([limit = text.size() + 1] {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit rl = {limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
  });
  EXPECT_EQ(repair.status, 1);
  EXPECT_NE(repair.err.find("dbfcheck: journal " + journal_ + ": write: "),
            std::string::npos)
      << repair.err;
  EXPECT_NE(repair.out.find("count.dbf    Recs is 1, s/b 4 - Write ERROR\n"),
            std::string::npos)
      << repair.out;
  EXPECT_NE(repair.out.find("ro.dbf       R/O - Open ERROR\n"),
            std::string::npos)
      << repair.out;
  EXPECT_EQ(Snapshot(top_), original_);
  EXPECT_EQ(ReadText(journal_).size(), text.size() + 1);

  // The byte that got in is a record cut short; the old records still hold.
  const auto undo = Undo();
  EXPECT_EQ(undo.status, 0);
  EXPECT_NE(undo.err.find("was cut short"), std::string::npos) << undo.err;
  EXPECT_EQ(undo.out,
            top_ +
                "/good.dbf: already undone\n"
                "Undone 0, already undone 1, left alone 0, failed 0...\n");
  EXPECT_EQ(Snapshot(top_), original_);
}

TEST_F(JournalCliTest, TwoRepairsInOneJournalUndoTogether) {
  // The first leaves the index unlinked; the second links it.
  auto first =
      Run({"-r", "--repair", "--relink=no", "--journal", journal_, top_});
  EXPECT_EQ(ReadFileBytes(link_)[28], 0x02);
  const auto second = Repair();
  EXPECT_EQ(ReadFileBytes(link_)[28], 0x03);
  const auto undo = Undo();
  EXPECT_EQ(undo.status, 0) << undo.out;
  EXPECT_EQ(Snapshot(top_), original_);
}

TEST_F(JournalCliTest, OptionsThatDoNotGoTogether) {
  WriteText(dir_.path() + "/notes.txt", "not a journal\n");
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"journal_without_repair", {"--journal", journal_, top_}, "--repair"},
      {"undo_with_directory", {"--undo", journal_, top_}, "excludes"},
      {"undo_with_repair", {"--undo", journal_, "--repair"}, "excludes"},
      {"undo_with_format", {"--undo", journal_, "--format=json"}, "excludes"},
      {"undo_missing_journal", {"--undo", journal_}, journal_},
      {"undo_not_a_journal",
       {"--undo", dir_.path() + "/notes.txt"},
       "not an undo journal"},
      {"journal_onto_other_file",
       {"--repair", "--journal", dir_.path() + "/notes.txt", top_},
       "not an undo journal"},
      {"journal_onto_directory",
       {"--repair", "--journal", top_, top_},
       "not a regular file"},
      {"journal_empty_name", {"--repair", "--journal", "", top_}, "file name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Run(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(Snapshot(top_), original_);
    EXPECT_FALSE(std::filesystem::exists(journal_));
  }
  EXPECT_EQ(ReadText(dir_.path() + "/notes.txt"), "not a journal\n");
}

TEST_F(JournalCliTest, DamagedJournalUndoesNothing) {
  Repair();
  std::string text = ReadText(journal_);
  text.insert(text.find('\n') + 1, "garbage\n");
  WriteText(journal_, text);
  const TreeState repaired = Snapshot(top_);
  const auto undo = Undo();
  EXPECT_EQ(undo.status, 2);
  EXPECT_NE(undo.err.find("damaged at line 2; nothing undone"),
            std::string::npos)
      << undo.err;
  EXPECT_EQ(Snapshot(top_), repaired);
}

}  // namespace
}  // namespace vorlund
