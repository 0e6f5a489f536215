// dbfcheck as a process among others: standard descriptors it was started
// without, a standard output that fails, the exit statuses, flags given a
// value, and what its messages say and show. Every run that may repair
// runs as nobody on a tree handed over to nobody.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "support/run_program.h"
#include "support/scratch_dir.h"
#include "support/table_bytes.h"
#include "support/unprivileged.h"

namespace vorlund {
namespace {

using testing::ReadFileBytes;
using testing::ScratchDir;
using testing::Unprivileged;

std::vector<std::uint8_t> WrongCount() {
  return testing::MakeTable({.count = 1, .size = 65 + 40 + 1});
}

std::string Name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "t%04d.dbf", i);
  return name;
}

// Runs dbfcheck with its standard output on the device `device`.
std::function<void()> OutputTo(const char* device) {
  return [device] { ::dup2(::open(device, O_WRONLY), 1); };
}

// Every control character of `text` but the line breaks.
std::string ControlCharacters(const std::string& text) {
  std::string found;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n') || byte == 0x7F) found += c;
  }
  return found;
}

TEST(DbfcheckOutputTest, OutputThatTakesNothingStopsTheRunAtTheFirstLine) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    int repaired;  // tables changed before the failure was seen
  } cases[] = {
      // The first line is the first table's, after its repair.
      {"text", {"--repair"}, 1},
      // The first line is a directory header, and the run looks at the
      // output before the table after it, not between the two.
      {"recursive", {"--repair", "-r"}, 1},
      // The document's head goes out before any table.
      {"json", {"--repair", "--format=json"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    for (int i = 0; i < 5; ++i) dir.Write(Name(i), WrongCount());
    Unprivileged nobody(DBFCHECK_PATH, dir.path());
    if (!nobody.unavailable().empty()) GTEST_SKIP() << nobody.unavailable();
    std::vector<std::string> args = c.args;
    args.push_back(dir.path());
    const auto r = nobody.Run(args, "/", "", OutputTo("/dev/full"));
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err,
              "dbfcheck: standard output: No space left on device; no table "
              "was checked after that\n");
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(testing::CountAt(ReadFileBytes(dir.path() + "/" + Name(i))),
                i < c.repaired ? 4 : 1)
          << Name(i);
    }
  }
}

TEST(DbfcheckOutputTest, HelpThatCannotBeWrittenIsAFailure) {
  const auto r = testing::RunProgram(DBFCHECK_PATH, {"--help"}, "/", "",
                                     OutputTo("/dev/full"));
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.err.find("standard output"), std::string::npos) << r.err;
}

TEST(DbfcheckOutputTest, OutputThatFailsInTheRunStopsItBeforeTheNextTable) {
  // A file size limit on the report: its second block of lines fails part
  // way, long before the last table.
  constexpr int kTables = 3000;
  constexpr rlim_t kLimit = 40000;
  ScratchDir dir;
  for (int i = 0; i < kTables; ++i) dir.Write(Name(i), WrongCount());
  Unprivileged nobody(DBFCHECK_PATH, dir.path());
  if (!nobody.unavailable().empty()) GTEST_SKIP() << nobody.unavailable();
  const auto r = nobody.Run({"--repair", dir.path()}, "/", "", [] {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit = {kLimit, kLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  });
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out.size(), kLimit);
  EXPECT_EQ(r.err,
            "dbfcheck: standard output: File too large; no table was checked "
            "after that\n");
  // The tables repaired are the first ones, in order, up to the one whose
  // line found the failure: at least those whose lines got out.
  int repaired = 0;
  while (repaired < kTables && testing::CountAt(ReadFileBytes(
                                   dir.path() + "/" + Name(repaired))) == 4) {
    ++repaired;
  }
  const int lines_out = static_cast<int>(kLimit / 30);
  EXPECT_GE(repaired, lines_out);
  EXPECT_LT(repaired, kTables);
  for (int i = repaired; i < kTables; ++i) {
    ASSERT_EQ(testing::CountAt(ReadFileBytes(dir.path() + "/" + Name(i))), 1)
        << Name(i) << " changed after the failure, at " << repaired;
  }
}

// A tree and its journal, both nobody's, for runs with a standard stream
// closed.
class ClosedStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("top/a.dbf", WrongCount());
    dir_.Write("top/a.cdx", {});
    dir_.Write("top/sub/b.dbf", WrongCount());
    top_ = dir_.path() + "/top";
    journal_ = dir_.path() + "/journal";
    nobody_ = std::make_unique<Unprivileged>(DBFCHECK_PATH, dir_.path());
    if (!nobody_->unavailable().empty()) {
      GTEST_SKIP() << nobody_->unavailable();
    }
  }

  std::map<std::string, std::vector<std::uint8_t>> Tables() const {
    return {{"a", ReadFileBytes(top_ + "/a.dbf")},
            {"b", ReadFileBytes(top_ + "/sub/b.dbf")}};
  }

  ScratchDir dir_;
  std::string top_, journal_;
  std::unique_ptr<Unprivileged> nobody_;
};

TEST_F(ClosedStreamTest, ClosedOutputOrErrorIsNotTakenByTheJournal) {
  const struct {
    const char* name;
    int closed;
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      // The report lines would go into the journal.
      {"output", 1, {"-r", "--repair", "--relink=yes"}, ""},
      // The question would.
      {"error", 2, {"-r", "--repair", "--relink=ask"}, "y\n"},
  };
  const auto original = Tables();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(journal_);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--journal", journal_, top_});
    const int closed = c.closed;
    const auto repair =
        nobody_->Run(args, "/", c.input, [closed] { ::close(closed); });
    EXPECT_EQ(repair.status, 1);
    EXPECT_EQ(testing::CountAt(Tables().at("b")), 4);
    EXPECT_EQ(Tables().at("a")[28], 1);  // linked

    // The journal holds records alone: undo takes the repair back.
    const auto undo = nobody_->Run({"--undo", journal_});
    EXPECT_EQ(undo.status, 0) << undo.out << undo.err;
    EXPECT_EQ(Tables(), original);
  }
}

TEST_F(ClosedStreamTest, ClosedInputIsNotTakenByATable) {
  // A table whose bytes hold a line "a": read as the reply, it would be
  // Yes to All.
  std::vector<std::uint8_t> bytes = WrongCount();
  bytes[40] = '\n';
  bytes[41] = 'a';
  bytes[42] = '\n';
  const std::string table = dir_.Write("top/a.dbf", bytes);
  nobody_->HandOver();
  const auto r = nobody_->Run({"--repair", "--relink=ask", top_}, "/", "",
                              [] { ::close(0); });
  // No input at all: the question is cancelled.
  EXPECT_EQ(r.out, "a.dbf        Recs is 1, s/b 4\nChecked 1 files...\n");
  EXPECT_EQ(ReadFileBytes(table)[28], 0);
  EXPECT_EQ(r.status, 1);
}

TEST(DbfcheckExitStatusTest, TheHighestThatAppliesWins) {
  const struct {
    const char* name;
    std::vector<std::string> args;  // DIRECTORY is added
    const char* device;             // standard output, or nullptr
    bool locked_only;               // DIRECTORY is the unreadable one
    int status;
    std::string out;
  } cases[] = {
      {"directory_unreadable", {}, nullptr, true, 3, "Checked 0 files...\n"},
      {"lines_and_part_unreadable",
       {"-r"},
       nullptr,
       false,
       3,
       "============\nDirectory: TOP/\na.dbf        Recs is 1, s/b 4\n"
       "Checked 1 files...\n"},
      {"part_unreadable_and_output_failed", {"-r"}, "/dev/full", false, 4, ""},
      {"lines_only",
       {},
       nullptr,
       false,
       1,
       "a.dbf        Recs is 1, s/b 4\nChecked 1 files...\n"},
  };
  ScratchDir dir;
  dir.Write("top/a.dbf", WrongCount());
  const std::string top = dir.path() + "/top";
  Unprivileged nobody(DBFCHECK_PATH, dir.path());
  if (!nobody.unavailable().empty()) GTEST_SKIP() << nobody.unavailable();
  // Root's, so nobody cannot list it.
  const std::string locked = dir.MakeDir("top/locked");
  ASSERT_EQ(::chmod(locked.c_str(), 0700), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back(c.locked_only ? locked : top);
    const auto r =
        nobody.Run(args, "/", "", c.device ? OutputTo(c.device) : nullptr);
    EXPECT_EQ(r.status, c.status);
    std::string out = c.out;
    if (const size_t at = out.find("TOP"); at != std::string::npos) {
      out.replace(at, 3, top);
    }
    EXPECT_EQ(r.out, out);
    if (c.status >= 3) {
      EXPECT_NE(r.err.find("dbfcheck: cannot read directory " + locked +
                           "/: Permission denied\n"),
                std::string::npos)
          << r.err;
    }
  }
}

TEST(DbfcheckFlagTest, FlagsTakeNoValue) {
  ScratchDir dir;
  const std::string table = dir.Write("top/a.dbf", WrongCount());
  const std::string top = dir.path() + "/top", journal = dir.path() + "/j";
  Unprivileged nobody(DBFCHECK_PATH, dir.path());
  if (!nobody.unavailable().empty()) GTEST_SKIP() << nobody.unavailable();
  const std::vector<std::string> cases[] = {
      {"--repair=false", "--journal", journal, top},
      {"--repair=0", top},
      {"--repair=true", top},
      {"--recursive=false", top},
      {"-r=false", top},
      {"--follow=yes", "-r", top},
      {"--help=no"},
      {"--version=2"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0]);
    const auto r = nobody.Run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err, "");
    EXPECT_EQ(testing::CountAt(ReadFileBytes(table)), 1);
    EXPECT_FALSE(std::filesystem::exists(journal));
  }
  // A flag is still a flag.
  const auto r = nobody.Run({"--repair", "--recursive", "--follow", top});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(testing::CountAt(ReadFileBytes(table)), 4);
}

TEST(DbfcheckMessageTest, SystemWordsAndNoControlCharacters) {
  ScratchDir dir;
  const std::string file = dir.Write("file.dbf", WrongCount());
  dir.Write("top/q\x1bx.dbf", testing::GoodTable(1));
  dir.Write("top/q\x1bx.cdx", {});
  const std::string top = dir.path() + "/top";
  const std::string odd = dir.path() + "/a\x1b[31mb\nc";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string err;  // what standard error starts with
  } cases[] = {
      {"missing",
       {dir.path() + "/missing"},
       "",
       "dbfcheck: " + dir.path() + "/missing: No such file or directory\n"},
      {"not_a_directory",
       {file},
       "",
       "dbfcheck: " + file + ": Not a directory\n"},
      {"name_with_controls",
       {odd},
       "",
       "dbfcheck: " + dir.path() + "/a?[31mb?c: No such file or directory\n"},
      {"option_value_with_controls",
       {"--relink=\x1b[2J", top},
       "",
       "dbfcheck: --relink: ?[2J not in {ask,yes,no}\n"},
      {"unknown_option_with_controls",
       {"--bogus\x07", top},
       "",
       "dbfcheck: The following argument was not expected: --bogus?\n"},
      {"question_about_a_name_with_controls",
       {"--relink=ask", top},
       "n\n",
       "File Q?X.DBF has index Q?X.CDX that is not 'linked' in the .DBF\n"
       "Should I 're-link' them?\n"},
      {"journal_named_with_controls",
       {"--undo", dir.path() + "/j\x1bk"},
       "",
       "dbfcheck: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = testing::RunProgram(DBFCHECK_PATH, c.args, "/", c.input);
    EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    EXPECT_EQ(ControlCharacters(r.err), "") << r.err;
  }
}

}  // namespace
}  // namespace vorlund
