// dbfcheck's standard output under hostile names and trees: one line per
// table whatever bytes the names hold, and directories that cannot be read
// named on standard error only.

#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>

#include "support/deep_tree.h"
#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"

namespace vorlund {
namespace {

using testing::RunProgram;
using Lines = std::vector<std::string>;

Lines SplitLines(const std::string& text) {
  Lines lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::uint8_t> WrongCount() {
  return testing::MakeTable({.count = 1, .size = 65 + 40 + 1});
}

TEST(DbfcheckHostileTest, ControlCharactersInNamesKeepOneLinePerTable) {
  testing::ScratchDir dir;
  dir.Write("new\nline.dbf", WrongCount());
  dir.Write("two\n\nbreaks\r.dbf", WrongCount());
  dir.Write("esc\x1b[31mred.dbf", WrongCount());  // no terminal colours
  dir.Write("caf\xE9.dbf", WrongCount());
  dir.Write("sub\ndir/t.dbf", WrongCount());
  const auto r = RunProgram({DBFCHECK_PATH, "-r", dir.path()}, "/");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
  Lines lines = SplitLines(r.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "Checked 5 files...");
  // Every line is a table's, a header or the closing line: no name broke
  // a line in two.
  Lines tables;
  for (const auto& l : lines) {
    EXPECT_EQ(l.find_first_of("\r\x1b"), std::string::npos) << l;
    if (l.ends_with(" Recs is 1, s/b 4")) {
      tables.push_back(l);
    } else {
      EXPECT_TRUE(l == "============" || l.starts_with("Directory: ") ||
                  l == "Checked 5 files...")
          << l;
    }
  }
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, (Lines{"caf\xE9.dbf     Recs is 1, s/b 4",
                           "esc?[31mred.dbf Recs is 1, s/b 4",
                           "new?line.dbf Recs is 1, s/b 4",
                           "t.dbf        Recs is 1, s/b 4",
                           "two??breaks?.dbf Recs is 1, s/b 4"}));
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Directory: " + dir.path() + "/sub?dir/"),
            lines.end());
}

// A directory whose path is past PATH_MAX cannot be listed: the scan goes
// on without it and says so on standard error (and in its exit status);
// standard output is the same as for a tree without it.
TEST(DbfcheckHostileTest, DirectoryPastPathMaxIsNamedOnStandardError) {
  testing::ScratchDir dir;
  dir.Write("near.dbf", WrongCount());
  const std::string component(250, 'd');
  testing::DeepTreeRoot root(dir.path());
  ASSERT_GE(root.fd(), 0);
  const int levels = PATH_MAX / 251 + 1;
  const int deep = testing::MakeNested(root.fd(), component, levels);
  ASSERT_GE(deep, 0);
  ASSERT_TRUE(testing::WriteFileAt(deep, "far.dbf", WrongCount()));
  ::close(deep);

  const auto r = RunProgram({DBFCHECK_PATH, "-r", dir.path()}, "/");
  EXPECT_EQ(r.out,
            "============\nDirectory: " + dir.path() +
                "/\nnear.dbf     Recs is 1, s/b 4\nChecked 1 files...\n");
  EXPECT_EQ(r.status, 3);  // part of the tree was not read
  // Named once: the first directory along the way whose path is too long.
  const Lines warnings = SplitLines(r.err);
  ASSERT_EQ(warnings.size(), 1u) << r.err;
  std::string first_too_long = dir.path();
  while (first_too_long.size() + 1 < PATH_MAX)
    first_too_long += "/" + component;
  EXPECT_EQ(warnings[0], "dbfcheck: cannot read directory " + first_too_long +
                             "/: File name too long");
}

}  // namespace
}  // namespace vorlund
