#ifndef VORLUND_TESTS_JOURNAL_FAKE_JOURNAL_H_
#define VORLUND_TESTS_JOURNAL_FAKE_JOURNAL_H_

// A journal kept in memory that can refuse a chosen append, and the repair
// of a fake tree through the journaling file system.

#include <functional>
#include <string>
#include <vector>

#include "journal/journal_format.h"
#include "journal/journaling_file_system.h"
#include "scan/check_table.h"
#include "support/fake_file_system.h"
#include "support/platform_path.h"
#include "support/recorders.h"

namespace vorlund::journal {

class FakeJournal : public JournalOutput {
 public:
  bool Append(const std::string& record_line) override {
    ++appends;
    if (on_append) on_append(record_line);
    if (appends == fail_at) return false;
    lines.push_back(record_line);
    return true;
  }

  std::vector<JournalRecord> Records() const {
    std::string text = std::string(kJournalHeader) + FormatDirectory(directory);
    for (const auto& line : lines) text += line;
    const ParsedJournal parsed = ParseJournal(text);
    EXPECT_EQ(parsed.status, ParsedJournal::Status::kOk);
    return parsed.records;
  }

  // The records of changes, without the "done" ones that follow a table's
  // last change.
  std::vector<JournalRecord> Changes() const {
    std::vector<JournalRecord> changes;
    for (JournalRecord& r : Records()) {
      if (r.kind != JournalRecord::Kind::kDone) changes.push_back(std::move(r));
    }
    return changes;
  }

  // The directory its records lie below (the journal's second line).
  std::string directory = testing::P("/");
  std::vector<std::string> lines;  // the records kept
  int appends = 0;
  int fail_at = 0;  // the 1-based append that fails; 0 for none
  std::function<void(const std::string&)> on_append;
};

// Checks and repairs each table through a journaling file system over `fs`,
// linking every index without a question. Returns the report lines.
inline std::vector<std::string> RepairThrough(
    testing::FakeFileSystem& fs, JournalOutput& journal,
    const std::vector<std::string>& tables) {
  JournalingFileSystem journaling(fs, journal);
  testing::RecordingSink sink;
  testing::ScriptedQuestion question;
  for (const std::string& path : tables) {
    const std::string cdx = path.substr(0, path.size() - 4) + ".cdx";
    CheckTable({journaling, sink, question}, path, {.cdx = fs.Has(cdx)},
               Answer::kYesToAll, /*report_only=*/false);
  }
  return sink.lines;
}

}  // namespace vorlund::journal

#endif  // VORLUND_TESTS_JOURNAL_FAKE_JOURNAL_H_
