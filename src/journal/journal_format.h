#ifndef VORLUND_JOURNAL_JOURNAL_FORMAT_H_
#define VORLUND_JOURNAL_JOURNAL_FORMAT_H_

// The undo journal's text format: records written as lines and read back.
// The format is described in docs/guide.md, "The journal's format".

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scan/file_system.h"

namespace vorlund::journal {

inline constexpr int kJournalVersion = 2;
inline constexpr std::string_view kJournalHeader = "vorlund-undo-journal 2\n";
// No record comes near it: the longest path a system opens is a few KiB,
// three times that with every byte escaped.
inline constexpr std::size_t kMaxLineLength = 64 * 1024;

struct JournalRecord {
  enum class Kind { kReadOnly, kWrite };
  Kind kind = Kind::kWrite;
  std::string path;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  FileId id;
  bool through_link = false;  // the path's last component was a link
  // kWrite only.
  std::int64_t offset = 0;
  std::vector<std::uint8_t> old_bytes;
  std::vector<std::uint8_t> new_bytes;
};

// The record's line, line feed included.
std::string FormatRecord(const JournalRecord& record);

struct ParsedJournal {
  enum class Status {
    kOk,            // every line is a whole record
    kEmpty,         // no text at all, not even the header
    kCutShort,      // as kOk, but the last line has no line feed: ignored
    kNotAJournal,   // the first line is not a journal's header
    kOtherVersion,  // the header is that of another format version
    kDamaged,       // a whole line that is not a record, or a line too long
  };
  Status status = Status::kOk;
  std::vector<JournalRecord> records;  // in the order they were written
  int bad_line = 0;                    // 1-based, for kCutShort and kDamaged
  std::string problem;                 // what is wrong with it, for kDamaged
  int version = 0;                     // for kOtherVersion
};

// Reads a journal in pieces of any size, as they come from the file, and
// keeps no more of its text than one line of at most kMaxLineLength bytes.
class JournalParser {
 public:
  // Takes the next piece. Returns false once the outcome is settled (not a
  // journal, another version, damage): the rest need not be read.
  bool Feed(std::string_view piece);
  // The outcome once every piece is in.
  ParsedJournal Finish();

 private:
  bool TakeLine(std::string_view line);
  bool Settle(ParsedJournal::Status status, std::string problem = "");

  ParsedJournal journal_;
  std::string pending_;  // the line read so far, without its line feed
  int line_number_ = 1;
  bool settled_ = false;
};

// A whole journal's text at once.
ParsedJournal ParseJournal(std::string_view text);

}  // namespace vorlund::journal

#endif  // VORLUND_JOURNAL_JOURNAL_FORMAT_H_
