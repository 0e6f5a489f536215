// dbfcheck --jobs 32 against --jobs 1 on generated trees, in every mode:
// the same bytes on standard output and standard error, the same exit
// status, and every file left with the same bytes and mode. The runs are
// made as nobody on a tree nobody owns, so that a wrong path can change
// nothing outside it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <random>
#include <sstream>

#include "support/deep_tree.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"
#include "support/unprivileged.h"

namespace vorlund {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::ReadFileBytes;

struct FileState {
  std::vector<std::uint8_t> bytes;
  mode_t mode = 0;
  std::string link;  // a symbolic link's target
  bool operator==(const FileState&) const = default;
};

void PrintTo(const FileState& s, std::ostream* os) {
  *os << "mode " << std::oct << s.mode << std::dec << ", " << s.bytes.size()
      << " bytes" << (s.link.empty() ? "" : ", link to " + s.link);
  if (s.bytes.size() >= 8) *os << ", count " << testing::CountAt(s.bytes);
}

// A journal record's modification time, identity and birth differ between
// two trees made alike, and so does a "done" record's change time; the
// rest of the record must not.
std::string WithoutIdentities(const std::string& journal) {
  std::istringstream in(journal);
  std::string result;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) {
      fields.push_back(field);
    }
    if (fields.size() >= 9) {
      fields[3] = fields[4] = fields[5] = fields[6] = "*";
    }
    if (fields[0] == "done") fields.back() = "*";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      result += (i ? "\t" : "") + fields[i];
    }
    result += '\n';
  }
  return result;
}

// Every file, directory and link under `root`, by relative path.
std::map<std::string, FileState> TreeState(const std::string& root) {
  std::map<std::string, FileState> state;
  for (auto it = fs::recursive_directory_iterator(root);
       it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    FileState s;
    s.mode = st.st_mode & 07777;
    if (S_ISLNK(st.st_mode)) {
      s.link = fs::read_symlink(it->path()).string();
    } else if (S_ISREG(st.st_mode)) {
      s.bytes = ReadFileBytes(path);
    }
    const std::string relative = path.substr(root.size());
    if (relative.ends_with(".journal")) {
      const std::string text =
          WithoutIdentities({s.bytes.begin(), s.bytes.end()});
      s.bytes.assign(text.begin(), text.end());
    }
    state[relative] = std::move(s);
    // Past PATH_MAX there is nothing of ours to compare.
    if (path.size() > 3000) it.disable_recursion_pending();
  }
  return state;
}

class DbfcheckJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    work_ = dir_.MakeDir("work");
    tree_ = work_ + "/tree";
    nobody_ = std::make_unique<testing::Unprivileged>(DBFCHECK_PATH, work_);
    if (!nobody_->unavailable().empty()) GTEST_SKIP() << nobody_->unavailable();
  }

  // A tree of tables in nested directories with every kind of finding: a
  // wrong count, a flag to link (its index in another letter case) or to
  // unlink, a bad version byte, read-only tables, an empty one; a table
  // with a second name (a link, and a hard link) whose repair the second
  // name must see; a FIFO and a dangling link named like tables; a link
  // back up the tree and one to another directory of tables; and two
  // directories too deep to be read, far apart.
  void MakeTree() {
    std::mt19937 random(20261212);
    auto chance = [&](int percent) {
      return static_cast<int>(random() % 100) < percent;
    };
    std::vector<std::string> dirs = {""};
    for (int i = 0; i < 24; ++i) {
      const std::string parent = dirs[random() % dirs.size()];
      dirs.push_back(parent + (i % 3 ? "Sub" : "sub") + std::to_string(i) +
                     "/");
    }
    for (int i = 0; i < 300; ++i) {
      const std::string dir = dirs[random() % dirs.size()];
      const std::string name = "T" + std::to_string(i);
      const int records = static_cast<int>(random() % 5);
      testing::TableLayout t;
      t.count = chance(15) ? records + 2 : records;
      t.size = 65 + 10 * records + 1;
      const bool index = chance(30);
      t.flags = index != chance(10) ? 1 : 0;
      if (chance(3)) t.version = 0x8B;
      const std::string path =
          dir_.Write("work/tree/" + dir + name + (i % 2 ? ".dbf" : ".DBF"),
                     testing::MakeTable(t));
      if (index)
        dir_.Write("work/tree/" + dir + "t" + std::to_string(i) + ".CDX", {});
      if (chance(8)) {
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
      }
    }
    const std::string top = tree_ + "/";
    dir_.Write("work/tree/empty.dbf", {});
    dir_.Write("work/tree/alias/first.dbf",
               testing::MakeTable({.count = 9, .size = 96}));
    ASSERT_EQ(::chmod((top + "alias/first.dbf").c_str(), 0444), 0);
    ASSERT_EQ(::symlink("first.dbf", (top + "alias/second.dbf").c_str()), 0);
    dir_.Write("work/tree/alias/hard.dbf",
               testing::MakeTable({.count = 7, .flags = 1, .size = 96}));
    ASSERT_EQ(::link((top + "alias/hard.dbf").c_str(),
                     (top + "alias/linked.dbf").c_str()),
              0);
    ASSERT_EQ(::mkfifo((top + "alias/pipe.dbf").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("nowhere.dbf", (top + "alias/gone.dbf").c_str()), 0);
    ASSERT_EQ(::symlink("..", (top + "alias/up").c_str()), 0);
    // With --follow, a second way into a directory of tables.
    ASSERT_EQ(::symlink("../sub0", (top + "alias/again").c_str()), 0);
    for (const char* deep : {"a_deep", "z_deep"}) {
      deep_.push_back(std::make_unique<testing::DeepTreeRoot>(
          dir_.MakeDir(std::string("work/tree/") + deep)));
      const int root = deep_.back()->fd();
      ASSERT_GE(root, 0);
      const int fd =
          testing::MakeNested(root, std::string(250, 'd'), PATH_MAX / 251 + 1);
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(testing::WriteFileAt(fd, "far.dbf", testing::GoodTable(1)));
      ::close(fd);
    }
    // All of it nobody's, so that nobody can repair it.
    nobody_->HandOver();
  }

  struct Outcome {
    ProgramResult result;
    std::map<std::string, FileState> tree;
  };

  // Makes the tree afresh at the same place, runs dbfcheck as nobody with
  // `args` (DIRECTORY last), and takes the tree's state.
  Outcome RunOnFreshTree(std::vector<std::string> args,
                         const std::string& input,
                         const std::function<void()>& in_child = nullptr) {
    std::error_code ignored;
    deep_.clear();  // what lies past PATH_MAX first
    fs::remove_all(tree_, ignored);
    std::filesystem::remove(work_ + "/run.journal", ignored);
    MakeTree();
    args.push_back(tree_);
    Outcome outcome;
    outcome.result = nobody_->Run(args, work_, input, in_child);
    outcome.tree = TreeState(work_);
    return outcome;
  }

  void ExpectSameWithOneAndManyJobs(const std::vector<std::string>& args,
                                    const std::string& input = "") {
    auto with = [&](const char* jobs) {
      std::vector<std::string> all = {"--jobs", jobs};
      all.insert(all.end(), args.begin(), args.end());
      return all;
    };
    const Outcome one = RunOnFreshTree(with("1"), input);
    const Outcome many = RunOnFreshTree(with("32"), input);
    EXPECT_EQ(many.result.out, one.result.out);
    EXPECT_EQ(many.result.err, one.result.err);
    EXPECT_EQ(many.result.status, one.result.status);
    EXPECT_EQ(many.tree, one.tree);
    // The runs checked the tree: the closing line, or the JSON count.
    EXPECT_TRUE(one.result.out.find("Checked ") != std::string::npos ||
                one.result.out.find("\"checked\": ") != std::string::npos)
        << one.result.err;
  }

  testing::ScratchDir dir_;
  // Gone before dir_, which cannot remove what lies past PATH_MAX.
  std::vector<std::unique_ptr<testing::DeepTreeRoot>> deep_;
  std::unique_ptr<testing::Unprivileged> nobody_;
  std::string work_, tree_;
};

struct ModeCase {
  const char* name;
  std::vector<std::string> args;
  std::string input;  // the replies to the question
};

void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class DbfcheckJobsModeTest : public DbfcheckJobsTest,
                             public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DbfcheckJobsModeTest, SameBytesWithOneAndManyJobs) {
  ExpectSameWithOneAndManyJobs(GetParam().args, GetParam().input);
}

const std::string kJournal = "--journal=run.journal";

INSTANTIATE_TEST_SUITE_P(
    Modes, DbfcheckJobsModeTest,
    ::testing::Values(
        ModeCase{"report", {"-r"}, ""},
        ModeCase{"report_one_directory", {}, ""},
        ModeCase{"report_json", {"-r", "--format=json"}, ""},
        ModeCase{"report_relink_yes", {"-r", "--relink=yes"}, ""},
        ModeCase{"report_replies", {"-r", "--relink=ask"}, "y\nn\n\no\n"},
        ModeCase{"report_end_of_input", {"-r", "--relink=ask"}, "y\n"},
        ModeCase{"repair_relink_no", {"-r", "--repair", "--relink=no"}, ""},
        ModeCase{"repair_relink_yes", {"-r", "--repair", "--relink=yes"}, ""},
        ModeCase{"repair_replies",
                 {"-r", "--repair", "--relink=ask"},
                 "y\nn\ny\n\nn\na\n"},
        ModeCase{"repair_cancel", {"-r", "--repair", "--relink=ask"}, "n\nc\n"},
        ModeCase{
            "repair_no_to_all", {"-r", "--repair", "--relink=ask"}, "y\no\n"},
        ModeCase{"repair_one_directory", {"--repair", "--relink=yes"}, ""},
        ModeCase{"repair_json",
                 {"-r", "--repair", "--relink=yes", "--format=json"},
                 ""},
        ModeCase{
            "repair_journal", {"-r", "--repair", "--relink=yes", kJournal}, ""},
        ModeCase{"repair_journal_json",
                 {"-r", "--repair", "--relink=ask", "--format=json", kJournal},
                 "a\n"},
        ModeCase{"follow_report", {"-r", "-L"}, ""},
        ModeCase{"follow_repair",
                 {"-r", "--follow", "--repair", "--relink=yes"},
                 ""},
        ModeCase{"follow_repair_journal_replies",
                 {"-r", "--follow", "--repair", "--relink=ask", kJournal},
                 "y\nn\ny\ny\nn\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The directories past PATH_MAX are named on standard error in the order of
// the tables, not in the order the workers happened to reach them.
TEST_F(DbfcheckJobsTest, UnreadableDirectoriesNamedInSortedOrder) {
  const Outcome many = RunOnFreshTree({"--jobs", "32", "-r"}, "");
  const std::size_t a = many.result.err.find("/a_deep/");
  const std::size_t z = many.result.err.find("/z_deep/");
  ASSERT_NE(a, std::string::npos) << many.result.err;
  ASSERT_NE(z, std::string::npos) << many.result.err;
  EXPECT_LT(a, z);
}

// A repair with many jobs undoes as one with one job does: back to the
// tree as it was made.
TEST_F(DbfcheckJobsTest, RepairWithManyJobsUndoesToTheTreeAsMade) {
  const Outcome before = RunOnFreshTree({"--jobs", "1", "-r"}, "");
  const Outcome repaired = RunOnFreshTree(
      {"--jobs", "32", "-r", "--repair", "--relink=yes", kJournal}, "");
  // 3: the directories past PATH_MAX could not be read.
  ASSERT_EQ(repaired.result.status, 3) << repaired.result.err;
  EXPECT_NE(repaired.tree, before.tree);
  const ProgramResult undo = nobody_->Run({"--undo", "run.journal"}, work_);
  EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
  auto after = TreeState(work_);
  after.erase("/run.journal");
  EXPECT_EQ(after, before.tree);
}

// Within a low limit on open files, a tree of many directories is checked
// with as many jobs as asked for as it is without the limit: the kept
// directory handles and the tables read ahead make room for each other.
TEST_F(DbfcheckJobsTest, LowLimitOnOpenFiles) {
  const Outcome free =
      RunOnFreshTree({"--jobs", "1", "-r", "--repair", "--relink=yes"}, "");
  const Outcome limited = RunOnFreshTree(
      {"--jobs", "32", "-r", "--repair", "--relink=yes"}, "", [] {
        const struct rlimit limit = {24, 24};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(125);
      });
  EXPECT_EQ(limited.result.out, free.result.out);
  EXPECT_EQ(limited.result.err, free.result.err);
  EXPECT_EQ(limited.result.status, free.result.status);
  EXPECT_EQ(limited.tree, free.tree);
}

// With no thread to be had beyond its own (a limit on the user's
// processes, which threads count against), a run with many jobs goes on
// with the run's own thread and says what a run with one job says,
// instead of ending without a report. (A report: the user it runs as owns
// nothing here.)
TEST_F(DbfcheckJobsTest, ThreadsThatCannotStart) {
  RunOnFreshTree({"--version"}, "");  // the tree, made as the runs see it
  auto run = [&](const char* jobs, bool limited) {
    std::vector<std::string> argv =
        nobody_->CommandAsLoneUser({"--jobs", jobs, "-r", tree_});
    const std::string program = argv.front();
    argv.erase(argv.begin());
    return testing::RunProgram(
        program, argv, "/", "", limited ? std::function<void()>([] {
          const struct rlimit one = {1, 1};
          if (::setrlimit(RLIMIT_NPROC, &one) != 0) _exit(125);
        })
                               : std::function<void()>());
  };
  const ProgramResult free = run("1", false);
  ASSERT_NE(free.out.find("Checked "), std::string::npos) << free.err;
  const ProgramResult limited = run("32", true);
  EXPECT_EQ(limited.out, free.out);
  EXPECT_EQ(limited.err, free.err);
  EXPECT_EQ(limited.status, free.status);
}

}  // namespace
}  // namespace vorlund
