#include "scan/index_finder.h"

#include <gtest/gtest.h>

#include "support/fake_file_system.h"
#include "support/platform_path.h"
#include "support/walked_tree.h"

namespace vorlund {
namespace {

using testing::FakeFileSystem;
using testing::P;
using testing::WalkedTree;
using Op = FakeFileSystem::Op;

IndexPresence Lookup(WalkedTree& walked, const std::string& table) {
  return FindIndexes(walked.tree, walked.tree.Locate(P(table)));
}

// The names come from the walk's listing, letter case ignored, and only a
// file (or a link to one) counts as an index.
TEST(IndexFinderTest, AnswersFromTheListingAndIgnoresCase) {
  FakeFileSystem fs;
  fs.AddFile("D/A.CDX", {});
  fs.AddFile("D/b.Mdx", {});
  fs.AddDirectory("D/c.cdx");
  // Links: to nothing (no index, .cdx or .mdx), to an index, to a directory.
  fs.AddLink("D/e.cdx", "D/nowhere");
  fs.AddLink("D/F.MDX", "D/nowhere");
  fs.AddLink("D/g.cdx", "D/A.CDX");
  fs.AddLink("D/h.cdx", "D/c.cdx");
  WalkedTree walked(fs, "D");
  const int stats = fs.calls(Op::kStat);

  const struct {
    const char* table;
    bool cdx, mdx;
  } cases[] = {
      {"D/a.dbf", true, false},  {"D/B.DBF", false, true},
      {"D/c.dbf", false, false},  // a directory is no index
      {"D/d.dbf", false, false},  {"D/e.dbf", false, false},
      {"D/f.dbf", false, false},  {"D/g.dbf", true, false},
      {"D/h.dbf", false, false},
  };
  for (const auto& c : cases) {
    const IndexPresence p = Lookup(walked, c.table);
    EXPECT_EQ(p.cdx, c.cdx) << c.table;
    EXPECT_EQ(p.mdx, c.mdx) << c.table;
    EXPECT_TRUE(p.known) << c.table;
  }
  EXPECT_EQ(fs.listed(), (std::vector<std::string>{"D"}));
  EXPECT_EQ(fs.calls(Op::kStat), stats);  // no name was looked up
}

// When the directory cannot be listed (it became unreadable, or it is
// search-only), only a file of exactly that name can be vouched for. Any
// other answer would be a guess, and a wrong "absent" would unlink an
// index that is there.
struct UnlistedCase {
  const char* name;
  const char* index_on_disk;  // "" for none
  bool stat_fails;
  IndexPresence presence;
};

void PrintTo(const UnlistedCase& c, std::ostream* os) { *os << c.name; }

const UnlistedCase kUnlistedCases[] = {
    {"exact_name", "D/t.cdx", false, {.cdx = true}},
    {"other_case", "D/T.CDX", false, {.known = false}},
    {"none", "", false, {.known = false}},
    {"stat_fails", "D/t.cdx", true, {.known = false}},
    {"exact_mdx", "D/t.mdx", false, {.known = false}},
};

class UnlistedDirectoryTest : public ::testing::TestWithParam<UnlistedCase> {};

TEST_P(UnlistedDirectoryTest, VouchesOnlyForTheExactName) {
  const UnlistedCase& c = GetParam();
  FakeFileSystem fs;
  fs.AddFile("D/t.dbf", {});
  if (*c.index_on_disk) fs.AddFile(c.index_on_disk, {});
  fs.FailCall(Op::kList, 1, /*sticky=*/true);
  WalkedTree walked(fs, "D");
  if (c.stat_fails) fs.FailCall(Op::kStat, 1, /*sticky=*/true);
  const IndexPresence p = Lookup(walked, "D/t.dbf");
  EXPECT_EQ(p.cdx, c.presence.cdx);
  EXPECT_EQ(p.known, c.presence.known);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnlistedDirectoryTest,
                         ::testing::ValuesIn(kUnlistedCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vorlund
