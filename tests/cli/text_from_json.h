/*
 * Builds a table's findings text from its JSON object, part by part in a fixed order: "R/O", then
 * either the bad first byte or the count and flag findings, then the error suffixes.
 */
#ifndef VORLUND_TESTS_CLI_TEXT_FROM_JSON_H_
#define VORLUND_TESTS_CLI_TEXT_FROM_JSON_H_

// The findings text as a script would rebuild it from a table's JSON object
// alone. When it equals the text line, the JSON holds everything the line
// says.

#include <cstdio>
#include <string>

#include "cli/json_report.h"

namespace vorlund::testing {

inline std::string TextFromJson(const cli::Json& t) {
  // A missing table yields only " Not Found!", whatever the other fields hold.
  if (t.at("not_found").get<bool>()) return " Not Found!";
  std::string text;
  char buffer[96];
  if (t.at("read_only").get<bool>()) text += " R/O";
  // A null version leaves out the version, count and flag parts together.
  if (!t.at("version").is_null()) {
    if (!t.at("version_accepted").get<bool>()) {
      std::snprintf(buffer, sizeof buffer, " INVALID .DBF - %X first byte",
                    t.at("version").get<unsigned>());
      text += buffer;
    } else {
      const cli::Json& count = t.at("count");
      // Printed only when "computed" is present and differs; stored 1 with computed 4 gives " Recs
      // is 1, s/b 4".
      if (!count.at("computed").is_null() &&
          count.at("computed") != count.at("stored")) {
        std::snprintf(buffer, sizeof buffer, " Recs is %lld, s/b %lld",
                      count.at("stored").get<long long>(),
                      count.at("computed").get<long long>());
        text += buffer;
      }
      const cli::Json& flags = t.at("flags");
      if (!flags.at("label").is_null()) {
        std::snprintf(buffer, sizeof buffer, " %s - CDXFlag %d s/b %d",
                      flags.at("label").get<std::string>().c_str(),
                      flags.at("old").get<int>(),
                      flags.at("expected").get<int>());
        text += buffer;
      }
    }
  }
  // The error suffixes follow in this order, each with its own leading space and dash.
  if (t.at("open_error").get<bool>()) text += " - Open ERROR";
  if (t.at("read_error").get<bool>()) text += " - Read ERROR";
  if (t.at("size_changed").get<bool>()) text += " - Size CHANGED";
  if (t.at("write_error").get<bool>()) text += " - Write ERROR";
  return text;
}

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_CLI_TEXT_FROM_JSON_H_
