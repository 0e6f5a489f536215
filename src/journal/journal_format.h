#ifndef VORLUND_JOURNAL_JOURNAL_FORMAT_H_
#define VORLUND_JOURNAL_JOURNAL_FORMAT_H_

// The undo journal's text format. One header line, then one record per line,
// fields separated by a tab, every line ended by a line feed:
//
//   vorlund-undo-journal 1
//   readonly <path> <size> <mtime>
//   write    <path> <size> <mtime> <offset> <old> <new>
//
// <path> is the table's absolute path as bytes, with '%', control bytes
// (tab and line feed among them) and 0x7F written as %XX; every other byte
// is kept as it is. <size> is the table's size in bytes and <mtime> its
// modification time in nanoseconds since 1970-01-01 UTC (0 when unknown),
// both as they were just before the change. <offset> is where the write
// went; <old> and <new> are the bytes there before and after, in
// hexadecimal, of equal length.
//
// A record is written, flushed and synced before the change it describes is
// made, so a record that a crash cut short (no line feed, or not well
// formed, as the file's last line) stands for a change never made: readers
// ignore it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorlund::journal {

inline constexpr std::string_view kJournalHeader = "vorlund-undo-journal 1\n";

struct JournalRecord {
  enum class Kind { kReadOnly, kWrite };
  Kind kind = Kind::kWrite;
  std::string path;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  // kWrite only.
  std::int64_t offset = 0;
  std::vector<std::uint8_t> old_bytes;
  std::vector<std::uint8_t> new_bytes;
};

// The record's line, line feed included.
std::string FormatRecord(const JournalRecord& record);

struct ParsedJournal {
  enum class Status {
    kOk,           // every line is a whole record
    kCutShort,     // as kOk, but the last line was cut short and is ignored
    kNotAJournal,  // the header is missing or of another version
    kDamaged,      // a line before the last is not a record
  };
  Status status = Status::kOk;
  std::vector<JournalRecord> records;  // in the order they were written
  int bad_line = 0;                    // 1-based, for kCutShort and kDamaged
};

// Reads a whole journal. An empty text is an empty journal (the header may
// not have been written yet); a text that stops inside the header is one
// whose header was cut short.
ParsedJournal ParseJournal(std::string_view text);

}  // namespace vorlund::journal

#endif  // VORLUND_JOURNAL_JOURNAL_FORMAT_H_
