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

inline constexpr int kJournalVersion = 3;
inline constexpr std::string_view kJournalHeader = "vorlund-undo-journal 3\n";
// No record comes near it: the longest path a system opens is a few KiB,
// three times that with every byte escaped.
inline constexpr std::size_t kMaxLineLength = 64 * 1024;

struct JournalRecord {
  enum class Kind {
    kReadOnly,  // the read-only attribute is about to be cleared
    kWrite,     // bytes are about to be written
    kDone,      // the repair's changes to the table are over
  };
  Kind kind = Kind::kWrite;
  std::string path;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  FileId id;
  // With the identity, they tell the table from a file put in its place
  // that the system gave the same identity (a copy after the table was
  // removed): its birth (0 when the file system keeps none), and its owner
  // (FileInfo::owner; "" when not known).
  std::int64_t born_ns = 0;
  std::string owner;
  // The names of the path the repair went through as symbolic links (it
  // followed only links it trusted), by their place in the path: 1 for the
  // first name below its top. Always below the journal's directory, which
  // is as the system resolved it.
  std::vector<std::size_t> links;
  bool through_link = false;  // the path's last name was a link
  // kWrite only.
  std::int64_t offset = 0;
  std::vector<std::uint8_t> old_bytes;
  std::vector<std::uint8_t> new_bytes;
  // kDone only: the table's change time once the repair's last change was
  // made. A later change of any kind (a write, an attribute, a rename)
  // moves it.
  std::int64_t changed_ns = 0;
};

// The record's line, line feed included. Its links are `links`, and the
// last name too when `through_link` is set.
std::string FormatRecord(const JournalRecord& record);

// The line that follows the header: the directory the repairs recorded
// were given, as the system resolved it. Line feed included.
std::string FormatDirectory(const std::string& directory);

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
  // The directory of the repairs the journal records (its second line);
  // "" when the journal holds no more than its header.
  std::string directory;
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
