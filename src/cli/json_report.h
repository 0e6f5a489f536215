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
  bool repair = false;
  std::string relink;  // "ask", "yes" or "no"
};

// Collects the tables of a run; writes nothing while the run goes on.
class JsonReportSink : public ResultsSink {
 public:
  void Clear() override;
  int Append(const std::string&) override { return lines_++; }
  void Select(int) override {}
  void ClearSelection() override {}
  void Focus() override {}
  void TableChecked(const TableFindings& findings) override;

  // Tables that have a results-list line, as the text format counts them.
  int table_lines() const { return table_lines_; }

  Json Document(const ReportInputs& inputs, const ScanSummary& summary) const;

 private:
  Json tables_ = Json::array();
  int lines_ = 0;
  int table_lines_ = 0;
};

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_JSON_REPORT_H_
