// Undo from the journal: a repaired tree comes back byte for byte; a change
// the repair recorded but never made is skipped; a table that changed since,
// or is another file now, is left alone as a whole; a second undo changes
// nothing.

#include "journal/undo.h"

#include <gtest/gtest.h>

#include <map>

#include "journal/fake_journal.h"
#include "support/platform_path.h"
#include "support/table_bytes.h"

namespace vorlund::journal {
namespace {

using testing::FakeFileSystem;
using testing::MakeTable;
using testing::P;
using Op = FakeFileSystem::Op;
using Outcome = TableUndo::Outcome;

// The fake's own names for the tables; a run names them in the platform's
// form, P().
constexpr char kCount[] = "/d/count.dbf";       // count 1 for 4 records
constexpr char kReadOnly[] = "/d/ro.dbf";       // read-only, count and flag
constexpr char kReadOnlyOnly[] = "/d/roo.dbf";  // read-only, nothing else
constexpr char kLink[] = "/d/link.dbf";         // flag 2 beside an index

struct State {
  std::vector<std::uint8_t> bytes;
  bool read_only;
  bool operator==(const State&) const = default;
};

// A fake tree of four tables repaired through the journal.
class RepairedTree {
 public:
  RepairedTree() {
    fs_.AddFile(kCount, MakeTable({.count = 1, .size = 65 + 40 + 1}));
    fs_.AddFile(kReadOnly,
                MakeTable({.count = 7, .flags = 0x01, .size = 65 + 20 + 1}),
                true);
    fs_.AddFile(kReadOnlyOnly, testing::GoodTable(2), true);
    fs_.AddFile(kLink, testing::GoodTable(1, 0x02));
    fs_.AddFile("/d/link.cdx", {});
    // Births as a file system that keeps them gives them.
    std::int64_t born = 1700000000000000000;
    for (const char* path : {kCount, kReadOnly, kReadOnlyOnly, kLink}) {
      fs_.At(path).born_ns = ++born;
    }
    original_ = Snapshot();
    Repair();
  }

  void Repair() {
    RepairThrough(fs_, journal_,
                  {P(kCount), P(kReadOnly), P(kReadOnlyOnly), P(kLink)});
  }

  std::map<std::string, State> Snapshot() {
    std::map<std::string, State> states;
    for (const char* path : {kCount, kReadOnly, kReadOnlyOnly, kLink}) {
      if (fs_.Has(path)) {
        states[path] = {fs_.At(path).bytes, fs_.At(path).read_only};
      }
    }
    return states;
  }

  std::map<std::string, TableUndo> Undo() {
    std::map<std::string, TableUndo> by_path;
    for (const TableUndo& t :
         UndoRecords(fs_, journal_.directory, journal_.Records())) {
      EXPECT_TRUE(by_path.emplace(t.path, t).second) << "twice: " << t.path;
    }
    return by_path;
  }

  FakeFileSystem fs_;
  FakeJournal journal_;
  std::map<std::string, State> original_;
};

class UndoTest : public ::testing::Test, protected RepairedTree {};

TEST_F(UndoTest, RoundTripRestoresEveryByteAndAttributeNewestFirst) {
  ASSERT_NE(Snapshot(), original_);
  const std::vector<TableUndo> results =
      UndoRecords(fs_, journal_.directory, journal_.Records());
  std::vector<std::string> order;
  for (const TableUndo& t : results) {
    order.push_back(t.path);
    EXPECT_EQ(t.outcome, Outcome::kUndone) << t.path << ": " << t.reason;
  }
  EXPECT_EQ(order, (std::vector<std::string>{P(kLink), P(kReadOnlyOnly),
                                             P(kReadOnly), P(kCount)}));
  EXPECT_EQ(Snapshot(), original_);
  // Only the recorded bytes were written back, nothing around them.
  for (const auto& w : fs_.writes()) {
    EXPECT_TRUE(w.offset == 4 || w.offset == 28) << w.path << " " << w.offset;
  }
}

TEST_F(UndoTest, SecondUndoChangesNothing) {
  Undo();
  const size_t writes = fs_.writes().size();
  const int set_read_only = fs_.calls(Op::kSetReadOnly);
  for (const auto& [path, t] : Undo()) {
    EXPECT_EQ(t.outcome, Outcome::kAlreadyUndone) << path << ": " << t.reason;
  }
  EXPECT_EQ(fs_.writes().size(), writes);
  EXPECT_EQ(fs_.calls(Op::kSetReadOnly), set_read_only);
  EXPECT_EQ(Snapshot(), original_);
}

TEST(UndoRefusalTest, TableChangedSinceIsLeftAloneAsAWhole) {
  const struct {
    const char* name;
    const char* table;
    std::function<void(FakeFileSystem&)> change;
    std::string reason;
  } cases[] = {
      {"count_rewritten", kReadOnly,
       [](FakeFileSystem& fs) { fs.At(kReadOnly).bytes[4] = 9; }, "offset 4"},
      {"flag_other_bit_set", kReadOnly,
       [](FakeFileSystem& fs) { fs.At(kReadOnly).bytes[28] = 0x04; },
       "offset 28"},
      {"removed", kReadOnly, [](FakeFileSystem& fs) { fs.Remove(kReadOnly); },
       "not found"},
      {"made_read_only", kCount,
       [](FakeFileSystem& fs) { fs.At(kCount).read_only = true; },
       "cannot be opened for writing"},
      {"attribute_only_table_grown", kReadOnlyOnly,
       [](FakeFileSystem& fs) { fs.At(kReadOnlyOnly).bytes.push_back(0); },
       "size is"},
      {"replaced_by_a_device", kLink,
       [](FakeFileSystem& fs) {
         fs.Remove(kLink);
         fs.AddSpecial(kLink);
       },
       "not a regular file"},
      // The same bytes and size in another file: not the table repaired.
      {"replaced_by_a_copy", kCount,
       [](FakeFileSystem& fs) {
         const auto bytes = fs.At(kCount).bytes;
         fs.Remove(kCount);
         fs.AddFile(kCount, bytes);
       },
       "it is not the file the repair changed"},
      // Removed and replaced by a copy that was given the same identity
      // (as a file system may reuse an inode): another birth.
      {"copy_with_the_same_identity", kCount,
       [](FakeFileSystem& fs) {
         const FakeFileSystem::Node old = fs.At(kCount);
         fs.Remove(kCount);
         fs.AddFile(kCount, old.bytes);
         fs.At(kCount).id = old.id;
         fs.At(kCount).born_ns = old.born_ns + 1;
       },
       "it is not the file the repair changed"},
      // Changed since the repair's last write in a way that left its bytes
      // (written back, an attribute set and cleared): its change time moved.
      {"changed_since", kCount,
       [](FakeFileSystem& fs) { ++fs.At(kCount).changed_ns; },
       "it changed after the repair"},
      {"given_away", kLink,
       [](FakeFileSystem& fs) { fs.At(kLink).owner = "mallory"; },
       "its owner is mallory now, me at the repair"},
      // A link where the table was, even to the table itself.
      {"name_now_a_link", kCount,
       [](FakeFileSystem& fs) { fs.At(kCount).is_link = true; },
       "it is a symbolic link now, and was not at the repair"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RepairedTree tree;
    c.change(tree.fs_);
    const std::map<std::string, State> changed = tree.Snapshot();
    const auto results = tree.Undo();
    ASSERT_EQ(results.size(), 4u);
    for (const auto& [path, t] : results) {
      const bool refused = path == P(c.table);
      EXPECT_EQ(t.outcome, refused ? Outcome::kLeftAlone : Outcome::kUndone)
          << path << ": " << t.reason;
      if (refused) {
        EXPECT_NE(t.reason.find(c.reason), std::string::npos) << t.reason;
      }
    }
    for (const auto& [path, state] : tree.Snapshot()) {
      EXPECT_EQ(state,
                path == c.table ? changed.at(path) : tree.original_.at(path))
          << path;
    }
  }
}

// A repair that stopped between a record and its write: the journal holds
// a change the table never saw. The changes made are still taken back.
TEST(UndoRecordByRecordTest, AChangeNeverMadeIsSkipped) {
  const struct {
    const char* name;
    const char* table;
    std::size_t offset;  // of the write that never came
    Outcome outcome;
  } cases[] = {
      // Count written, flag not: the count goes back.
      {"flag_after_count", kReadOnly, 28, Outcome::kUndone},
      // Its only write: nothing to do but say so.
      {"only_write", kLink, 28, Outcome::kAlreadyUndone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RepairedTree tree;
    auto& bytes = tree.fs_.At(c.table).bytes;
    bytes[c.offset] = tree.original_.at(c.table).bytes[c.offset];
    const size_t writes_before = tree.fs_.writes().size();
    const auto results = tree.Undo();
    for (const auto& [path, t] : results) {
      EXPECT_EQ(t.outcome, path == P(c.table) ? c.outcome : Outcome::kUndone)
          << path << ": " << t.reason;
    }
    EXPECT_EQ(tree.Snapshot(), tree.original_);
    // The change never made is not "undone" by a write of its own.
    for (size_t i = writes_before; i < tree.fs_.writes().size(); ++i) {
      const auto& w = tree.fs_.writes()[i];
      EXPECT_FALSE(w.path == c.table &&
                   w.offset == static_cast<std::int64_t>(c.offset))
          << w.path << " " << w.offset;
    }
  }
}

TEST(UndoRecordByRecordTest, TableReachedThroughALinkMayStillBeOne) {
  FakeFileSystem fs;
  fs.AddFile(kCount, MakeTable({.count = 1, .size = 65 + 40 + 1}));
  fs.At(kCount).is_link = true;
  const auto original = fs.At(kCount).bytes;
  FakeJournal journal;
  RepairThrough(fs, journal, {P(kCount)});
  const auto records = journal.Records();
  ASSERT_EQ(journal.Changes().size(), 1u);
  EXPECT_TRUE(records[0].through_link);
  const auto results = UndoRecords(fs, journal.directory, records);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].outcome, Outcome::kUndone) << results[0].reason;
  EXPECT_EQ(fs.At(kCount).bytes, original);
}

// A record of a write that found the bytes already so (a journal of an
// earlier dbfcheck, which recorded such writes) takes nothing back.
TEST_F(UndoTest, AWriteOfTheBytesThatWereThereIsLeftOut) {
  std::vector<JournalRecord> records = journal_.Records();
  JournalRecord same = journal_.Changes().back();
  ASSERT_EQ(same.kind, JournalRecord::Kind::kWrite);
  same.old_bytes = same.new_bytes;
  records.push_back(same);
  const size_t writes = fs_.writes().size();
  for (const TableUndo& t : UndoRecords(fs_, journal_.directory, records)) {
    EXPECT_EQ(t.outcome, Outcome::kUndone) << t.path << ": " << t.reason;
  }
  EXPECT_EQ(Snapshot(), original_);
  std::vector<std::string> written;
  for (size_t i = writes; i < fs_.writes().size(); ++i) {
    written.push_back(fs_.writes()[i].path + "@" +
                      std::to_string(fs_.writes()[i].offset));
  }
  // One write back per change made: count, ro (count and flags), link.
  EXPECT_EQ(written.size(), 4u) << ::testing::PrintToString(written);
}

TEST_F(UndoTest, AnInterruptedUndoIsFinished) {
  // Bytes back by an undo that stopped before the attribute.
  fs_.At(kReadOnly).bytes = original_[kReadOnly].bytes;
  const size_t writes = fs_.writes().size();
  const auto results = Undo();
  EXPECT_EQ(results.at(P(kReadOnly)).outcome, Outcome::kUndone);
  EXPECT_EQ(Snapshot(), original_);
  // Only the other tables' bytes were written.
  for (size_t i = writes; i < fs_.writes().size(); ++i) {
    EXPECT_NE(fs_.writes()[i].path, kReadOnly);
  }
}

// An interrupt stops the undo between tables only: the table in hand gets
// all of its changes back, bytes and attribute, and no later table is
// touched.
TEST_F(UndoTest, AStopDuringATableFinishesItAndGoesNoFurther) {
  bool stop = false;
  // The first write back is kReadOnly's count, newest first after kLink
  // and kReadOnlyOnly: ask to stop there.
  fs_.on_call = [&](Op op, const std::string& path) {
    if (op == Op::kWrite && path == kReadOnly) {
      stop = true;
    }
  };
  std::vector<std::string> told;
  UndoControl control;
  control.stop = [&] { return stop; };
  control.done = [&](const TableUndo& t) { told.push_back(t.path); };
  const std::map<std::string, State> repaired = Snapshot();
  const std::vector<TableUndo> results =
      UndoRecords(fs_, journal_.directory, journal_.Records(), control);
  EXPECT_EQ(told, (std::vector<std::string>{P(kLink), P(kReadOnlyOnly),
                                            P(kReadOnly)}));
  ASSERT_EQ(results.size(), 3u);
  for (const TableUndo& t : results) {
    EXPECT_EQ(t.outcome, Outcome::kUndone) << t.path << ": " << t.reason;
  }
  std::map<std::string, State> expected = original_;
  expected[kCount] = repaired.at(kCount);
  EXPECT_EQ(Snapshot(), expected);
}

TEST_F(UndoTest, FailuresPartWayAreReported) {
  fs_.FailCall(Op::kWrite, 1);        // the first table's write: kLink
  fs_.FailCall(Op::kSetReadOnly, 1);  // the first attribute: kReadOnlyOnly
  const auto results = Undo();
  EXPECT_EQ(results.at(P(kLink)).outcome, Outcome::kFailed);
  EXPECT_NE(results.at(P(kLink)).reason.find("offset 28"), std::string::npos);
  EXPECT_EQ(results.at(P(kReadOnlyOnly)).outcome, Outcome::kFailed);
  EXPECT_NE(results.at(P(kReadOnlyOnly)).reason.find("read-only"),
            std::string::npos);
  EXPECT_EQ(results.at(P(kCount)).outcome, Outcome::kUndone);
  EXPECT_EQ(results.at(P(kReadOnly)).outcome, Outcome::kUndone);
}

TEST_F(UndoTest, SeveralRunsInOneJournalGoBackToBeforeTheFirst) {
  // Between two repairs an index appears beside the count table, so the
  // second run links it: another byte of the same table.
  fs_.AddFile("/d/count.cdx", {});
  Repair();
  ASSERT_EQ(fs_.At(kCount).bytes[28], 0x01);
  for (const auto& [path, t] : Undo()) {
    EXPECT_EQ(t.outcome, Outcome::kUndone) << path << ": " << t.reason;
  }
  EXPECT_EQ(Snapshot(), original_);
}

TEST_F(UndoTest, SameFieldChangedOutsideBetweenRunsIsLeftAlone) {
  // Someone sets the count to 50; the second run writes 4 over it again.
  fs_.At(kCount).bytes[4] = 50;
  Repair();
  ASSERT_EQ(testing::CountAt(fs_.At(kCount).bytes), 4);
  const auto results = Undo();
  // Back to 50 would undo only the second run; back to 1 would throw the
  // outside change away. Neither is safe to guess.
  EXPECT_EQ(results.at(P(kCount)).outcome, Outcome::kLeftAlone);
  EXPECT_EQ(testing::CountAt(fs_.At(kCount).bytes), 4);
  EXPECT_EQ(results.at(P(kLink)).outcome, Outcome::kUndone);
}

// An undo changes back only what reads as a table a repair could have
// written: a journal naming anything else is damage, found before any
// table is changed.
TEST_F(UndoTest, WhatDoesNotReadAsATableIsDamageFoundFirst) {
  EXPECT_EQ(FindDamage(fs_, journal_.directory, journal_.Records()), "");
  const struct {
    const char* name;
    std::function<void(FakeFileSystem&)> change;
    std::string damage;
  } cases[] = {
      {"version_byte",
       [](FakeFileSystem& fs) { fs.At(kCount).bytes[0] = 0x8B; },
       P(kCount) +
           ": it does not read as a table (its first byte is 8B)"},
      // The count the repair wrote is not the one this header gives.
      {"record_length",
       [](FakeFileSystem& fs) { fs.At(kCount).bytes[10] = 20; },
       P(kCount) +
           ": its header does not give the count the record says the "
           "repair wrote"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RepairedTree tree;
    c.change(tree.fs_);
    const std::map<std::string, State> changed = tree.Snapshot();
    EXPECT_EQ(
        FindDamage(tree.fs_, tree.journal_.directory, tree.journal_.Records()),
        c.damage);
    EXPECT_EQ(tree.Snapshot(), changed);  // nothing changed finding it
  }
}

// A table is reached as the repair reached it: through a link on its way
// only where the repair went through one, and then only through a link a
// repair follows (see links.h).
TEST(UndoReachTest, OnlyThroughTheLinksTheRepairWentThrough) {
  const struct {
    const char* name;
    bool trusted;
    std::vector<std::size_t> links;
    Outcome outcome;
    std::string reason;
  } cases[] = {
      {"recorded_and_trusted", true, {2}, Outcome::kUndone, ""},
      {"recorded_not_trusted",
       false,
       {2},
       Outcome::kLeftAlone,
       "the link link on its way is not one a repair follows"},
      {"not_recorded",
       true,
       {},
       Outcome::kLeftAlone,
       "link on its way is a symbolic link now, and was not at the repair"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFileSystem fs;
    fs.AddFile("/other/t.dbf", MakeTable({.count = 4, .size = 65 + 40 + 1}));
    fs.AddDirectory("/top");
    fs.AddLink("/top/link", "/other", c.trusted);
    JournalRecord r;
    r.kind = JournalRecord::Kind::kWrite;
    r.path = "/top/link/t.dbf";
    r.size = 65 + 40 + 1;
    r.id = {0, fs.At("/other/t.dbf").id};
    r.owner = FakeFileSystem::kMe;
    r.links = c.links;
    r.offset = 4;
    r.old_bytes = {1, 0, 0, 0};
    r.new_bytes = {4, 0, 0, 0};
    const std::vector<TableUndo> results = UndoRecords(fs, "/top", {r});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, c.outcome) << results[0].reason;
    EXPECT_NE(results[0].reason.find(c.reason), std::string::npos)
        << results[0].reason;
    EXPECT_EQ(testing::CountAt(fs.At("/other/t.dbf").bytes),
              c.outcome == Outcome::kUndone ? 1 : 4);
  }
}

}  // namespace
}  // namespace vorlund::journal
