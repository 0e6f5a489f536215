// dbfcheck run as an unprivileged user (nobody, through setpriv) on a tree
// that root owns: real permission failures rather than fakes. A directory
// it cannot read is skipped with a warning and its siblings are searched,
// a table it cannot open is reported, a read-only table it may not make
// writable is reported and left alone, and nothing else on disk changes.

#include "support/unprivileged.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <sstream>

#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"

namespace vorlund {
namespace {

using testing::ReadFileBytes;
using testing::RunProgram;

struct FileState {
  std::vector<std::uint8_t> bytes;
  mode_t mode = 0;
  uid_t owner = 0;
  bool operator==(const FileState&) const = default;
};

void PrintTo(const FileState& s, std::ostream* os) {
  *os << "mode " << std::oct << s.mode << std::dec << ", owner " << s.owner
      << ", " << s.bytes.size() << " bytes";
  if (s.bytes.size() >= 8) *os << ", count " << testing::CountAt(s.bytes);
}

FileState StateOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return {ReadFileBytes(path), st.st_mode & 07777, st.st_uid};
}

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

class UnprivilegedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    uid_ = nobody->pw_uid;
    gid_ = nobody->pw_gid;
    as_nobody_ = {"setpriv", "--reuid=" + std::to_string(uid_),
                  "--regid=" + std::to_string(gid_), "--clear-groups"};
    auto probe = as_nobody_;
    probe.push_back("true");
    if (RunProgram(probe, "/").status != 0) {
      GTEST_SKIP() << "setpriv is missing or cannot change user";
    }

    // nobody must reach the tree and run the program from inside it.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    program_ = dir_.Write("bin/dbfcheck", ReadFileBytes(DBFCHECK_PATH));
    ASSERT_EQ(::chmod(program_.c_str(), 0755), 0);

    top_ = dir_.MakeDir("top");
    Add("top/mine.dbf", 0644, true);             // nobody's own: repaired
    Add("top/own_ro.dbf", 0444, true, true);     // nobody's own, read-only
    Add("top/rootgood.dbf", 0644, false, true);  // readable, not writable
    Add("top/locked.dbf", 0600, false);          // cannot even be read
    Add("top/rootro.dbf", 0444, false, true);    // read-only, not nobody's
    Add("top/secret/hidden.dbf", 0644, true);    // in a directory 0700
    Add("top/searchonly/so.dbf", 0644, true);    // in a directory 0711
    Add("top/sibling/sib.dbf", 0644, true);
    ASSERT_EQ(::chmod((top_ + "/secret").c_str(), 0700), 0);
    ASSERT_EQ(::chmod((top_ + "/searchonly").c_str(), 0711), 0);
    // The scratch directory's own parents may keep nobody out.
    auto reach = as_nobody_;
    reach.insert(reach.end(), {"test", "-r", top_ + "/mine.dbf"});
    if (RunProgram(reach, "/").status != 0) {
      GTEST_SKIP() << "nobody cannot reach " << dir_.path();
    }
  }

  // A table with a wrong count, or a clean one; owned by nobody or root.
  void Add(const std::string& relative, mode_t mode, bool nobodys,
           bool clean = false) {
    const std::string path = dir_.Write(
        relative, clean ? testing::GoodTable(2)
                        : testing::MakeTable({.count = 1, .size = 106}));
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    if (nobodys) {
      ASSERT_EQ(::chown(path.c_str(), uid_, gid_), 0);
    }
    paths_.push_back(path);
  }

  std::map<std::string, FileState> Snapshot() const {
    std::map<std::string, FileState> states;
    for (const auto& p : paths_) states[p] = StateOf(p);
    return states;
  }

  testing::ProgramResult Run(const std::vector<std::string>& args) {
    auto argv = as_nobody_;
    argv.push_back(program_);
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, "/");
  }

  std::string Expected(const std::vector<std::string>& top_lines,
                       int checked) const {
    std::string out = "============\nDirectory: " + top_ + "/\n";
    for (const auto& l : top_lines) out += l + "\n";
    return out + "============\nDirectory: " + top_ +
           "/sibling/\nsib.dbf      Recs is 1, s/b 4\nChecked " +
           std::to_string(checked) + " files...\n";
  }

  std::vector<std::string> Warnings() const {
    return {"dbfcheck: cannot read directory " + top_ +
                "/searchonly/: Permission denied",
            "dbfcheck: cannot read directory " + top_ +
                "/secret/: Permission denied"};
  }

  testing::ScratchDir dir_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::vector<std::string> as_nobody_;
  std::string program_, top_;
  std::vector<std::string> paths_;
};

TEST_F(UnprivilegedTest, ReportOnlyChangesNothing) {
  const auto before = Snapshot();
  const auto r = Run({"-r", top_});
  EXPECT_EQ(r.out, Expected({"locked.dbf   - Open ERROR",
                             "mine.dbf     Recs is 1, s/b 4",
                             "own_ro.dbf   R/O", "rootro.dbf   R/O"},
                            6));
  EXPECT_EQ(SortedLines(r.err), Warnings());
  EXPECT_EQ(r.status, 3);  // directories not read count above table lines
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(UnprivilegedTest, RepairChangesOnlyWhatItMay) {
  auto expected = Snapshot();
  const auto r = Run({"--repair", "-r", top_});
  // A table nobody may not write cannot be opened for the repair, even
  // when nothing about it is wrong.
  EXPECT_EQ(r.out, Expected({"locked.dbf   - Open ERROR",
                             "mine.dbf     Recs is 1, s/b 4",
                             "own_ro.dbf   R/O", "rootgood.dbf - Open ERROR",
                             "rootro.dbf   R/O - Open ERROR"},
                            6));
  EXPECT_EQ(SortedLines(r.err), Warnings());
  EXPECT_EQ(r.status, 3);  // directories not read count above table lines

  for (const char* fixed : {"top/mine.dbf", "top/sibling/sib.dbf"}) {
    auto& state = expected[dir_.path() + "/" + fixed];
    state.bytes[4] = 4;  // the count, and nothing else
  }
  expected[dir_.path() + "/top/own_ro.dbf"].mode = 0644;
  EXPECT_EQ(Snapshot(), expected);
}

// A link planted by another user (daemon) in nobody's tree, aimed at a file
// of nobody's that daemon may not change: run by nobody, whose rights would
// allow the change, the repair must not go through the link.
class PlantedLinkCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to become nobody";
    const passwd* daemon = ::getpwnam("daemon");
    if (daemon == nullptr) GTEST_SKIP() << "no user daemon";
    const uid_t daemon_uid = daemon->pw_uid;
    // nobody's tree, and nobody's files outside it.
    tree_ = dir_.MakeDir("tree");
    const std::string files = dir_.MakeDir("files");
    nobody_ =
        std::make_unique<testing::Unprivileged>(DBFCHECK_PATH, dir_.path());
    if (!nobody_->unavailable().empty()) GTEST_SKIP() << nobody_->unavailable();
    victim_ = NobodysTable("files/victim.dbf");
    own_ = NobodysTable("files/own.dbf");
    LinkAs(tree_ + "/evil.dbf", victim_, daemon_uid);
    LinkAs(tree_ + "/own.dbf", own_, nobody_->uid());
  }

  std::string NobodysTable(const std::string& relative) {
    const std::string path = dir_.Write(
        relative, testing::MakeTable({.count = 1, .flags = 1, .size = 106}));
    EXPECT_EQ(::chown(path.c_str(), nobody_->uid(), nobody_->gid()), 0);
    EXPECT_EQ(::chmod(path.c_str(), 0444), 0);
    return path;
  }
  void LinkAs(const std::string& path, const std::string& target, uid_t owner) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    ASSERT_EQ(::lchown(path.c_str(), owner, nobody_->gid()), 0);
  }
  testing::ProgramResult Run(const std::vector<std::string>& args) {
    return nobody_->Run(args);
  }

  testing::ScratchDir dir_;
  std::unique_ptr<testing::Unprivileged> nobody_;
  std::string tree_, victim_, own_;
};

TEST_F(PlantedLinkCliTest, RepairRefusesTheLinkAndSaysWhy) {
  const FileState before = StateOf(victim_);
  const std::string damaged = "R/O Recs is 1, s/b 4 UNLINKED - CDXFlag 1 s/b 0";

  // Report mode is not concerned: both tables are read through their links.
  auto r = Run({tree_});
  EXPECT_EQ(r.out, "evil.dbf     " + damaged + "\nown.dbf      " + damaged +
                       "\nChecked 2 files...\n");
  EXPECT_EQ(r.err, "");

  r = Run({"--repair", tree_});
  EXPECT_EQ(r.out, "evil.dbf     R/O - Open ERROR\nown.dbf      " + damaged +
                       "\nChecked 2 files...\n");
  EXPECT_EQ(r.err, "dbfcheck: " + tree_ + "/evil.dbf: not repaired: the link " +
                       tree_ +
                       "/evil.dbf belongs neither to you nor to the owner of "
                       "what it leads to\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(StateOf(victim_), before);
  // nobody's own link to nobody's own table: repaired through it.
  const FileState own = StateOf(own_);
  EXPECT_EQ(own.mode, 0644u);
  EXPECT_EQ(testing::CountAt(own.bytes), 4);
}

}  // namespace
}  // namespace vorlund
