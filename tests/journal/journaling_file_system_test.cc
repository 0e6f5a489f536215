// The journaling file system: every change is recorded, with what it
// replaces, before it is made, and a change whose record cannot be kept is
// not made.

#include "journal/journaling_file_system.h"

#include <gtest/gtest.h>

#include "journal/fake_journal.h"
#include "scan/table_header.h"
#include "support/platform_path.h"
#include "support/table_bytes.h"

namespace vorlund::journal {
namespace {

using testing::FakeFileSystem;
using testing::MakeTable;
using Kind = JournalRecord::Kind;
using Op = FakeFileSystem::Op;

// In the platform's separators, so that the line names the file alone.
const std::string kTable = testing::P("/data/t.dbf");

// Read-only, count 1 for 4 records, index flag unset beside an index: all
// three changes a repair can make. Returns the table's bytes.
std::vector<std::uint8_t> AddTable(FakeFileSystem& fs) {
  std::vector<std::uint8_t> bytes =
      MakeTable({.count = 1, .flags = 0x02, .size = 65 + 40 + 1});
  fs.AddFile(kTable, bytes, /*read_only=*/true);
  fs.At(kTable).modified_ns = 1700000000123456789;
  fs.AddFile(testing::P("/data/t.cdx"), {});
  return bytes;
}

class JournalingFileSystemTest : public ::testing::Test {
 protected:
  FakeFileSystem fs_;
  std::vector<std::uint8_t> original_ = AddTable(fs_);
  FakeJournal journal_;
};

TEST_F(JournalingFileSystemTest, EachRecordIsKeptBeforeItsChange) {
  // What the table looked like when each record arrived.
  std::vector<std::pair<bool, size_t>> seen;  // (read-only, writes so far)
  journal_.on_append = [&](const std::string&) {
    seen.emplace_back(fs_.At(kTable).read_only, fs_.writes().size());
  };
  const auto lines = RepairThrough(fs_, journal_, {kTable});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "t.dbf        R/O Recs is 1, s/b 4 RE-LINKED - CDXFlag 2 s/b 3");

  const std::vector<JournalRecord> records = journal_.Changes();
  ASSERT_EQ(records.size(), 3u);
  // The attribute; the "done" record of the handle it was cleared through
  // (the table is opened again for writing); the two writes; the "done"
  // record of the handle they went through.
  EXPECT_EQ(seen,
            (std::vector<std::pair<bool, size_t>>{
                {true, 0}, {false, 0}, {false, 0}, {false, 1}, {false, 2}}));
  // Last, the table's change time once the repair's changes were over.
  const std::vector<JournalRecord> all = journal_.Records();
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all.back().kind, Kind::kDone);
  EXPECT_EQ(all.back().changed_ns, fs_.At(kTable).changed_ns);
  EXPECT_EQ(all.back().id, (FileId{0, fs_.At(kTable).id}));
  EXPECT_EQ(records[0].kind, Kind::kReadOnly);
  ASSERT_EQ(fs_.writes().size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const JournalRecord& r = records[i + 1];
    const auto& w = fs_.writes()[i];
    EXPECT_EQ(r.kind, Kind::kWrite);
    EXPECT_EQ(r.offset, w.offset);
    EXPECT_EQ(r.new_bytes, w.bytes);
    EXPECT_EQ(r.old_bytes,
              std::vector<std::uint8_t>(
                  original_.begin() + r.offset,
                  original_.begin() + r.offset + r.old_bytes.size()));
  }
  for (const JournalRecord& r : records) {
    EXPECT_EQ(r.path, kTable);
    EXPECT_EQ(r.size, static_cast<std::int64_t>(original_.size()));
    EXPECT_EQ(r.modified_ns, 1700000000123456789);
    EXPECT_EQ(r.id, (FileId{0, fs_.At(kTable).id}));
    EXPECT_FALSE(r.through_link);
  }
}

TEST_F(JournalingFileSystemTest, RecordsSayWhenTheNameWasALink) {
  fs_.At(kTable).is_link = true;
  RepairThrough(fs_, journal_, {kTable});
  const std::vector<JournalRecord> records = journal_.Changes();
  ASSERT_EQ(records.size(), 3u);
  for (const JournalRecord& r : records) {
    EXPECT_TRUE(r.through_link) << FormatRecord(r);
    EXPECT_EQ(r.id, (FileId{0, fs_.At(kTable).id}));
  }
}

TEST_F(JournalingFileSystemTest, RelativePathsAreRecordedInFull) {
  fs_.AddFile("rel/t.dbf", MakeTable({.count = 1, .size = 65 + 40 + 1}));
  RepairThrough(fs_, journal_, {testing::P("rel/t.dbf")});
  const std::vector<JournalRecord> records = journal_.Changes();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].path, fs_.FullPath(testing::P("rel/t.dbf")));
  EXPECT_EQ(records[0].path[0], kSeparator);
}

// When the system cannot say where a directory lies (a path past its
// limit, no /proc), the records still name the tables where the run's
// handles found them: the way up from the root's handle says, never the
// text it was given.
TEST_F(JournalingFileSystemTest,
       RecordsNameWhereTheRootLiesWhenTheSystemCannot) {
  fs_.AddFile(testing::P("/other/x/t.dbf"),
              MakeTable({.count = 1, .size = 65 + 40 + 1}));
  fs_.AddLink(testing::P("/top/link"), testing::P("/other/x"));
  fs_.set_hide_locations(true);
  RepairThrough(fs_, journal_, {testing::P("/top/link/t.dbf")});
  const std::vector<JournalRecord> records = journal_.Changes();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].path, testing::P("/other/x/t.dbf"));
}

TEST_F(JournalingFileSystemTest, AChangeWhoseRecordFailsIsNotMade) {
  // The appends: the attribute; the "done" record of the handle it was
  // cleared through (the table is opened again for writing); the count;
  // the flags; the "done" record of the handle written through. A "done"
  // record that fails is only a check less for the undo.
  const struct {
    int fail_at;
    std::string line;
    bool read_only_after;
    size_t writes;
  } cases[] = {
      {1, "t.dbf        R/O - Open ERROR", true, 0},
      {3,
       "t.dbf        R/O Recs is 1, s/b 4 RE-LINKED - CDXFlag 2 s/b 3 - Write "
       "ERROR",
       false, 1},
      {4,
       "t.dbf        R/O Recs is 1, s/b 4 RE-LINKED - CDXFlag 2 s/b 3 - Write "
       "ERROR",
       false, 1},
      {2, "t.dbf        R/O Recs is 1, s/b 4 RE-LINKED - CDXFlag 2 s/b 3",
       false, 2},
      {5, "t.dbf        R/O Recs is 1, s/b 4 RE-LINKED - CDXFlag 2 s/b 3",
       false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail_at);
    FakeFileSystem fs;
    AddTable(fs);
    FakeJournal journal;
    journal.fail_at = c.fail_at;
    const auto lines = RepairThrough(fs, journal, {kTable});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], c.line);
    EXPECT_EQ(fs.At(kTable).read_only, c.read_only_after);
    EXPECT_EQ(fs.writes().size(), c.writes);
    // Every change made has its record, and only those.
    const std::vector<JournalRecord> records = journal.Changes();
    size_t write_records = 0;
    for (const JournalRecord& r : records) {
      if (r.kind != Kind::kWrite) continue;
      ASSERT_LT(write_records, fs.writes().size());
      EXPECT_EQ(r.offset, fs.writes()[write_records].offset);
      EXPECT_EQ(r.new_bytes, fs.writes()[write_records].bytes);
      ++write_records;
    }
    EXPECT_EQ(write_records, fs.writes().size());
    EXPECT_EQ(records.size() - write_records, c.fail_at == 1 ? 0u : 1u);
  }
}

TEST_F(JournalingFileSystemTest, OldBytesThatCannotBeReadStopTheWrite) {
  // Reads: the last byte, the header, then the count's old bytes.
  fs_.FailCall(Op::kRead, 3);
  const auto lines = RepairThrough(fs_, journal_, {kTable});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].ends_with(" - Write ERROR")) << lines[0];
  const std::vector<JournalRecord> records = journal_.Changes();
  ASSERT_EQ(records.size(), 2u);  // the attribute and the flag, not the count
  EXPECT_EQ(records[1].offset, 28);
  ASSERT_EQ(fs_.writes().size(), 1u);
  EXPECT_EQ(fs_.writes()[0].offset, 28);
}

// Two repairs of one tree at once, each with its own journal: the fields
// the first wrote are found so by the second, which neither writes nor
// records them (its undo would otherwise refuse a flags record that does
// not flip the bit, or take back another run's change).
TEST_F(JournalingFileSystemTest, AFieldAlreadySoIsNeitherWrittenNorRecorded) {
  fs_.on_size = [&](const std::string&) {
    auto& bytes = fs_.At(kTable).bytes;
    bytes[4] = 4;
    bytes[28] = 0x03;
  };
  RepairThrough(fs_, journal_, {kTable});
  const std::vector<JournalRecord> records = journal_.Changes();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, Kind::kReadOnly);
  EXPECT_TRUE(fs_.write_attempts().empty());

  // The same through a handle of the journaling file system alone.
  FakeJournal journal;
  JournalingFileSystem journaling(fs_, journal);
  const std::unique_ptr<Directory> dir =
      journaling.OpenDirectory(testing::P("/data"), nullptr);
  ASSERT_NE(dir, nullptr);
  const std::unique_ptr<File> file =
      dir->OpenFile("t.dbf", true, false, nullptr);
  ASSERT_NE(file, nullptr);
  const std::uint8_t count[4] = {4, 0, 0, 0};
  EXPECT_EQ(file->WriteAt(kCountOffset, count, 4), 4);
  EXPECT_EQ(journal.appends, 0);
  EXPECT_TRUE(fs_.write_attempts().empty());
}

// The run's journal records one directory: a root that is another one
// (the name given leads elsewhere since the run began) is not opened.
TEST_F(JournalingFileSystemTest, OnlyTheJournalsDirectoryIsOpenedAsTheRoot) {
  JournalingFileSystem journaling(fs_, journal_, testing::P("/elsewhere"));
  Failure failure;
  EXPECT_EQ(journaling.OpenDirectory(testing::P("/data"), &failure), nullptr);
  EXPECT_NE(failure.cause.find("no longer the directory the journal records"),
            std::string::npos)
      << failure.cause;
  JournalingFileSystem same(fs_, journal_, testing::P("/data"));
  EXPECT_NE(same.OpenDirectory(testing::P("/data"), nullptr), nullptr);
}

TEST_F(JournalingFileSystemTest, ReportOnlyRecordsNothing) {
  JournalingFileSystem journaling(fs_, journal_);
  testing::RecordingSink sink;
  testing::ScriptedQuestion question;
  CheckTable({journaling, sink, question}, kTable, {.cdx = true},
             Answer::kYesToAll, /*report_only=*/true);
  EXPECT_EQ(journal_.appends, 0);
  EXPECT_TRUE(fs_.writes().empty());
  EXPECT_TRUE(fs_.At(kTable).read_only);
}

}  // namespace
}  // namespace vorlund::journal
