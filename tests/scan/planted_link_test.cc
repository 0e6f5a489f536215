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

TEST_F(PlantedLinkTest, StatSaysWhetherEveryLinkOfTheNameIsTrusted) {
  const uid_t root = 0;
  const std::string roots = Victim("roots.dbf", root);
  const std::string others = Victim("others.dbf", other_);
  ASSERT_EQ(::mkdir((tree_ + "/sub").c_str(), 0755), 0);
  // Relative targets are read from the link's own directory.
  Link("hop", roots, other_);
  const struct {
    const char* name;
    std::string target;
    uid_t owner;
    LinkTrust trust;
  } cases[] = {
      {"mine_to_roots", roots, root, LinkTrust::kTrusted},
      {"others_to_roots", roots, other_, LinkTrust::kUntrusted},
      {"others_to_their_own", others, other_, LinkTrust::kTrusted},
      {"mine_to_others", others, root, LinkTrust::kTrusted},
      // A chain: each link counts, not only the first.
      {"mine_through_others", tree_ + "/hop", root, LinkTrust::kUntrusted},
      {"sub/relative_through_others", "../hop", root, LinkTrust::kUntrusted},
      {"others_through_mine", tree_ + "/mine_to_roots", other_,
       LinkTrust::kUntrusted},
      {"others_to_their_own_through_mine", tree_ + "/mine_to_others", other_,
       LinkTrust::kTrusted},
  };
  for (const auto& c : cases) Link(c.name, c.target, c.owner);
  for (const auto& c : cases) {
    FileInfo info;
    ASSERT_EQ(fs_->Stat(tree_ + "/" + c.name, &info), StatStatus::kOk)
        << c.name;
    EXPECT_EQ(info.link, c.trust) << c.name;
    EXPECT_EQ(info.kind, FileKind::kRegular) << c.name;
    EXPECT_TRUE(info.read_only) << c.name;  // the file's mode, not the link's
  }
  FileInfo info;
  ASSERT_EQ(fs_->Stat(roots, &info), StatStatus::kOk);
  EXPECT_EQ(info.link, LinkTrust::kNoLink);
  Link("dangling", tree_ + "/nowhere", other_);
  EXPECT_EQ(fs_->Stat(tree_ + "/dangling", &info), StatStatus::kNotFound);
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
