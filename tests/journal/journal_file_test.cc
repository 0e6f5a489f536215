// The journal file on disk: made with its header and appended to across
// runs; read whole, and refused unless it is a whole journal of this format;
// locked against a second run, which waits and then gives up.

#include "journal/journal_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "journal/journal_format.h"
#include "support/scratch_dir.h"

namespace vorlund::journal {
namespace {

using testing::ReadFileBytes;
using testing::ScratchDir;
using namespace std::chrono_literals;

std::string ReadText(const std::string& path) {
  const auto bytes = ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

const std::string kRecord = "readonly\t/t.dbf\t1\t0\t1\t2\tfile\n";

// A wait short enough for a test, counting the times it began.
struct CountedWait {
  int began = 0;
  LockWait wait{200ms, [this] { ++began; }};
};

class JournalFileTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const {
    return (std::filesystem::path(dir_.path()) / name).string();
  }
  ScratchDir dir_;
  CountedWait wait_;
};

TEST_F(JournalFileTest, NewJournalGetsItsHeaderAndLaterRunsAppend) {
  const std::string path = Path("j");
  WriteText(Path("empty"), "");
  for (const std::string& p : {path, Path("empty")}) {
    std::string error;
    for (int run = 1; run <= 2; ++run) {
      auto journal = JournalFile::OpenToAppend(p, wait_.wait, &error);
      ASSERT_NE(journal, nullptr) << error;
      EXPECT_TRUE(journal->Append(kRecord));
      // On disk as soon as Append returns, before the file is closed.
      std::string expected(kJournalHeader);
      for (int i = 0; i < run; ++i) expected += kRecord;
      EXPECT_EQ(ReadText(p), expected);
    }
  }
  EXPECT_EQ(wait_.began, 0);
}

TEST_F(JournalFileTest, OnlyAWholeJournalOfThisFormatIsAppendedTo) {
  const std::string v1 = "vorlund-undo-journal 1\nreadonly\t/t.dbf\t1\t0\n";
  const struct {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"older", v1,
       "an undo journal of an older format (1); new records are not added "
       "to it: name a new journal"},
      {"newer", "vorlund-undo-journal 3\n",
       "an undo journal of a newer format (3)"},
      {"other", "hello world\n", "exists and is not an undo journal"},
      {"cut_short", std::string(kJournalHeader) + kRecord.substr(0, 9),
       "its last record was cut short"},
      {"damaged", std::string(kJournalHeader) + "hello world\n" + kRecord,
       "damaged at line 2 (not a record)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    WriteText(path, c.text);
    std::string error;
    EXPECT_EQ(JournalFile::OpenToAppend(path, wait_.wait, &error), nullptr);
    EXPECT_EQ(error.find(path + ": " + c.error), 0u) << error;
    EXPECT_EQ(ReadText(path), c.text);
  }
}

TEST_F(JournalFileTest, UndoReadsOnlyAWholeJournalOfThisFormat) {
  const std::string whole = std::string(kJournalHeader) + kRecord;
  const struct {
    const char* name;
    std::string text;  // written to the file unless `path` is given
    std::string path;
    std::string error;
  } cases[] = {
      {"missing", "", Path("missing"), ""},
      {"directory", "", dir_.path(), "not a regular file"},
#ifdef _WIN32
      {"device", "", "NUL", "not a regular file"},
#else
      {"device", "", "/dev/null", "not a regular file"},
#endif
      {"empty", "", "", "empty, not an undo journal"},
      {"other", "hello\n", "",
       "not an undo journal (its first line is not "
       "\"vorlund-undo-journal 2\")"},
      {"header_cut_short", "vorlund-undo-jour", "", "not an undo journal"},
      {"older", "vorlund-undo-journal 1\n" + kRecord, "",
       "an undo journal of format 1, which does not record which file each "
       "table was; it cannot be undone safely, and nothing was changed"},
      {"newer", "vorlund-undo-journal 3\n", "",
       "an undo journal of format 3, newer than this dbfcheck reads (2); "
       "nothing was changed"},
      {"last_line_whole_but_no_record", whole + "hello world\n", "",
       "damaged at line 3 (not a record); nothing undone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.path;
    if (path.empty()) {
      path = Path(c.name);
      WriteText(path, c.text);
    }
    ParsedJournal parsed;
    std::string error;
    EXPECT_EQ(JournalFile::OpenToUndo(path, wait_.wait, &parsed, &error),
              nullptr);
    EXPECT_EQ(error.find(path + ": " + c.error), 0u) << error;
  }

  // A last line without its line feed is a record cut short, not damage.
  WriteText(Path("cut"), whole + "hello");
  ParsedJournal parsed;
  std::string error;
  ASSERT_NE(JournalFile::OpenToUndo(Path("cut"), wait_.wait, &parsed, &error),
            nullptr)
      << error;
  EXPECT_EQ(parsed.status, ParsedJournal::Status::kCutShort);
  EXPECT_EQ(parsed.records.size(), 1u);
}

TEST_F(JournalFileTest, ASecondRunWaitsAndThenGivesUp) {
  const std::string path = Path("j");
  std::string error;
  auto first = JournalFile::OpenToAppend(path, wait_.wait, &error);
  ASSERT_NE(first, nullptr) << error;
  const std::string text = ReadText(path);

  ParsedJournal parsed;
  EXPECT_EQ(JournalFile::OpenToUndo(path, wait_.wait, &parsed, &error),
            nullptr);
  EXPECT_EQ(error, path + ": still in use by another run after 0.2 seconds");
  EXPECT_EQ(JournalFile::OpenToAppend(path, wait_.wait, &error), nullptr);
  EXPECT_EQ(error, path + ": still in use by another run after 0.2 seconds");
  EXPECT_EQ(wait_.began, 2);  // once per run that waited
  EXPECT_EQ(ReadText(path), text);

  // The first run ends while the second waits: the second goes on.
  CountedWait wait;
  wait.wait.limit = 60s;
  wait.wait.on_wait = [&] {
    ++wait.began;
    first.reset();
  };
  auto second = JournalFile::OpenToAppend(path, wait.wait, &error);
  ASSERT_NE(second, nullptr) << error;
  EXPECT_EQ(wait.began, 1);
  EXPECT_TRUE(second->Append(kRecord));
  EXPECT_EQ(ReadText(path), text + kRecord);
}

TEST_F(JournalFileTest, NoRecordLongerThanALineMayBe) {
  const std::string path = Path("j");
  std::string error;
  auto journal = JournalFile::OpenToAppend(path, wait_.wait, &error);
  ASSERT_NE(journal, nullptr) << error;
  const std::string too_long =
      "readonly\t/" + std::string(kMaxLineLength, 'x') + "\t1\t0\t1\t2\tfile\n";
  EXPECT_FALSE(journal->Append(too_long));
  EXPECT_EQ(journal->error(), path + ": a record longer than 65536 bytes");
  EXPECT_EQ(ReadText(path), kJournalHeader);
}

}  // namespace
}  // namespace vorlund::journal
