// dbfcheck --repair --journal and --undo end to end, on real files: a
// repaired tree comes back byte for byte and mode for mode, a change never
// made is skipped, a table changed since or replaced is left alone and
// named, a journal cut short is read up to its last whole record, a journal
// that cannot be written stops the repair, anything but a whole journal of
// this format is refused before the first change, and one journal serves
// one run at a time.
//
// dbfcheck runs as nobody, on the scratch tree handed over to nobody:
// however wrong a path became, such a run cannot reach the machine's own
// files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
using testing::RunProgram;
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

FileId IdOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {st.st_dev, st.st_ino};
}

// An alarm for a child that could hang if dbfcheck were wrong (a FIFO read,
// a lock never let go), so that the test fails instead.
void HangAlarm() { ::alarm(30); }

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
  // The same on the tree named in full, from "/".
  testing::ProgramResult RepairTop() {
    return Run({"-r", "--repair", "--relink=yes", "--journal", journal_, top_});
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
                                "not those the repair found or wrote\n"),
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
  const std::string good_path = top_ + "/good.dbf";
  const std::vector<std::uint8_t> good = ReadFileBytes(good_path);
  journal::JournalRecord old_run{
      .kind = journal::JournalRecord::Kind::kWrite,
      .path = good_path,
      .size = static_cast<std::int64_t>(good.size()),
      .id = IdOf(good_path),
      .offset = 4,
      .old_bytes = {good.begin() + 4, good.begin() + 8},
      .new_bytes = {9, 9, 9, 9}};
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
  EXPECT_NE(undo.err.find("damaged at line 2 (not a record); nothing undone"),
            std::string::npos)
      << undo.err;
  EXPECT_EQ(Snapshot(top_), repaired);
}

// A repair that stopped between the record of the flags byte and its write
// (as one killed there does) leaves the count written and the flag not.
TEST_F(JournalCliTest, UndoTakesBackWhatAnInterruptedRepairChanged) {
  RepairTop();
  std::vector<std::uint8_t> ro = ReadFileBytes(ro_);
  ASSERT_NE(ro[28], original_.at(ro_).bytes[28]);
  ro[28] = original_.at(ro_).bytes[28];
  dir_.Write("top/ro.dbf", ro);
  ::chmod(ro_.c_str(), 0640);  // the mode the repair left

  const auto undo = Undo();
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_EQ(undo.err, "");
  EXPECT_NE(undo.out.find(ro_ + ": undone\n"), std::string::npos) << undo.out;
  EXPECT_NE(undo.out.find("Undone 4, already undone 0, left alone 0,"),
            std::string::npos)
      << undo.out;
  EXPECT_EQ(Snapshot(top_), original_);
}

// Undo writes only into the very file the repair changed.
TEST_F(JournalCliTest, UndoLeavesAloneWhatIsNotTheFileRepaired) {
  const struct {
    const char* name;
    // Changes the name of the repaired `table`; `scratch` is a directory
    // of the test's own outside the tree.
    std::function<void(const std::string& table, const std::string& scratch)>
        change;
    std::string reason;
  } cases[] = {
      // A link to another file of the same size (a configuration file,
      // say), whose bytes at the offsets even match what the repair wrote.
      {"link_to_another_file",
       [](const std::string& table, const std::string& scratch) {
         const std::string other = scratch + "/settings";
         std::filesystem::copy_file(table, other);
         std::filesystem::remove(table);
         std::filesystem::create_symlink(other, table);
       },
       "it is a symbolic link now, and was not at the repair"},
      // A copy, byte for byte: another file all the same.
      {"copy",
       [](const std::string& table, const std::string& scratch) {
         const std::string copy = scratch + "/copy";
         std::filesystem::copy_file(table, copy);
         std::filesystem::rename(copy, table);
       },
       "it is not the file the repair changed"},
      // A link to the table itself, through a second name: the identity
      // holds, but no link was there at the repair.
      {"link_to_the_same_file",
       [](const std::string& table, const std::string& scratch) {
         const std::string other = scratch + "/hard";
         std::filesystem::create_hard_link(table, other);
         std::filesystem::remove(table);
         std::filesystem::create_symlink(other, table);
       },
       "it is a symbolic link now, and was not at the repair"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::string top = dir.MakeDir("top");
    const std::string table =
        dir.Write("top/t.dbf", MakeTable({.count = 1, .size = 106}));
    const std::string scratch = dir.MakeDir("elsewhere");
    const std::string journal = dir.path() + "/journal";
    testing::Unprivileged nobody(DBFCHECK_PATH, dir.path());
    if (!nobody.unavailable().empty()) GTEST_SKIP() << nobody.unavailable();
    const auto repair = nobody.Run({"--repair", "--journal", journal, top});
    ASSERT_EQ(repair.status, 1) << repair.err;
    const std::vector<std::uint8_t> repaired = ReadFileBytes(table);
    c.change(table, scratch);
    nobody.HandOver();
    const TreeState before = Snapshot(dir.path());

    const auto undo = nobody.Run({"--undo", journal});
    EXPECT_EQ(undo.status, 1) << undo.err;
    EXPECT_EQ(undo.out, table + ": left alone, " + c.reason +
                            "\nUndone 0, already undone 0, left alone 1, "
                            "failed 0...\n");
    EXPECT_EQ(Snapshot(dir.path()), before);
    EXPECT_EQ(ReadFileBytes(table), repaired);
  }
}

TEST_F(JournalCliTest, ATableRepairedThroughALinkIsUndoneThroughIt) {
  const std::string link = top_ + "/sub/alias.dbf";
  std::filesystem::create_symlink(count_, link);
  const auto repair = Run({"--repair", "--journal", journal_, top_ + "/sub"});
  ASSERT_EQ(repair.status, 1) << repair.err;
  ASSERT_NE(Snapshot(top_), original_);
  const auto undo = Undo();
  EXPECT_EQ(undo.status, 0) << undo.out;
  EXPECT_EQ(undo.out, link +
                          ": undone\nUndone 1, already undone 0, left alone "
                          "0, failed 0...\n");
  EXPECT_EQ(Snapshot(top_), original_);
}

// A journal names table changes only: a line that would write anywhere
// else makes the whole journal invalid, and nothing at all is changed.
TEST_F(JournalCliTest, AJournalNamingOtherChangesIsRefusedWhole) {
  RepairTop();
  const TreeState repaired = Snapshot(top_);
  ScratchDir elsewhere;
  const std::string config =
      elsewhere.Write("app.conf", std::vector<std::uint8_t>(100, 'a'));
  const std::string id = std::to_string(IdOf(config).device) + "\t" +
                         std::to_string(IdOf(config).node);
  const std::string text = ReadText(journal_);
  const struct {
    const char* name;
    std::string added;
    std::string err;
  } cases[] = {
      {"offset_33",
       "write\t" + config + "\t100\t0\t" + id + "\tfile\t33\t61\t62\n",
       "damaged at line 8 (a write of 1 byte at offset 33, which no repair "
       "makes); nothing undone"},
      {"first_byte",
       "write\t" + config + "\t100\t0\t" + id + "\tfile\t0\t61\t03\n",
       "damaged at line 8 (a write of 1 byte at offset 0, which no repair "
       "makes)"},
      {"flags_byte_rewritten",
       "write\t" + config + "\t100\t0\t" + id + "\tfile\t28\t62\t61\n",
       "damaged at line 8 (a write to the flags byte that does not just "
       "flip its index bit)"},
      {"malformed_last_line", "hello world\n",
       "damaged at line 8 (not a record); nothing undone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteText(journal_, text + c.added);
    const auto undo = Undo();
    EXPECT_EQ(undo.status, 2);
    EXPECT_EQ(undo.out, "");
    EXPECT_EQ(undo.err,
              "dbfcheck: " + journal_ + ": " + c.err +
                  (c.err.ends_with("undone") ? "" : "; nothing undone") + "\n");
    EXPECT_EQ(Snapshot(top_), repaired);
    EXPECT_EQ(ReadFileBytes(config), std::vector<std::uint8_t>(100, 'a'));
  }
}

// Only a regular file that starts with a journal's first line is read,
// and at once: nothing else is waited on, read on, or undone.
TEST_F(JournalCliTest, UndoReadsOnlyARegularJournal) {
  RepairTop();
  const TreeState repaired = Snapshot(top_);
  const std::string fifo = dir_.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string empty = dir_.path() + "/empty";
  WriteText(empty, "");
  const std::string notes = dir_.path() + "/notes";
  WriteText(notes, "Undone 4...\n" + ReadText(journal_));
  const struct {
    std::string path;
    std::string err;
  } cases[] = {
      {top_, "not a regular file"},
      {"/dev/null", "not a regular file"},
      {"/dev/zero", "not a regular file"},
      {fifo, "not a regular file"},
      {empty, "empty, not an undo journal"},
      {notes,
       "not an undo journal (its first line is not "
       "\"vorlund-undo-journal 2\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto undo =
        RunProgram(DBFCHECK_PATH, {"--undo", c.path}, "/", "", [] {
          HangAlarm();
          // Reading /dev/zero on would fail here, not fill the machine.
          const struct rlimit memory = {1u << 30, 1u << 30};
          ::setrlimit(RLIMIT_AS, &memory);
        });
    EXPECT_EQ(undo.status, 2);
    EXPECT_EQ(undo.out, "");
    EXPECT_EQ(undo.err, "dbfcheck: " + c.path + ": " + c.err + "\n");
    EXPECT_EQ(Snapshot(top_), repaired);
  }
}

// The journal of an earlier version holds no identities: neither undone
// nor added to.
TEST_F(JournalCliTest, AJournalOfTheOlderFormatIsRefused) {
  const std::vector<std::uint8_t> count = ReadFileBytes(count_);
  const std::string old_format =
      "vorlund-undo-journal 1\n"
      "write\t" +
      count_ + "\t106\t0\t4\t04000000\t01000000\n";
  WriteText(journal_, old_format);
  const auto undo = Undo();
  EXPECT_EQ(undo.status, 2);
  EXPECT_EQ(undo.err,
            "dbfcheck: " + journal_ +
                ": an undo journal of format 1, which does not record which "
                "file each table was; it cannot be undone safely, and "
                "nothing was changed\n");
  const auto repair = RepairTop();
  EXPECT_EQ(repair.status, 2);
  EXPECT_EQ(repair.out, "");
  EXPECT_EQ(repair.err,
            "dbfcheck: " + journal_ +
                ": an undo journal of an older format (1); new records are "
                "not added to it: name a new journal\n");
  EXPECT_EQ(ReadText(journal_), old_format);
  EXPECT_EQ(Snapshot(top_), original_);
}

// The journal's lock, as another run holds it.
class HeldLock {
 public:
  explicit HeldLock(const std::string& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path;
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0) << path;
  }
  ~HeldLock() { Release(); }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

TEST_F(JournalCliTest, ARunWaitsForAnotherHoldingTheJournalThenGivesUp) {
  RepairTop();
  const TreeState repaired = Snapshot(top_);
  const std::string text = ReadText(journal_);
  HeldLock lock(journal_);
  const std::string waiting = "dbfcheck: " + journal_ +
                              ": in use by another run; waiting up to 5 "
                              "seconds\n";
  const std::string gave_up = "dbfcheck: " + journal_ +
                              ": still in use by another run after 5 "
                              "seconds\n";
  const auto undo =
      RunProgram(DBFCHECK_PATH, {"--undo", journal_}, "/", "", HangAlarm);
  EXPECT_EQ(undo.status, 2);
  EXPECT_EQ(undo.out, "");
  EXPECT_EQ(undo.err, waiting + gave_up);
  EXPECT_EQ(Snapshot(top_), repaired);

  dir_.Write("top/count.dbf", original_.at(count_).bytes);  // work to do
  const TreeState before_repair = Snapshot(top_);
  const auto repair =
      Run({"-r", "--repair", "--relink=yes", "--journal", journal_, top_}, "/",
          HangAlarm);
  EXPECT_EQ(repair.status, 2);
  EXPECT_EQ(repair.out, "");
  EXPECT_EQ(repair.err, waiting + gave_up);
  EXPECT_EQ(Snapshot(top_), before_repair);
  EXPECT_EQ(ReadText(journal_), text);
}

TEST_F(JournalCliTest, ARunGoesOnOnceTheOtherLetsTheJournalGo) {
  RepairTop();
  auto lock = std::make_unique<HeldLock>(journal_);
  // dbfcheck in the background, its standard error on a pipe.
  int err_pipe[2];
  ASSERT_EQ(::pipe2(err_pipe, O_CLOEXEC), 0);
  const std::string out_path = dir_.path() + "/undo.out";
  const pid_t pid = ::fork();
  if (pid == 0) {
    HangAlarm();
    ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    ::dup2(err_pipe[1], 2);
    ::execl(DBFCHECK_PATH, DBFCHECK_PATH, "--undo", journal_.c_str(), nullptr);
    _exit(127);
  }
  ::close(err_pipe[1]);
  // Once it says it waits, the lock is let go.
  std::string err;
  char buffer[256];
  while (err.find('\n') == std::string::npos) {
    const ssize_t n = ::read(err_pipe[0], buffer, sizeof buffer);
    if (n <= 0) break;
    err.append(buffer, static_cast<size_t>(n));
  }
  EXPECT_EQ(err, "dbfcheck: " + journal_ +
                     ": in use by another run; waiting up to 5 seconds\n");
  lock.reset();
  for (ssize_t n; (n = ::read(err_pipe[0], buffer, sizeof buffer)) > 0;) {
    err.append(buffer, static_cast<size_t>(n));
  }
  ::close(err_pipe[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << err;
  EXPECT_NE(ReadText(out_path).find("Undone 4,"), std::string::npos);
  EXPECT_EQ(Snapshot(top_), original_);
}

}  // namespace
}  // namespace vorlund
