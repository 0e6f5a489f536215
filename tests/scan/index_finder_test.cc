#include "scan/index_finder.h"

#include <gtest/gtest.h>

#include "support/fake_file_system.h"
#include "support/platform_path.h"

namespace vorlund {
namespace {

using testing::FakeFileSystem;
using Op = FakeFileSystem::Op;
using testing::P;

TEST(IndexFinderTest, ListsEachDirectoryOnceAndIgnoresCase) {
  FakeFileSystem fs;
  fs.AddFile("D/A.CDX", {});
  fs.AddFile("D/b.Mdx", {});
  fs.AddDirectory("D/c.cdx");
  // Links: to nothing (no index, .cdx or .mdx), to an index, to a directory.
  fs.AddLink("D/e.cdx", "D/nowhere");
  fs.AddLink("D/F.MDX", "D/nowhere");
  fs.AddLink("D/g.cdx", "D/A.CDX");
  fs.AddLink("D/h.cdx", "D/c.cdx");
  IndexFinder finder(fs);
  EXPECT_EQ(finder.Find(P("D/a.cdx")), true);
  EXPECT_EQ(finder.Find(P("D/B.mdx")), true);
  EXPECT_EQ(finder.Find(P("D/c.cdx")), false);  // a directory is no index
  EXPECT_EQ(finder.Find(P("D/d.cdx")), false);
  EXPECT_EQ(finder.Find(P("D/e.cdx")), false);
  EXPECT_EQ(finder.Find(P("D/f.mdx")), false);
  EXPECT_EQ(finder.Find(P("D/g.cdx")), true);
  EXPECT_EQ(finder.Find(P("D/h.cdx")), false);
  EXPECT_EQ(fs.listed(), (std::vector<std::string>{"D"}));
  EXPECT_EQ(fs.calls(Op::kStat), 0);
}

// When the directory cannot be listed (it became unreadable, or it is
// search-only), only a file of exactly that name can be vouched for. Any
// other answer would be a guess, and a wrong "absent" would unlink an
// index that is there.
struct UnlistedCase {
  const char* name;
  const char* index_on_disk;  // "" for none
  bool stat_fails;
  std::optional<bool> found;
  IndexPresence presence;
};

void PrintTo(const UnlistedCase& c, std::ostream* os) { *os << c.name; }

const UnlistedCase kUnlistedCases[] = {
    {"exact_name", "D/t.cdx", false, true, {.cdx = true}},
    {"other_case", "D/T.CDX", false, std::nullopt, {.known = false}},
    {"none", "", false, std::nullopt, {.known = false}},
    {"stat_fails", "D/t.cdx", true, std::nullopt, {.known = false}},
    {"exact_mdx", "D/t.mdx", false, std::nullopt, {.known = false}},
};

class UnlistedDirectoryTest : public ::testing::TestWithParam<UnlistedCase> {};

TEST_P(UnlistedDirectoryTest, VouchesOnlyForTheExactName) {
  const UnlistedCase& c = GetParam();
  for (bool via_presence : {false, true}) {
    FakeFileSystem fs;
    fs.AddFile("D/t.dbf", {});
    if (*c.index_on_disk) fs.AddFile(c.index_on_disk, {});
    fs.FailCall(Op::kList, 1, /*sticky=*/true);
    if (c.stat_fails) fs.FailCall(Op::kStat, 1, /*sticky=*/true);
    IndexFinder finder(fs);
    if (!via_presence) {
      EXPECT_EQ(finder.Find(P("D/t.cdx")), c.found);
      continue;
    }
    const IndexPresence p = FindIndexes(finder, P("D/t.dbf"));
    EXPECT_EQ(p.cdx, c.presence.cdx);
    EXPECT_EQ(p.known, c.presence.known);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnlistedDirectoryTest,
                         ::testing::ValuesIn(kUnlistedCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vorlund
