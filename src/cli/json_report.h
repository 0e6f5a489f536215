#ifndef VORLUND_CLI_JSON_REPORT_H_
#define VORLUND_CLI_JSON_REPORT_H_

// dbfcheck --format=json: one JSON document for the whole run, built from
// the findings the scan reports for every table it checked (clean ones
// included), so that a script sees everything the text lines say and what
// they leave out.
//
// Table paths are byte strings and need not be UTF-8 (a Latin-1 name on a
// file server, say). JSON strings must be, so every path-like field is
// written as UTF-8 with each byte that is not part of a valid UTF-8 sequence
// replaced by U+FFFD; when that happened, a "<field>_hex" member beside it
// holds the original bytes in hexadecimal, so the exact path can always be
// recovered. Valid UTF-8 paths have no "_hex" member.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "cli/report_stream.h"
#include "scan/findings.h"
#include "scan/scan_run.h"
#include "scan/services.h"

namespace vorlund::cli {

using Json = nlohmann::ordered_json;

inline constexpr int kJsonFormatVersion = 1;

// True when `bytes` is well-formed UTF-8 (no overlong forms, surrogates or
// code points past U+10FFFF), which is what a JSON string must hold.
bool IsValidUtf8(std::string_view bytes);

// `bytes` with every byte outside a valid UTF-8 sequence replaced by U+FFFD.
std::string ToValidUtf8(std::string_view bytes);

// Lower-case hexadecimal, two digits a byte.
std::string HexBytes(std::string_view bytes);

// Sets `object[name]` to the bytes as a JSON string, and `object[name_hex]`
// to their hexadecimal when they are not valid UTF-8.
void PutBytes(Json& object, const std::string& name, std::string_view bytes);

// One table's object in the "tables" array.
Json TableJson(const TableFindings& findings);

struct ReportInputs {
  std::string directory;
  bool recursive = false;
  bool follow = false;
  bool repair = false;
  std::string relink;  // "ask", "yes" or "no"
};

// Writes the document as the run goes: its head when the run starts, each
// table as it is checked, and its end from Finish(). So memory does not
// grow with the tables, and a standard output that fails is found while
// the run can still stop. The text is laid out as nlohmann's dump(2) lays
// out the whole document, followed by a line break.
class JsonReportSink : public ResultsSink {
 public:
  JsonReportSink(ReportStream& out, ReportInputs inputs)
      : out_(out), inputs_(std::move(inputs)) {}

  // The start of the run: writes the head (once) and sends it out.
  void Clear() override;
  int Append(const std::string&) override { return lines_++; }
  void Select(int) override {}
  void ClearSelection() override {}
  void Focus() override {}
  void TableChecked(const TableFindings& findings) override;

  // Writes the end of the document: the count checked, whether the
  // question was answered Cancel, and whether an interrupt stopped the run.
  void Finish(const ScanSummary& summary, bool interrupted);

  // Ends the document of a run that stopped on an internal fault, with
  // the tables written so far as the ones checked.
  void Abandon(bool interrupted);

  // Tables that have a results-list line, as the text format counts them.
  int table_lines() const { return table_lines_; }

 private:
  void Start();

  ReportStream& out_;
  ReportInputs inputs_;
  bool started_ = false;
  int tables_ = 0;
  int lines_ = 0;
  int table_lines_ = 0;
};

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_JSON_REPORT_H_
