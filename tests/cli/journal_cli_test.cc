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

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "cli/json_report.h"
#include "journal/journal_format.h"
#include "scan/scoped_fd.h"
#include "support/child_process.h"
#include "support/deep_tree.h"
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

// The records of changes in `journal`, without the "done" records that
// follow each table's last change.
std::vector<journal::JournalRecord> Changes(const std::string& text) {
  std::vector<journal::JournalRecord> changes;
  for (auto& r : journal::ParseJournal(text).records) {
    if (r.kind != journal::JournalRecord::Kind::kDone) changes.push_back(r);
  }
  return changes;
}

// `text` without the "done" records of `table`: as a repair killed before
// its table's changes were over leaves it.
std::string WithoutDone(const std::string& text, const std::string& table) {
  std::string kept;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at) + 1;
    const std::string line = text.substr(at, end - at);
    if (!line.starts_with("done\t" + table + "\t")) kept += line;
    at = end;
  }
  return kept;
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
  EXPECT_EQ(Changes(ReadText(journal_)).size(), 6u);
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
  // A crash while the last change's record (link's flag) was being
  // written: the record is cut short, and the flag was never written.
  std::string text = ReadText(journal_);
  const size_t last = text.rfind("\nwrite\t");
  text.resize(last + 1 + 20);
  WriteText(journal_, text);
  const long cut_line = std::count(text.begin(), text.end(), '\n') + 1;
  std::vector<std::uint8_t> link = ReadFileBytes(link_);
  link[28] = original_.at(link_).bytes[28];
  dir_.Write("top/sub/link.dbf", link);

  const auto undo = Undo();
  EXPECT_EQ(undo.status, 0) << undo.out;
  EXPECT_EQ(undo.err, "dbfcheck: " + journal_ + ": line " +
                          std::to_string(cut_line) +
                          " was cut short and is ignored; its change "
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
      .owner = std::to_string(nobody_->uid()),
      .links = {},
      .offset = 4,
      .old_bytes = {good.begin() + 4, good.begin() + 8},
      .new_bytes = {9, 9, 9, 9},
      .changed_ns = 0};
  std::string text =
      std::string(journal::kJournalHeader) + journal::FormatDirectory(top_);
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

// A journal records the repairs of one directory: a run of another one
// is refused before it begins (an undo keeps below the journal's
// directory).
TEST_F(JournalCliTest, ARunOfAnotherDirectoryNeedsAJournalOfItsOwn) {
  RepairTop();
  const std::string text = ReadText(journal_);
  dir_.Write("top/sub/link.dbf", original_.at(link_).bytes);  // work to do
  const TreeState before = Snapshot(top_);
  const auto r =
      Run({"--repair", "--relink=yes", "--journal", journal_, top_ + "/sub"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "dbfcheck: " + journal_ + ": records the repairs of " +
                       top_ + ", not of " + top_ +
                       "/sub; name a new journal\n");
  EXPECT_EQ(ReadText(journal_), text);
  EXPECT_EQ(Snapshot(top_), before);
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

// The first record makes the journal: a repair that changes nothing
// leaves none (an empty one used to be left, which --undo refused).
TEST_F(JournalCliTest, ARepairThatChangesNothingLeavesNoJournal) {
  RepairTop();
  std::filesystem::remove(journal_);
  const auto again = RepairTop();
  EXPECT_EQ(again.status, 1) << again.err;  // bad.dbf's line, no change
  EXPECT_EQ(again.err, "");
  EXPECT_FALSE(std::filesystem::exists(journal_));
}

// A journal is the running user's own file, named by its own path: a
// link at its name (even one that leads nowhere, which made the run go
// round for ever) or a file someone else may write is a usage error at
// once, and nothing is repaired or undone.
TEST_F(JournalCliTest, AJournalThroughALinkOrNotTheUsersOwnIsRefused) {
  RepairTop();
  const TreeState repaired = Snapshot(top_);
  const std::string text = ReadText(journal_);
  const std::string dangling = dir_.path() + "/dangling";
  std::filesystem::create_symlink(dir_.path() + "/nowhere", dangling);
  const std::string link = dir_.path() + "/link";
  std::filesystem::create_symlink(journal_, link);
  const std::string shared = dir_.path() + "/shared";
  WriteText(shared, text);
  const std::string roots = dir_.path() + "/roots";
  WriteText(roots, text);
  nobody_->HandOver();
  ::chmod(shared.c_str(), 0660);
  ASSERT_EQ(::chown(roots.c_str(), 0, 0), 0);
  ::chmod(roots.c_str(), 0644);
  const std::string through_link =
      ": a symbolic link; a journal is named by its own path, never through "
      "a link\n";
  const struct {
    std::string path;
    std::string err;
  } cases[] = {
      {dangling, through_link},
      {link, through_link},
      {shared,
       ": may be written by other users (mode 0660); a journal must be "
       "writable by its owner alone\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-r", "--repair", "--journal", c.path, top_},
          std::vector<std::string>{"--undo", c.path}}) {
      const auto r = nobody_->Run(args, "/", "", HangAlarm);
      EXPECT_EQ(r.status, 2) << args[0];
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "dbfcheck: " + c.path + c.err);
    }
  }
  // Root's journal, which nobody may read (and not write), is not
  // nobody's.
  const auto r = nobody_->Run({"--undo", roots}, "/", "", HangAlarm);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "dbfcheck: " + roots +
                       ": belongs to user 0, not to the user running "
                       "dbfcheck (" +
                       std::to_string(nobody_->uid()) +
                       "); a journal must be its own\n");
  EXPECT_EQ(Snapshot(top_), repaired);
  EXPECT_EQ(ReadText(journal_), text);
  EXPECT_EQ(ReadText(shared), text);
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/nowhere"));
}

// A journal that is standard output or error too (`--journal J > J`)
// would have the report or the messages written over its records: a usage
// error, by identity whatever name leads to it.
TEST_F(JournalCliTest, AJournalThatIsStandardOutputOrErrorIsRefused) {
  RepairTop();
  const std::string text = ReadText(journal_);
  dir_.Write("top/count.dbf", original_.at(count_).bytes);  // work to do
  const TreeState before = Snapshot(top_);
  const struct {
    const char* name;
    int fd;
    std::string journal;
    std::string err;
  } cases[] = {
      {"stdout", 1, journal_, ": is standard output too"},
      {"stderr", 2, journal_, ": is standard error too"},
      {"another_name", 1, dir_.path() + "/hard", ": is standard output too"},
  };
  ASSERT_EQ(::link(journal_.c_str(), (dir_.path() + "/hard").c_str()), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string journal = journal_;
    const int fd = c.fd;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-r", "--repair", "--journal", c.journal,
                                   top_},
          std::vector<std::string>{"--undo", c.journal}}) {
      WriteText(journal_, text);
      const auto r = Run(args, "/", [journal, fd] {
        HangAlarm();
        const int file = ::open(journal.c_str(), O_WRONLY | O_APPEND);
        if (file < 0 || ::dup2(file, fd) != fd) _exit(120);
      });
      EXPECT_EQ(r.status, 2) << args[0];
      // Nothing of the journal is written over: the message only follows
      // its records when it is standard error.
      const std::string message = "dbfcheck: " + c.journal + c.err +
                                  ", which would be written over it; name "
                                  "another journal\n";
      EXPECT_EQ(ReadText(journal_), c.fd == 2 ? text + message : text);
      if (c.fd == 1) {
        EXPECT_EQ(r.err, message);
      }
    }
  }
  EXPECT_EQ(Snapshot(top_), before);
}

// A link planted in a shared directory (as /tmp is) by another user must
// not make root's run append to a file of root's that the link names.
TEST(JournalCliRootTest, ALinkPlantedInASharedDirectoryIsNotFollowed) {
  ScratchDir dir;
  const std::string tree = dir.MakeDir("tree");
  const std::string table =
      dir.Write("tree/t.dbf", MakeTable({.count = 1, .size = 106}));
  const std::string shared = dir.MakeDir("shared");
  testing::Unprivileged nobody(DBFCHECK_PATH, shared);
  if (!nobody.unavailable().empty()) GTEST_SKIP() << nobody.unavailable();
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  // Root's own journal, of an earlier run, elsewhere.
  const std::string roots = dir.path() + "/roots.journal";
  WriteText(roots, std::string(journal::kJournalHeader));
  ::chmod(roots.c_str(), 0600);
  const std::string planted = shared + "/nightly.journal";
  // Planted by nobody.
  testing::ProgramResult planting =
      RunProgram("setpriv",
                 {"--reuid=" + std::to_string(nobody.uid()),
                  "--regid=" + std::to_string(nobody.gid()), "--clear-groups",
                  "ln", "-s", roots, planted},
                 "/");
  ASSERT_EQ(planting.status, 0) << planting.err;
  const std::vector<std::uint8_t> before = ReadFileBytes(table);

  const auto r =
      RunProgram(DBFCHECK_PATH, {"--repair", "--journal", planted, tree}, "/",
                 "", HangAlarm);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "dbfcheck: " + planted +
                       ": a symbolic link; a journal is named by its own "
                       "path, never through a link\n");
  EXPECT_EQ(ReadText(roots), journal::kJournalHeader);
  EXPECT_EQ(ReadFileBytes(table), before);
}

TEST_F(JournalCliTest, DamagedJournalUndoesNothing) {
  Repair();
  std::string text = ReadText(journal_);
  text.insert(text.find('\n', text.find('\n') + 1) + 1, "garbage\n");
  WriteText(journal_, text);
  const TreeState repaired = Snapshot(top_);
  const auto undo = Undo();
  EXPECT_EQ(undo.status, 2);
  EXPECT_NE(undo.err.find("damaged at line 3 (not a record); nothing undone"),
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
  // Killed there, it kept no record of the table's change time either.
  WriteText(journal_, WithoutDone(ReadText(journal_), ro_));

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
      // Removed, then a copy put in its place (rm, then cp): the file
      // system may well give the copy the table's inode (ext4 does at
      // once); its birth is another.
      {"removed_then_copied",
       [](const std::string& table, const std::string& scratch) {
         const std::string copy = scratch + "/copy";
         std::filesystem::copy_file(table, copy);
         std::filesystem::remove(table);
         std::filesystem::copy_file(copy, table);
       },
       "it is not the file the repair changed"},
      // Its bytes as the repair left them, but something done to it since
      // (here its mode set again as it was): its change time moved.
      {"changed_since",
       [](const std::string& table, const std::string&) {
         struct stat st;
         ::stat(table.c_str(), &st);
         ::chmod(table.c_str(), st.st_mode & 07777);
       },
       "it changed after the repair (its change time is not the one the "
       "repair left)"},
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

// DIRECTORY given with a link and ".." in it: the kernel takes ".." from
// where the link led, not from the text. The journal names the tables
// where the run's handles found them, never by the text made tidy.
TEST_F(JournalCliTest, RecordsNameTablesWhereTheHandlesFoundThem) {
  const std::string there =
      dir_.Write("other/x/t.dbf", MakeTable({.count = 1, .size = 106}));
  dir_.MakeDir("other/deep");
  // What the text would name, made tidy: another table, never touched.
  const std::string decoy =
      dir_.Write("top/x/t.dbf", MakeTable({.count = 1, .size = 106}));
  std::filesystem::create_symlink(dir_.path() + "/other/deep", top_ + "/link");
  const std::vector<std::uint8_t> table = ReadFileBytes(there);
  const auto repair =
      Run({"--repair", "--journal", journal_, "top/link/../x"}, dir_.path());
  ASSERT_EQ(repair.status, 1) << repair.err;
  EXPECT_EQ(ReadFileBytes(decoy), table);
  const journal::ParsedJournal parsed =
      journal::ParseJournal(ReadText(journal_));
  ASSERT_EQ(Changes(ReadText(journal_)).size(), 1u);
  EXPECT_EQ(parsed.records[0].path, there);

  const auto undo = Undo();
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  EXPECT_EQ(undo.out, there +
                          ": undone\nUndone 1, already undone 0, left "
                          "alone 0, failed 0...\n");
  EXPECT_EQ(ReadFileBytes(there), table);
}

// A working directory deeper than PATH_MAX: the journal still names each
// table by its absolute path (longer than PATH_MAX then), and --undo opens
// such a path a name at a time.
TEST_F(JournalCliTest, AWorkingDirectoryPastPathMaxIsRecordedAndUndoneInFull) {
  testing::DeepTreeRoot root(top_);
  ASSERT_GE(root.fd(), 0);
  const std::string component(200, 'd');
  const int levels = PATH_MAX / 201 + 2;
  const int deep = testing::MakeNested(root.fd(), component, levels);
  ASSERT_GE(deep, 0);
  const std::vector<std::uint8_t> table = MakeTable({.count = 1, .size = 106});
  ASSERT_TRUE(testing::WriteFileAt(deep, "t.dbf", table));
  ::close(deep);
  std::string expected = top_;
  for (int i = 0; i < levels; ++i) expected += "/" + component;
  expected += "/t.dbf";
  ASSERT_GT(expected.size(), static_cast<size_t>(PATH_MAX));
  // Into it a name at a time: no path that long can be handed to chdir.
  const auto into_deep = [&] {
    if (::chdir(top_.c_str()) != 0) _exit(120);
    for (int i = 0; i < levels; ++i) {
      if (::chdir(component.c_str()) != 0) _exit(121);
    }
  };
  const auto repair = Run({"--repair", "--journal", journal_}, "/", into_deep);
  ASSERT_EQ(repair.status, 1) << repair.err;
  const journal::ParsedJournal parsed =
      journal::ParseJournal(ReadText(journal_));
  ASSERT_EQ(Changes(ReadText(journal_)).size(), 1u);
  EXPECT_EQ(parsed.records[0].path, expected);

  const auto undo = Undo();
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.out, expected +
                          ": undone\nUndone 1, already undone 0, "
                          "left alone 0, failed 0...\n");
  int at = ::dup(root.fd());
  for (int i = 0; i < levels; ++i) {
    const int next = ::openat(at, component.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(at);
    at = next;
  }
  ASSERT_GE(at, 0);
  const ScopedFd held(at);
  const ScopedFd file(::openat(held.fd(), "t.dbf", O_RDONLY));
  std::vector<std::uint8_t> now(table.size());
  ASSERT_EQ(::read(file.fd(), now.data(), now.size()),
            static_cast<ssize_t>(now.size()));
  EXPECT_EQ(now, table);
}

// A journal names table changes only: a line that would write anywhere
// else makes the whole journal invalid, and nothing at all is changed.
TEST_F(JournalCliTest, AJournalNamingOtherChangesIsRefusedWhole) {
  // A file of 100 bytes in the tree, named as a table, and one elsewhere.
  const std::string config =
      dir_.Write("top/conf/app.dbf", std::vector<std::uint8_t>(100, 'a'));
  ScratchDir elsewhere;
  const std::string outside =
      elsewhere.Write("app.dbf", std::vector<std::uint8_t>(100, 'a'));
  const std::string not_a_table =
      dir_.Write("top/conf/app.conf", std::vector<std::uint8_t>(100, 'a'));
  RepairTop();
  const TreeState repaired = Snapshot(top_);
  // The identity, a birth not known and root as the owner.
  const std::string id = std::to_string(IdOf(config).device) + "\t" +
                         std::to_string(IdOf(config).node) + "\t0\t0";
  const std::string text = ReadText(journal_);
  const std::string line =
      "line " + std::to_string(std::count(text.begin(), text.end(), '\n') + 1);
  const struct {
    const char* name;
    std::string added;
    std::string err;
  } cases[] = {
      {"offset_33",
       "write\t" + config + "\t100\t0\t" + id + "\t-\t33\t61\t62\n",
       "damaged at " + line +
           " (a write of 1 byte at offset 33, which no repair "
           "makes); nothing undone"},
      {"first_byte",
       "write\t" + config + "\t100\t0\t" + id + "\t-\t0\t61\t03\n",
       "damaged at " + line +
           " (a write of 1 byte at offset 0, which no repair "
           "makes)"},
      {"flags_byte_rewritten",
       "write\t" + config + "\t100\t0\t" + id + "\t-\t28\t62\t61\n",
       "damaged at " + line +
           " (a write to the flags byte that does not just "
           "flip its index bit)"},
      // Below the directory of the repairs only, and tables only.
      {"outside_the_directory",
       "write\t" + outside + "\t100\t0\t" + id + "\t-\t4\t61616161\t01000000\n",
       "damaged at " + line +
           " (a path that is not below the journal's directory); nothing "
           "undone"},
      {"not_named_as_a_table",
       "write\t" + not_a_table + "\t100\t0\t" + id +
           "\t-\t4\t61616161\t01000000\n",
       "damaged at " + line +
           " (a file that is not named as a table); nothing undone"},
      {"malformed_last_line", "hello world\n",
       "damaged at " + line + " (not a record); nothing undone"},
      // The line names one file, the system would read another.
      {"nul_in_path",
       "readonly\t" + config + "%00.dbf\t100\t0\t" + id + "\t-\n",
       "damaged at " + line + " (not a record); nothing undone"},
      {"relative_path", "readonly\tapp.dbf\t100\t0\t" + id + "\t-\n",
       "damaged at " + line + " (a path that is not absolute); nothing undone"},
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
    for (const std::string& file : {config, outside, not_a_table}) {
      EXPECT_EQ(ReadFileBytes(file), std::vector<std::uint8_t>(100, 'a'));
    }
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
      {notes,
       "not an undo journal (its first line is not "
       "\"vorlund-undo-journal 3\")"},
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
  // An empty journal is one whose run never changed a table: nothing to
  // undo.
  const auto undo = RunProgram(DBFCHECK_PATH, {"--undo", empty}, "/");
  EXPECT_EQ(undo.status, 0) << undo.err;
  EXPECT_EQ(undo.out,
            "Undone 0, already undone 0, left alone 0, failed 0...\n");
  EXPECT_EQ(Snapshot(top_), repaired);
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
                ": an undo journal of format 1, which does not record all "
                "that shows a table is still the file repaired; it cannot be "
                "undone safely, and nothing was changed\n");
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
  // As the journal's owner: no one else's undo would take it at all.
  const auto undo = Run({"--undo", journal_}, "/", HangAlarm);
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
  // As the journal's owner: no one else's undo would take it at all.
  const std::vector<std::string> command =
      nobody_->Command({"--undo", journal_});
  std::vector<char*> argv;
  for (const std::string& arg : command)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    HangAlarm();
    ::dup2(::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    ::dup2(err_pipe[1], 2);
    ::execvp(argv[0], argv.data());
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

// An interrupt while the run waits for the journal's lock, before any
// table: noted, not the end of the process. The run checks nothing and
// writes its whole report (here a JSON document), and the journal is as
// it was.
TEST_F(JournalCliTest, AnInterruptBeforeTheFirstTableEndsTheRunWithItsReport) {
  RepairTop();
  dir_.Write("top/count.dbf", original_.at(count_).bytes);  // work to do
  nobody_->HandOver();
  const TreeState before = Snapshot(top_);
  const std::string text = ReadText(journal_);
  auto lock = std::make_unique<HeldLock>(journal_);
  testing::ChildProcess run(
      nobody_->Command({"--format=json", "-r", "--repair", "--relink=yes",
                        "--journal", journal_, top_}),
      {.stall_errors = true, .in_child = HangAlarm});
  // Held writing its notice that it waits for the lock.
  ASSERT_TRUE(run.WaitUntilWritingTo(2));
  run.Signal(SIGINT);
  ASSERT_TRUE(run.WaitUntilNotCatching(SIGINT));
  lock.reset();
  const testing::ChildProcess::Ending end = run.Wait();
  EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
  EXPECT_EQ(end.status, 130);
  cli::Json doc;
  ASSERT_NO_THROW(doc = cli::Json::parse(run.Output())) << run.Output();
  EXPECT_EQ(doc["checked"], 0);
  EXPECT_EQ(doc["interrupted"], true);
  EXPECT_EQ(ReadText(journal_), text);
  EXPECT_EQ(Snapshot(top_), before);
}

// A journal as a record of `path`'s current state: what it is now, as a
// forger who may read it (and stat it) would write it.
journal::JournalRecord RecordOf(const std::string& path) {
  struct statx stx;
  EXPECT_EQ(::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW,
                    STATX_BASIC_STATS | STATX_BTIME, &stx),
            0)
      << path;
  journal::JournalRecord r;
  r.path = path;
  r.size = static_cast<std::int64_t>(stx.stx_size);
  r.id = IdOf(path);
  r.born_ns =
      (stx.stx_mask & STATX_BTIME) != 0
          ? stx.stx_btime.tv_sec * 1'000'000'000LL + stx.stx_btime.tv_nsec
          : 0;
  r.owner = std::to_string(stx.stx_uid);
  return r;
}

// A write at offset 4 of `path` whose "new" bytes are those there now and
// whose "old" ones are the forger's choice.
journal::JournalRecord ForgedWrite(const std::string& path) {
  journal::JournalRecord r = RecordOf(path);
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  r.kind = journal::JournalRecord::Kind::kWrite;
  r.offset = 4;
  r.new_bytes.assign(bytes.begin() + 4, bytes.begin() + 8);
  r.old_bytes = {'o', 'w', 'n', 'd'};
  return r;
}

// An undo stays within what a repair of a table could have done, whoever
// wrote the journal: root's --undo of a journal an unprivileged user wrote
// by hand (naming root's files, with their true identities) changes
// nothing.
TEST(JournalCliRootTest, AnUndoStaysWithinWhatARepairCouldHaveDone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to undo as root";
  ScratchDir dir;
  // Root's: a password-like file, a file named as a table that is none,
  // and a table.
  const std::string private_dir = dir.MakeDir("private");
  const std::string line = "root:x:0:0:root:/root:/bin/bash\nbin:x:1:1::/:\n";
  const std::vector<std::uint8_t> secret(line.begin(), line.end());
  const std::string shadow = dir.Write("private/shadow", secret);
  const std::string notes = dir.Write("private/notes.dbf", secret);
  const std::string table =
      dir.Write("private/t.dbf", MakeTable({.count = 4, .size = 106}));
  // The unprivileged user's own directory, with a link of theirs into
  // root's.
  const std::string shared = dir.MakeDir("shared");
  const std::string link = shared + "/link";
  std::filesystem::create_symlink(private_dir, link);
  testing::Unprivileged nobody(DBFCHECK_PATH, shared);
  if (!nobody.unavailable().empty()) GTEST_SKIP() << nobody.unavailable();
  std::map<std::string, std::vector<std::uint8_t>> before;
  for (const std::string& f : {shadow, notes, table}) {
    before[f] = ReadFileBytes(f);
  }

  // Journals as the user may write them: the directory line, then records.
  const auto text = [](const std::string& directory,
                       const std::vector<journal::JournalRecord>& records) {
    std::string t = std::string(journal::kJournalHeader) +
                    journal::FormatDirectory(directory);
    for (const auto& r : records) t += journal::FormatRecord(r);
    return t;
  };
  journal::JournalRecord through_link = ForgedWrite(table);
  through_link.path = link + "/t.dbf";
  through_link.links = {static_cast<std::size_t>(
      std::count(shared.begin(), shared.end(), '/') + 1)};
  journal::JournalRecord dot_dot = ForgedWrite(table);
  dot_dot.path = shared + "/../private/t.dbf";
  const struct {
    const char* name;
    std::string journal;
    bool users_own;  // as the user left it; else root took it over
    int status;
    std::string err;  // found in standard error
  } cases[] = {
      {"the_users_journal", text(private_dir, {ForgedWrite(shadow)}), true, 2,
       ": belongs to user " + std::to_string(nobody.uid())},
      {"not_named_as_a_table", text(private_dir, {ForgedWrite(shadow)}), false,
       2, "(a file that is not named as a table)"},
      {"not_a_table", text(private_dir, {ForgedWrite(notes)}), false, 2,
       ": damaged: it names " + notes +
           ": it does not read as a table (its first byte is 72); nothing "
           "undone"},
      {"outside_its_directory", text(shared, {ForgedWrite(table)}), false, 2,
       "(a path that is not below the journal's directory)"},
      {"dot_dot", text(shared, {dot_dot}), false, 2,
       "(a path that is not absolute)"},
      // A link of the user's into root's directory: a repair would not
      // have followed it, and the undo does not either.
      {"through_the_users_link", text(shared, {through_link}), false, 1,
       "left alone, the link link on its way is not one a repair follows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = shared + "/" + c.name + ".journal";
    WriteText(path, c.journal);
    ::chmod(path.c_str(), 0600);
    if (c.users_own) {
      nobody.HandOver();
    } else {
      ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    }
    const auto undo =
        RunProgram(DBFCHECK_PATH, {"--undo", path}, "/", "", HangAlarm);
    EXPECT_EQ(undo.status, c.status) << undo.out << undo.err;
    EXPECT_NE((undo.out + undo.err).find(c.err), std::string::npos)
        << undo.out << undo.err;
    for (const auto& [file, bytes] : before) {
      EXPECT_EQ(ReadFileBytes(file), bytes) << file;
    }
  }
}

}  // namespace
}  // namespace vorlund
