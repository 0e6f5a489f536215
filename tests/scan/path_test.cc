#include "scan/path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "scan/sort_paths.h"

namespace vorlund {
namespace {

// Paths in these tables use '/'; P() turns them into the platform's form.
std::string P(std::string path) {
  for (char& c : path) {
    if (c == '/') c = kSeparator;
  }
  return path;
}

TEST(PathTest, TrailingSeparator) {
  EXPECT_EQ(WithTrailingSeparator(""), "");
  EXPECT_EQ(WithTrailingSeparator("d"), P("d/"));
  EXPECT_EQ(WithTrailingSeparator(P("d/")), P("d/"));
}

// Explorer's "Copy as path" quotes what it copies; on Windows, where no
// name holds a quote, one pair around the text goes. On POSIX a quote is a
// name's own character and nothing goes.
TEST(PathTest, SurroundingQuotes) {
  const struct {
    const char* typed;
    const char* windows;
  } cases[] = {
      {"\"C:\\data\\shop\"", "C:\\data\\shop"},
      {"\"\"x\"\"", "\"x\""},  // one pair only
      {"\"\"", ""},
      {"\"", "\""},              // a lone quote is no pair
      {"\"a", "\"a"},
      {"a\"", "a\""},
      {"a\"b\"", "a\"b\""},      // not around the whole text
      {" \"a\"", " \"a\""},      // the blank is the text's own
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& c : cases) {
#if defined(_WIN32)
    EXPECT_EQ(WithoutSurroundingQuotes(c.typed), c.windows) << c.typed;
#else
    EXPECT_EQ(WithoutSurroundingQuotes(c.typed), c.typed) << c.typed;
#endif
  }
}

TEST(PathTest, DirectoryPartAndFileName) {
  const struct {
    const char* path;
    const char* directory;
    const char* name;
  } cases[] = {
      {"a.dbf", "", "a.dbf"},
      {"d/a.dbf", "d/", "a.dbf"},
      {"d/e.x/a", "d/e.x/", "a"},
      {"/a.dbf", "/", "a.dbf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryPart(P(c.path)), P(c.directory)) << c.path;
    EXPECT_EQ(FileName(P(c.path)), c.name) << c.path;
  }
}

TEST(PathTest, ReplaceExtension) {
  const struct {
    const char* path;
    const char* replaced;
  } cases[] = {
      {"d/a.dbf", "d/a.cdx"},
      {"d/A.B.DBF", "d/A.B.cdx"},
      {"d/noext", "d/noext.cdx"},
      // A dot in a directory name is not the table's extension.
      {"d.old/noext", "d.old/noext.cdx"},
      {".dbf", ".cdx"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceExtension(P(c.path), ".cdx"), P(c.replaced)) << c.path;
  }
}

TEST(PathTest, CaseMappingTouchesOnlyAsciiLetters) {
  EXPECT_EQ(AsciiLower("AbZ@[`{\xC9"), "abz@[`{\xC9");
  EXPECT_EQ(AsciiUpper("abz@[`{\xE9"), "ABZ@[`{\xE9");
}

TEST(PathTest, MatchesPattern) {
  const struct {
    const char* name;
    bool matches;
  } cases[] = {
      {"a.dbf", true}, {"A.DBF", true},      {"a.Dbf", true},
      {".dbf", true},  {"x.dbf.bak", false}, {"a.dbfx", false},
      {"adbf", false}, {"a.cdx", false},     {"a.b.dbf", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesPattern(c.name, "*.dbf"), c.matches) << c.name;
  }
  EXPECT_TRUE(MatchesPattern("abc", "a?c"));
  EXPECT_FALSE(MatchesPattern("abbd", "a*c"));
}

TEST(SortPathsTest, WholePathCaseInsensitive) {
  // Sorting by whole path puts a subdirectory between files of its parent.
  std::vector<std::string> paths = {P("D/z.dbf"), P("D/SUB/a.dbf"),
                                    P("D/b.dbf")};
  SortPaths(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{P("D/b.dbf"), P("D/SUB/a.dbf"),
                                             P("D/z.dbf")}));
}

TEST(SortPathsTest, OrderIsTotalAndRepeatable) {
  std::vector<std::string> paths = {"B.dbf", "a.dbf",    "b.dbf",
                                    "A.DBF", "\xE9.dbf", "\xFF\xFE.dbf"};
  std::vector<std::string> reversed(paths.rbegin(), paths.rend());
  SortPaths(paths);
  SortPaths(reversed);
  EXPECT_EQ(paths, reversed);
  // Case is ignored: the a's come before the b's.
  EXPECT_EQ(AsciiLower(paths[0]), "a.dbf");
  EXPECT_EQ(AsciiLower(paths[1]), "a.dbf");
  EXPECT_EQ(AsciiLower(paths[2]), "b.dbf");
}

TEST(SortPathsTest, KeepsEveryPathThroughLongPermutations) {
  // The list is put in order in place, cycle by cycle; a scrambled list of
  // a few thousand paths (with duplicates) has cycles of many lengths, and
  // every path must come out exactly once, in collation order.
  std::vector<std::string> paths;
  std::uint32_t state = 12345;
  for (int i = 0; i < 3000; ++i) {
    state = state * 1103515245u + 12345u;
    const int n = static_cast<int>((state >> 8) % 1500);
    std::string path = P("D" + std::to_string(n % 7) + "/") +
                       ((state >> 4) & 1 ? "T" : "t") + std::to_string(n) +
                       ".dbf";
    paths.push_back(path);
  }
  std::vector<std::string> sorted = paths;
  SortPaths(sorted);

  std::vector<std::string> before = paths, after = sorted;
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  ASSERT_EQ(after, before) << "a path was lost or duplicated";

  const Collator collator;
  for (size_t i = 1; i < sorted.size(); ++i) {
    const auto a = std::make_pair(collator.Key(sorted[i - 1]), sorted[i - 1]);
    const auto b = std::make_pair(collator.Key(sorted[i]), sorted[i]);
    ASSERT_LE(a, b) << "at " << i << ": " << sorted[i - 1] << " > "
                    << sorted[i];
  }
}

}  // namespace
}  // namespace vorlund
