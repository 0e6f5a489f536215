// A repair run as root over a tree that another user owns, where that user
// has planted links to files they may not change themselves. A link is
// trusted (followed for a change) only when it belongs to the running user
// or to the owner of what it leads to. Everything happens in scratch
// directories given by path, so even a wrong repair changes nothing else.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "scan/file_system.h"
#include "scan/links.h"
#include "scan/scan_run.h"
#include "support/recorders.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"

namespace vorlund {
namespace {

using testing::ReadFileBytes;
using testing::ScratchDir;
using Lines = std::vector<std::string>;

// A table with a wrong count (1 for 4 records) and a flag that claims an
// index that is not there: a repair would write both fields.
std::vector<std::uint8_t> Damaged() {
  return testing::MakeTable({.count = 1, .flags = 1, .size = 65 + 40 + 1});
}

struct FileState {
  std::vector<std::uint8_t> bytes;
  mode_t mode = 0;
  bool operator==(const FileState&) const = default;
};

void PrintTo(const FileState& s, std::ostream* os) {
  *os << "mode " << std::oct << s.mode << std::dec << ", " << s.bytes.size()
      << " bytes";
  if (s.bytes.size() > 28) {
    *os << ", count " << testing::CountAt(s.bytes) << ", flags "
        << int{s.bytes[28]};
  }
}

FileState StateOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return {ReadFileBytes(path), st.st_mode & 07777};
}

class PlantedLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own links as others";
    const passwd* nobody = ::getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    other_ = nobody->pw_uid;
    other_gid_ = nobody->pw_gid;
    // The tree another user owns, and root's files elsewhere.
    tree_ = dir_.MakeDir("tree");
    ASSERT_EQ(::chown(tree_.c_str(), other_, other_gid_), 0);
  }

  // A file outside the tree, owned by `owner`, read-only.
  std::string Victim(const std::string& relative, uid_t owner) {
    const std::string path = outside_.Write(relative, Damaged());
    EXPECT_EQ(::chown(path.c_str(), owner, 0), 0);
    EXPECT_EQ(::chmod(path.c_str(), 0444), 0);
    return path;
  }
  // A link at `relative` in the tree, owned by `owner`.
  std::string Link(const std::string& relative, const std::string& target,
                   uid_t owner) {
    const std::string path = tree_ + "/" + relative;
    EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
    EXPECT_EQ(::lchown(path.c_str(), owner, other_gid_), 0) << path;
    return path;
  }

  ScanSummary Run(bool report_only, bool follow = false) {
    sink_ = {};
    ScanInputs inputs;
    inputs.directory = tree_;
    inputs.recursive = true;
    inputs.follow_links = follow;
    inputs.report_only = report_only;
    inputs.first_answer = Answer::kNoToAll;
    return RunScan(inputs, {*fs_, sink_, question_, pump_});
  }
  Lines TableLines() const {
    Lines lines;
    for (const auto& line : sink_.lines) {
      if (line != "============" && !line.starts_with("Directory: ") &&
          !line.starts_with("Checked ")) {
        lines.push_back(line);
      }
    }
    return lines;
  }

  ScratchDir dir_;
  ScratchDir outside_;
  uid_t other_ = 0;
  gid_t other_gid_ = 0;
  std::string tree_;
  std::unique_ptr<FileSystem> fs_ = NewPlatformFileSystem();
  testing::RecordingSink sink_;
  testing::ScriptedQuestion question_;
  testing::CountingPump pump_;
};

TEST_F(PlantedLinkTest, EveryLinkOfTheChainIsJudgedAndTheOneToBlameNamed) {
  const uid_t root = 0;
  const std::string roots = Victim("roots.dbf", root);
  const std::string others = Victim("others.dbf", other_);
  ASSERT_EQ(::mkdir((tree_ + "/sub").c_str(), 0755), 0);
  // Relative targets are read from the link's own directory.
  const std::string hop = Link("hop", roots, other_);
  const struct {
    const char* name;
    std::string target;
    uid_t owner;
    bool trusted;
    std::string blamed;  // the link the verdict names, when not trusted
  } cases[] = {
      {"mine_to_roots", roots, root, true, ""},
      {"others_to_roots", roots, other_, false, "others_to_roots"},
      {"others_to_their_own", others, other_, true, ""},
      {"mine_to_others", others, root, true, ""},
      // A chain: each link counts, not only the first, and the one that is
      // not trusted is named, not the running user's own.
      {"mine_through_others", hop, root, false, hop},
      {"sub/relative_through_others", "../hop", root, false, "../hop"},
      {"others_through_mine", tree_ + "/mine_to_roots", other_, false,
       "others_through_mine"},
      {"others_to_their_own_through_mine", tree_ + "/mine_to_others", other_,
       true, ""},
  };
  for (const auto& c : cases) Link(c.name, c.target, c.owner);
  for (const auto& c : cases) {
    const std::string name = c.name;
    const std::size_t slash = name.rfind('/');
    const std::unique_ptr<Directory> dir = fs_->OpenDirectory(
        slash == std::string::npos ? tree_ : tree_ + "/" + name.substr(0, slash),
        nullptr);
    ASSERT_NE(dir, nullptr) << c.name;
    LinkChain chain;
    ASSERT_TRUE(dir->FollowLinks(name.substr(slash + 1), &chain, nullptr))
        << c.name;
    ASSERT_TRUE(chain.resolved) << c.name;
    EXPECT_EQ(chain.end.kind, FileKind::kRegular) << c.name;
    EXPECT_TRUE(chain.end.read_only) << c.name;  // the file's, not a link's
    const LinkVerdict verdict = JudgeLinks(*fs_, chain, chain, chain.end);
    EXPECT_EQ(verdict.trusted, c.trusted) << c.name;
    EXPECT_EQ(verdict.link, c.blamed) << c.name;
  }
  // A chain that changed around the open, or that led elsewhere than what
  // was opened, vouches for nothing.
  const std::unique_ptr<Directory> dir = fs_->OpenDirectory(tree_, nullptr);
  LinkChain mine, theirs;
  ASSERT_TRUE(dir->FollowLinks("mine_to_roots", &mine, nullptr));
  ASSERT_TRUE(dir->FollowLinks("mine_to_others", &theirs, nullptr));
  EXPECT_FALSE(JudgeLinks(*fs_, mine, theirs, mine.end).trusted);
  EXPECT_FALSE(JudgeLinks(*fs_, mine, mine, theirs.end).trusted);
}

TEST_F(PlantedLinkTest, RepairLeavesAFileBehindAPlantedLinkAlone) {
  const std::string roots = Victim("roots.dbf", 0);
  const std::string others = Victim("others.dbf", other_);
  const std::string also_roots = Victim("also_roots.dbf", 0);
  Link("evil.dbf", roots, other_);
  Link("theirs.dbf", others, other_);
  Link("mine.dbf", also_roots, 0);
  const FileState before = StateOf(roots);
  ASSERT_EQ(before.mode, 0444u);

  const std::string damaged = "R/O Recs is 1, s/b 4 UNLINKED - CDXFlag 1 s/b 0";
  Run(/*report_only=*/true);
  EXPECT_EQ(TableLines(),
            (Lines{"evil.dbf     " + damaged, "mine.dbf     " + damaged,
                   "theirs.dbf   " + damaged}));

  Run(/*report_only=*/false);
  EXPECT_EQ(TableLines(),
            (Lines{"evil.dbf     R/O - Open ERROR", "mine.dbf     " + damaged,
                   "theirs.dbf   " + damaged}));
  ASSERT_EQ(sink_.findings.size(), 3u);
  EXPECT_EQ(sink_.findings[0].untrusted_link, tree_ + "/evil.dbf");
  EXPECT_EQ(StateOf(roots), before);
  // Links that the file's owner or the running user made are followed.
  for (const std::string& repaired : {others, also_roots}) {
    const FileState after = StateOf(repaired);
    EXPECT_EQ(after.mode, 0644u) << repaired;
    EXPECT_EQ(testing::CountAt(after.bytes), 4) << repaired;
    EXPECT_EQ(after.bytes[28], 0) << repaired;
  }
}

TEST_F(PlantedLinkTest, FollowingJudgesEachDirectoryLinkOnTheWay) {
  const std::string planted_into = Victim("rootdir/t.dbf", 0);
  const std::string trusted_into = Victim("rootdir2/u.dbf", 0);
  Link("shared", outside_.path() + "/rootdir", other_);
  Link("mine", outside_.path() + "/rootdir2", 0);
  const FileState before = StateOf(planted_into);

  // Not following, neither directory is entered.
  Run(/*report_only=*/false, /*follow=*/false);
  EXPECT_EQ(sink_.lines, Lines{"Checked 0 files..."});

  Run(/*report_only=*/false, /*follow=*/true);
  EXPECT_EQ(
      TableLines(),
      (Lines{"u.dbf        R/O Recs is 1, s/b 4 UNLINKED - CDXFlag 1 s/b 0",
             "t.dbf        R/O - Open ERROR"}));
  ASSERT_EQ(sink_.findings.size(), 2u);
  EXPECT_EQ(sink_.findings[1].untrusted_link, tree_ + "/shared");
  EXPECT_EQ(StateOf(planted_into), before);
  EXPECT_EQ(StateOf(trusted_into).mode, 0644u);
}

}  // namespace
}  // namespace vorlund
