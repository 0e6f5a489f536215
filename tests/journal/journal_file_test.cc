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

const std::string kRecord = "readonly\t/t.dbf\t1\t0\t1\t2\t0\t-\t-\n";
// A journal's start: its header, and the directory of its repairs.
const std::string kHead = std::string(kJournalHeader) + "directory\t/\n";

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
      auto journal = JournalFile::OpenToAppend(p, "/", wait_.wait, &error);
      ASSERT_NE(journal, nullptr) << error;
      EXPECT_TRUE(journal->Append(kRecord));
      // On disk as soon as Append returns, before the file is closed.
      std::string expected = kHead;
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
      {"format_2", "vorlund-undo-journal 2\n",
       "an undo journal of an older format (2); new records are not added "
       "to it: name a new journal"},
      {"newer", "vorlund-undo-journal 4\n",
       "an undo journal of a newer format (4)"},
      {"other", "hello world\n", "exists and is not an undo journal"},
      {"cut_short", kHead + kRecord.substr(0, 9),
       "its last record was cut short"},
      {"damaged", kHead + "hello world\n" + kRecord,
       "damaged at line 3 (not a record)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    WriteText(path, c.text);
    std::string error;
    EXPECT_EQ(JournalFile::OpenToAppend(path, "/", wait_.wait, &error),
              nullptr);
    EXPECT_EQ(error.find(path + ": " + c.error), 0u) << error;
    EXPECT_EQ(ReadText(path), c.text);
  }
}

// A journal holds the repairs of one directory, below which its undo
// keeps: a run of another one needs a journal of its own.
TEST_F(JournalFileTest, ARunOfAnotherDirectoryIsNotAppended) {
  const std::string path = Path("j");
  std::string error;
  auto first = JournalFile::OpenToAppend(path, "/srv/data", wait_.wait, &error);
  ASSERT_NE(first, nullptr) << error;
  const std::string record =
      "readonly\t/srv/data/t.dbf\t1\t0\t1\t2\t0\t-\t-\n";
  ASSERT_TRUE(first->Append(record));
  first.reset();
  const std::string text = ReadText(path);
  EXPECT_EQ(text,
            std::string(kJournalHeader) + "directory\t/srv/data\n" + record);
  EXPECT_EQ(JournalFile::OpenToAppend(path, "/srv", wait_.wait, &error),
            nullptr);
  EXPECT_EQ(error, path +
                       ": records the repairs of /srv/data, not of /srv; "
                       "name a new journal");
  EXPECT_NE(JournalFile::OpenToAppend(path, "/srv/data", wait_.wait, &error),
            nullptr)
      << error;
  EXPECT_EQ(ReadText(path), text);
}

TEST_F(JournalFileTest, UndoReadsOnlyAWholeJournalOfThisFormat) {
  const std::string whole = kHead + kRecord;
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
      {"other", "hello\n", "",
       "not an undo journal (its first line is not "
       "\"vorlund-undo-journal 3\")"},
      {"header_cut_short", "vorlund-undo-jour", "", "not an undo journal"},
      {"older", "vorlund-undo-journal 1\n" + kRecord, "",
       "an undo journal of format 1, which does not record all that shows a "
       "table is still the file repaired; it cannot be undone safely, and "
       "nothing was changed"},
      {"format_2", "vorlund-undo-journal 2\n", "",
       "an undo journal of format 2, which does not record all that shows a "
       "table is still the file repaired"},
      {"newer", "vorlund-undo-journal 4\n", "",
       "an undo journal of format 4, newer than this dbfcheck reads (3); "
       "nothing was changed"},
      {"last_line_whole_but_no_record", whole + "hello world\n", "",
       "damaged at line 4 (not a record); nothing undone"},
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

  // A journal made by a run that never wrote a record is empty, and there
  // is nothing to undo in it.
  for (const std::string& text : {std::string(), kHead}) {
    WriteText(Path("empty"), text);
    ParsedJournal parsed;
    std::string error;
    EXPECT_NE(
        JournalFile::OpenToUndo(Path("empty"), wait_.wait, &parsed, &error),
        nullptr)
        << error;
    EXPECT_TRUE(parsed.records.empty());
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
  auto first = JournalFile::OpenToAppend(path, "/", wait_.wait, &error);
  ASSERT_NE(first, nullptr) << error;
  // Held from its first record, which makes the file, on.
  ASSERT_TRUE(first->Append(kRecord));
  const std::string text = ReadText(path);

  ParsedJournal parsed;
  EXPECT_EQ(JournalFile::OpenToUndo(path, wait_.wait, &parsed, &error),
            nullptr);
  EXPECT_EQ(error, path + ": still in use by another run after 0.2 seconds");
  EXPECT_EQ(JournalFile::OpenToAppend(path, "/", wait_.wait, &error), nullptr);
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
  auto second = JournalFile::OpenToAppend(path, "/", wait.wait, &error);
  ASSERT_NE(second, nullptr) << error;
  EXPECT_EQ(wait.began, 1);
  EXPECT_TRUE(second->Append(kRecord));
  EXPECT_EQ(ReadText(path), text + kRecord);
}

// A run is stopped before its first change (an interrupt, say), or has
// nothing to change: it leaves no journal, not even an empty one; and a
// journal that could not be made there is found before the run begins.
TEST_F(JournalFileTest, TheFirstRecordMakesTheJournal) {
  const std::string path = Path("j");
  std::string error;
  {
    auto journal = JournalFile::OpenToAppend(path, "/", wait_.wait, &error);
    ASSERT_NE(journal, nullptr) << error;
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  auto journal = JournalFile::OpenToAppend(path, "/", wait_.wait, &error);
  ASSERT_NE(journal, nullptr) << error;
  EXPECT_TRUE(journal->Append(kRecord));
  EXPECT_EQ(ReadText(path), kHead + kRecord);

  const std::string nowhere = Path("missing/j");
  EXPECT_EQ(JournalFile::OpenToAppend(nowhere, "/", wait_.wait, &error),
            nullptr);
  EXPECT_EQ(error.find(nowhere + ": cannot be made: "), 0u) << error;
}

TEST_F(JournalFileTest, NoRecordLongerThanALineMayBe) {
  const std::string path = Path("j");
  std::string error;
  auto journal = JournalFile::OpenToAppend(path, "/", wait_.wait, &error);
  ASSERT_NE(journal, nullptr) << error;
  const std::string too_long =
      "readonly\t/" + std::string(kMaxLineLength, 'x') + "\t1\t0\t1\t2\tfile\n";
  EXPECT_FALSE(journal->Append(too_long));
  EXPECT_EQ(journal->error(), path + ": a record longer than 65536 bytes");
  EXPECT_FALSE(std::filesystem::exists(path));  // no record, no file
}

}  // namespace
}  // namespace vorlund::journal
