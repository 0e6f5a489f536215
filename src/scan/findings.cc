/*
 * Turns one table's TableFindings into the text of a run's report. FindingsText joins fixed
 * segments in a fixed order. ReportLine puts the padded, lower-cased file name before them.
 * NotRepairedReason and RelinkQuestion build message sentences. Every name or path from disk goes
 * through Printable first, so a control character cannot break a line.
 */
#include "scan/findings.h"

#include <cinttypes>
#include <cstdio>

#include "scan/path.h"

namespace vorlund {

std::string Printable(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    const auto byte = static_cast<unsigned char>(c);
    // DEL (0x7F) counts too, so tab and newline both become '?'; bytes from 0x80 up are kept.
    if (byte < 0x20 || byte == 0x7F) c = '?';
  }
  return result;
}

const char* FlagLabelText(FlagLabel label) {
  switch (label) {
    case FlagLabel::kRelinked:
      return "RE-LINKED";
    case FlagLabel::kUnlinked:
      return "UNLINKED";
    case FlagLabel::kNone:
      break;
  }
  // kNone gives the empty string, so a caller can append the label unconditionally.
  return "";
}

std::string FindingsText(const TableFindings& f) {
  // A missing table reports only this, whatever else is set.
  if (f.not_found) return " Not Found!";
  std::string text;
  char segment[96];
  if (f.read_only) text += " R/O";
  if (f.header_read) {
    const HeaderFacts& h = f.header;
    // With a bad version byte the count and flag segments are not shown, since the header's other
    // fields are not trusted then.
    if (!h.version_ok) {
      std::snprintf(segment, sizeof segment, " INVALID .DBF - %X first byte",
                    static_cast<unsigned>(h.version));
      text += segment;
    } else {
      // count_differs is only acted on once the count was actually checked.
      if (h.count_checked && h.count_differs) {
        std::snprintf(segment, sizeof segment,
                      " Recs is %" PRId32 ", s/b %" PRId64, h.stored_count,
                      h.computed_count);
        text += segment;
      }
      if (f.flag_label != FlagLabel::kNone) {
        std::snprintf(segment, sizeof segment, " %s - CDXFlag %d s/b %d",
                      FlagLabelText(f.flag_label), h.old_flags,
                      h.expected_flags);
        text += segment;
      }
    }
  }
  if (f.open_error) text += " - Open ERROR";
  if (f.read_error) text += " - Read ERROR";
  if (f.size_changed) text += " - Size CHANGED";
  if (f.write_error) text += " - Write ERROR";
  return text;
}

std::string ReportLine(const TableFindings& f) {
  std::string findings = FindingsText(f);
  // No findings means no line at all, not a bare file name.
  if (findings.empty()) return "";
  std::string line = Printable(AsciiLower(FileName(f.path)));
  // Pads but never truncates: "foo.dbf" gets five blanks, while a 14-character name stays 14 with
  // the findings right after it.
  if (line.size() < 12) line.resize(12, ' ');
  return line + findings;
}

std::string NotRepairedReason(const TableFindings& f) {
  // A blamed link wins over an outside location when both are set.
  if (!f.untrusted_link.empty()) {
    return "not repaired: the link " + Printable(f.untrusted_link) +
           " belongs neither to you nor to the owner of what it leads to";
  }
  if (f.outside) {
    return f.location.empty()
               ? "not repaired: the system cannot say where the file opened "
                 "lies"
               : "not repaired: the file opened lies at " +
                     Printable(f.location) +
                     ", outside the directory checked";
  }
  return "";
}

std::string DirectoryLine(std::string_view directory) {
  return "Directory: " + Printable(directory);
}

std::string RelinkQuestion(std::string_view path) {
  const std::string_view name = FileName(path);
  // The index name comes from the file name alone, so "dir/foo.dbf" asks about "FOO.CDX".
  return "File " + AsciiUpper(name) + " has index " +
         AsciiUpper(ReplaceExtension(name, ".CDX")) +
         " that is not 'linked' in the .DBF\r\nShould I 're-link' them?";
}

}  // namespace vorlund
