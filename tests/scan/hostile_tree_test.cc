// Hostile names and trees on the real file system: odd bytes in names,
// names and paths at and past the system's limits, huge directories, link
// loops, links to tables and things that are not files at all. The run
// must finish, keep one line per table, and change nothing it should not.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "scan/path.h"
#include "scan/scan_run.h"
#include "support/deep_tree.h"
#include "support/recorders.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"

namespace vorlund {
namespace {

using testing::MakeTable;
using testing::ReadFileBytes;
using testing::ScratchDir;
using Lines = std::vector<std::string>;

// The platform's file system, counting the calls the scan makes through
// its directories.
class CountingFileSystem : public FileSystemWrapper {
 public:
  CountingFileSystem() : FileSystemWrapper(*platform_) {}

  std::unique_ptr<Directory> OpenDirectory(const std::string& path,
                                           Failure* failure) override {
    return Count(FileSystemWrapper::OpenDirectory(path, failure));
  }

  int stats = 0;  // names looked up alone: StatEntry, FollowLinks
  int opens = 0;  // tables opened
  int lists = 0;

 private:
  class CountingDirectory : public DirectoryWrapper {
   public:
    CountingDirectory(std::unique_ptr<Directory> target, CountingFileSystem& fs)
        : DirectoryWrapper(std::move(target)), fs_(fs) {}
    bool List(DirectoryListing* listing, Failure* failure) override {
      ++fs_.lists;
      return DirectoryWrapper::List(listing, failure);
    }
    std::unique_ptr<Directory> OpenDirectory(std::string_view name,
                                             bool follow_link,
                                             Failure* failure) override {
      return fs_.Count(
          DirectoryWrapper::OpenDirectory(name, follow_link, failure));
    }
    std::unique_ptr<File> OpenFile(std::string_view name, bool writable,
                                   bool follow_link, Failure* failure) override {
      ++fs_.opens;
      return DirectoryWrapper::OpenFile(name, writable, follow_link, failure);
    }
    StatStatus StatEntry(std::string_view name, FileInfo* info,
                         Failure* failure) override {
      ++fs_.stats;
      return DirectoryWrapper::StatEntry(name, info, failure);
    }
    bool FollowLinks(std::string_view name, LinkChain* chain,
                     Failure* failure) override {
      ++fs_.stats;
      return DirectoryWrapper::FollowLinks(name, chain, failure);
    }

   private:
    CountingFileSystem& fs_;
  };

  std::unique_ptr<Directory> Count(std::unique_ptr<Directory> directory) {
    if (!directory) return nullptr;
    return std::make_unique<CountingDirectory>(std::move(directory), *this);
  }

  // Made before the base class uses it: static, one for all tests.
  static inline std::unique_ptr<FileSystem> platform_ = NewPlatformFileSystem();
};

// A table whose stored count (1) is wrong: 4 records.
std::vector<std::uint8_t> WrongCount() {
  return MakeTable({.count = 1, .size = 65 + 40 + 1});
}

// Whether two tables of the same size differ at most in the count field.
bool SameButCount(const std::vector<std::uint8_t>& a,
                  const std::vector<std::uint8_t>& b) {
  return a.size() == b.size() && a.size() >= 8 &&
         std::equal(a.begin(), a.begin() + 4, b.begin()) &&
         std::equal(a.begin() + 8, a.end(), b.begin() + 8);
}

class HostileTreeTest : public ::testing::Test {
 protected:
  ScanSummary Run(const std::string& directory, bool recursive,
                  bool report_only, Answer first = Answer::kYesToAll,
                  bool follow_links = false) {
    sink_ = {};
    ScanInputs inputs{.directory = directory,
                      .recursive = recursive,
                      .follow_links = follow_links,
                      .report_only = report_only,
                      .first_answer = first};
    return RunScan(inputs, {fs_, sink_, question_, pump_});
  }
  // The table lines, sorted: how the collation orders odd bytes is the
  // locale's business, not these tests'.
  Lines TableLines() const {
    Lines lines;
    for (const auto& l : sink_.lines) {
      if (l != "============" && !l.starts_with("Directory: ") &&
          !l.starts_with("Checked ")) {
        lines.push_back(l);
      }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }

  ScratchDir dir_;
  CountingFileSystem fs_;
  testing::RecordingSink sink_;
  testing::ScriptedQuestion question_;
  testing::CountingPump pump_;
};

TEST_F(HostileTreeTest, OddNamesKeepOneLinePerTable) {
  const std::string long_name = std::string(251, 'L') + ".dbf";  // 255 bytes
  ASSERT_EQ(long_name.size(), static_cast<size_t>(NAME_MAX));
  const struct {
    std::string name;
    std::string shown;  // as the line shows it
  } cases[] = {
      {"with space.dbf", "with space.dbf"},
      {"caf\xE9 \xFF\xFE.dbf", "caf\xE9 \xFF\xFE.dbf"},  // not UTF-8
      {"new\nline.dbf", "new?line.dbf"},
      {"cr\rtab\tesc\x1b.dbf", "cr?tab?esc?.dbf"},
      {"del\x7f.dbf", "del?.dbf"},
      {"100%s%n%d.dbf", "100%s%n%d.dbf"},  // no format is made of a name
      {"-rf.DBF", "-rf.dbf"},
      {"back\\slash.dbf", "back\\slash.dbf"},
      {long_name, std::string(251, 'l') + ".dbf"},
  };
  Lines expected;
  std::map<std::string, std::vector<std::uint8_t>> before;
  for (const auto& c : cases) {
    before[dir_.Write("top/" + c.name, WrongCount())] = WrongCount();
    std::string shown = c.shown;
    if (shown.size() < 12) shown.resize(12, ' ');
    expected.push_back(shown + " Recs is 1, s/b 4");
  }
  // A directory with a line break in its name, and a table in it.
  dir_.Write("top/sub\ndir/t.dbf", WrongCount());
  expected.push_back("t.dbf        Recs is 1, s/b 4");
  std::sort(expected.begin(), expected.end());

  const std::string top = dir_.path() + "/top";
  for (bool report_only : {true, false}) {
    SCOPED_TRACE(report_only ? "report only" : "repair");
    const ScanSummary summary = Run(top, /*recursive=*/true, report_only);
    EXPECT_EQ(summary.checked, static_cast<int>(std::size(cases)) + 1);
    EXPECT_EQ(TableLines(), expected);
    for (const auto& line : sink_.lines) {
      EXPECT_EQ(line.find_first_of("\n\r\t\x1b\x7f"), std::string::npos);
    }
    EXPECT_NE(std::find(sink_.lines.begin(), sink_.lines.end(),
                        "Directory: " + top + "/sub?dir/"),
              sink_.lines.end());
    for (const auto& [path, bytes] : before) {
      const auto after = ReadFileBytes(path);
      ASSERT_EQ(after.size(), bytes.size()) << path;
      EXPECT_EQ(testing::CountAt(after), report_only ? 1 : 4) << path;
      EXPECT_TRUE(SameButCount(after, bytes)) << path;
    }
  }
}

// Paths at and past PATH_MAX: every directory and table is reached through
// its directory's handle, so a table whose own path goes past the limit is
// checked like any other; a directory whose path would, is not entered (no
// path the run names may pass the limit) and is named as one that could
// not be read. Nothing crashes and the run ends.
TEST_F(HostileTreeTest, PathsPastPathMaxAreCheckedOrNamed) {
  const std::string component(200, 'd');
  testing::DeepTreeRoot root(dir_.path());
  ASSERT_GE(root.fd(), 0);
  // Level 8: path about 1,700 bytes, reachable.
  const int shallow = testing::MakeNested(root.fd(), component, 8);
  ASSERT_TRUE(testing::WriteFileAt(shallow, "near.dbf", WrongCount()));
  // Continue to where the directory's path is just under the limit and
  // put a table there whose own path goes past it.
  const int base_length = static_cast<int>(dir_.path().size()) + 1;
  const int levels = (PATH_MAX - 1 - base_length) / 201;  // fits, with '/'
  const int edge = testing::MakeNested(shallow, component, levels - 8);
  const std::string long_table = std::string(240, 't') + ".dbf";
  ASSERT_TRUE(testing::WriteFileAt(edge, long_table, WrongCount()));
  // And further down, past the limit: never reached.
  const int deep = testing::MakeNested(edge, component, 3);
  ASSERT_TRUE(testing::WriteFileAt(deep, "far.dbf", WrongCount()));
  ::close(deep);
  ::close(edge);
  ::close(shallow);

  const ScanSummary summary = Run(dir_.path(), true, /*report_only=*/false);
  EXPECT_EQ(summary.checked, 2);
  EXPECT_TRUE(summary.unreadable);
  EXPECT_EQ(TableLines(), (Lines{"near.dbf     Recs is 1, s/b 4",
                                 long_table + " Recs is 1, s/b 4"}));
  EXPECT_EQ(sink_.lines.back(), "Checked 2 files...");
  ASSERT_EQ(sink_.notices.size(), 1u);
  EXPECT_TRUE(sink_.notices[0].starts_with("cannot read directory " +
                                           dir_.path() + "/"));
  EXPECT_TRUE(sink_.notices[0].ends_with(": File name too long"))
      << sink_.notices[0];
}

// 50,000 entries in one directory: 25,000 tables, half of them with an
// index beside them, and 25,000 other files. The index test must stay a
// lookup in one listing, not a search per table.
TEST_F(HostileTreeTest, FiftyThousandEntriesInOneDirectory) {
  const std::string big = dir_.MakeDir("big");
  const int fd = ::open(big.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  const auto linked = testing::GoodTable(1, 0x01);
  const auto unlinked = testing::GoodTable(1, 0x00);
  constexpr int kTables = 25000;
  for (int i = 0; i < kTables; ++i) {
    char name[32];
    const bool indexed = i % 2 == 0;
    // Two tables whose flag disagrees with what lies beside them.
    const bool wrong = i == 4242 || i == 4243;
    std::snprintf(name, sizeof name, "t%05d.dbf", i);
    ASSERT_TRUE(
        testing::WriteFileAt(fd, name, indexed != wrong ? linked : unlinked));
    std::snprintf(name, sizeof name, indexed ? "T%05d.CDX" : "t%05d.fpt", i);
    ASSERT_TRUE(testing::WriteFileAt(fd, name, {}));
  }
  ::close(fd);

  const ScanSummary summary = Run(big, false, /*report_only=*/true);
  EXPECT_EQ(summary.checked, kTables);
  EXPECT_EQ(sink_.lines, (Lines{"t04242.dbf   RE-LINKED - CDXFlag 0 s/b 1",
                                "t04243.dbf   UNLINKED - CDXFlag 1 s/b 0",
                                "Checked 25000 files..."}));
  // Listed once, for the collection and the index names at once; every
  // table opened once, and no name (an index's, a table's) looked up alone.
  EXPECT_EQ(fs_.lists, 1);
  EXPECT_EQ(fs_.stats, 0);
  EXPECT_EQ(fs_.opens, kTables);
}

TEST_F(HostileTreeTest, LinkLoopsEndAndLinkedTablesAreRepairedThroughTheLink) {
  const std::string top = dir_.MakeDir("top");
  auto link = [&](const std::string& target, const std::string& at) {
    ASSERT_EQ(::symlink(target.c_str(), (top + "/" + at).c_str()), 0) << at;
  };
  // A table that is a link to a table elsewhere.
  ScratchDir elsewhere;
  const auto real_before = WrongCount();
  const std::string real = elsewhere.Write("real.dbf", real_before);
  link(real, "link.dbf");
  link("self.dbf", "self.dbf");  // a link to itself
  link("ping.dbf", "pong.dbf");  // two links to each other
  link("pong.dbf", "ping.dbf");
  link("nowhere.dbf", "dangling.dbf");
  link("loop", "loop");  // a directory link to itself
  dir_.Write("top/a/x.dbf", WrongCount());
  dir_.Write("top/b/y.dbf", WrongCount());
  link("../b", "a/to_b");  // a and b lead into each other
  link("../a", "b/to_a");
  link("..", "a/up");  // and back to the top

  // Not following: a and b are each entered once, from the top. Following:
  // each is entered once too, by the first of the paths that reach it.
  const std::string fixed = "Recs is 1, s/b 4";
  for (bool follow : {false, true}) {
    for (bool report_only : {true, false}) {
      SCOPED_TRACE(std::string(follow ? "following, " : "") +
                   (report_only ? "report only" : "repair"));
      Run(top, true, report_only, Answer::kYesToAll, follow);
      Lines expected{"dangling.dbf Not Found!",   "link.dbf     " + fixed,
                     "ping.dbf     - Open ERROR", "pong.dbf     - Open ERROR",
                     "self.dbf     - Open ERROR", "x.dbf        " + fixed,
                     "y.dbf        " + fixed};
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(TableLines(), expected);
      if (!follow && !report_only) {
        // Put the damage back for the runs that follow links.
        dir_.Write("top/a/x.dbf", WrongCount());
        dir_.Write("top/b/y.dbf", WrongCount());
        elsewhere.Write("real.dbf", real_before);
      }
    }
  }
  const auto real_after = ReadFileBytes(real);
  EXPECT_EQ(testing::CountAt(real_after), 4);
  EXPECT_TRUE(SameButCount(real_after, real_before));
  struct stat st;
  ASSERT_EQ(::lstat((top + "/link.dbf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));  // still a link, not a copy
}

// An index is a file beside the table, or a link that leads to one; a link
// to nothing (or to a directory) named like an index is not one, so a table
// is never linked to it, and a dBASE IV .mdx that is not there keeps no flag.
TEST_F(HostileTreeTest, OnlyALinkThatLeadsToAFileIsAnIndex) {
  const std::string top = dir_.MakeDir("top");
  ScratchDir elsewhere;
  const std::string real_index = elsewhere.Write("real.cdx", {});
  const std::string a_directory = elsewhere.MakeDir("dir.cdx");
  const struct {
    const char* table;
    std::uint8_t flags;
    const char* index;  // a link beside the table
    std::string target;
    const char* line;  // "" for none
  } cases[] = {
      {"e.dbf", 0, "e.cdx", "nowhere.cdx", ""},
      {"m.dbf", 1, "m.MDX", "nowhere.mdx",
       "m.dbf        UNLINKED - CDXFlag 1 s/b 0"},
      {"d.dbf", 1, "D.CDX", a_directory,
       "d.dbf        UNLINKED - CDXFlag 1 s/b 0"},
      {"r.dbf", 0, "R.cdx", real_index,
       "r.dbf        RE-LINKED - CDXFlag 0 s/b 1"},
      {"s.dbf", 1, "s.cdx", "s.cdx", "s.dbf        UNLINKED - CDXFlag 1 s/b 0"},
  };
  Lines expected;
  for (const auto& c : cases) {
    dir_.Write(std::string("top/") + c.table, testing::GoodTable(1, c.flags));
    ASSERT_EQ(::symlink(c.target.c_str(), (top + "/" + c.index).c_str()), 0);
    if (*c.line) expected.push_back(c.line);
  }
  std::sort(expected.begin(), expected.end());
  for (bool report_only : {true, false}) {
    SCOPED_TRACE(report_only ? "report only" : "repair");
    Run(top, false, report_only);
    EXPECT_EQ(TableLines(), expected);
  }
  // After the repair, the flags say what lies beside each table.
  EXPECT_EQ(ReadFileBytes(top + "/e.dbf")[28], 0);
  EXPECT_EQ(ReadFileBytes(top + "/m.dbf")[28], 0);
  EXPECT_EQ(ReadFileBytes(top + "/r.dbf")[28], 1);
}

// Things that are not files: never opened, never blocking, never changed.
TEST_F(HostileTreeTest, FifoSocketAndDeviceAreNotOpened) {
  const std::string top = dir_.MakeDir("top");
  ASSERT_EQ(::mkfifo((top + "/pipe.dbf").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", (top + "/zero.dbf").c_str()), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string sock_path = top + "/sock.dbf";
  ASSERT_LT(sock_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, sock_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address),
            0);

  // A FIFO that was opened would block this test without a writer; the
  // alarm turns a hang into a failure.
  ::alarm(60);
  for (bool report_only : {true, false}) {
    Run(top, false, report_only);
    EXPECT_EQ(TableLines(),
              (Lines{"pipe.dbf     - Open ERROR", "sock.dbf     - Open ERROR",
                     "zero.dbf     - Open ERROR"}));
  }
  ::alarm(0);
  ::close(sock);
  EXPECT_EQ(fs_.opens, 0);
  struct stat st;
  ASSERT_EQ(::stat((top + "/pipe.dbf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

}  // namespace
}  // namespace vorlund
