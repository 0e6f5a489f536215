#ifndef VORLUND_SCAN_FINDINGS_H_
#define VORLUND_SCAN_FINDINGS_H_

// What the check of one table found and did, as data. The results-list line
// is formatted from it, and so is any other report of the same run.

#include <string>

#include "scan/table_header.h"

namespace vorlund {

enum class FlagLabel { kNone, kRelinked, kUnlinked };

struct TableFindings {
  std::string path;

  bool not_found = false;   // nothing (or only a directory) at the path
  bool read_only = false;   // the table had the read-only attribute
  bool open_error = false;  // it could not be examined or opened
  bool read_error = false;  // it opened, but its header could not be read

  bool header_read = false;  // `header` holds what the table's bytes say
  HeaderFacts header;

  // Set when the index flag differs and the change was agreed to (always
  // for an unlink; after Yes or Yes to All for a re-link).
  FlagLabel flag_label = FlagLabel::kNone;

  // What the repair did on disk.
  bool read_only_cleared = false;
  bool count_written = false;
  bool flags_written = false;
  // The table's size changed between the reads and the writes: another
  // program is at work on it, so nothing was written.
  bool size_changed = false;
  bool write_error = false;  // a repair write failed, fell short or was refused
  // The repair was refused, before anything was changed, because the table
  // is reached through this link (the table's own path, or a directory
  // link on the way) and it belongs neither to the running user nor to the
  // owner of what it leads to. `open_error` is set too.
  std::string untrusted_link;
  // The repair was refused, before anything was changed, because the
  // system says the file opened lies here, outside the directory the run
  // was given (or "" when it could not say where it lies at all).
  // `outside` is set, and `open_error` too.
  bool outside = false;
  std::string location;
};

// Why a table was not repaired although its findings called for it: a
// link, or a place outside the tree, as a sentence for a message ("not
// repaired: ..."). "" when neither.
std::string NotRepairedReason(const TableFindings& findings);

// The findings text: the segments, each with its leading blank, in their
// fixed order. Empty when there is nothing to say about the table.
std::string FindingsText(const TableFindings& findings);

// The results-list line, "%-12s%s": the file name lower-cased and padded to
// 12 (never cut), then the findings text. Control characters in the name
// print as '?', so one table is always one line.
std::string ReportLine(const TableFindings& findings);

// The "Directory: " line for a directory part, control characters as '?'.
std::string DirectoryLine(std::string_view directory);

// `text` with each control character shown as '?', so that a name always
// prints on one line.
std::string Printable(std::string_view text);

// The re-link question for the table at `path`.
std::string RelinkQuestion(std::string_view path);

const char* FlagLabelText(FlagLabel label);

}  // namespace vorlund

#endif  // VORLUND_SCAN_FINDINGS_H_
