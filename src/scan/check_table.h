#ifndef VORLUND_SCAN_CHECK_TABLE_H_
#define VORLUND_SCAN_CHECK_TABLE_H_

#include <string>
#include <string_view>

#include "scan/answer.h"
#include "scan/file_system.h"
#include "scan/services.h"
#include "scan/table_header.h"

namespace vorlund {

struct TableServices {
  FileSystem& fs;
  ResultsSink& sink;
  Question& question;
};

// Checks one table and, unless `report_only`, repairs its record count, its
// index flag and its read-only attribute. Reads 1 byte at the end and the 32
// header bytes; writes at most the count (offset 4) and the flags byte
// (offset 28), and only where they lie inside the file, before its last
// byte, and the file has not changed size since it was read. Appends the
// table's line to the sink when there is anything to say.
//
// A repair changes nothing (" - Open ERROR", with the link named in the
// findings) when the table is reached through a link that is not trusted:
// its own name, as the file system says, or `untrusted_link`, a directory
// link on the way that the caller found untrusted.
//
// Returns the reply to the re-link question when it was asked, else
// `previous_answer`.
Answer CheckTable(const TableServices& services, const std::string& path,
                  IndexPresence index, Answer previous_answer, bool report_only,
                  std::string_view untrusted_link = {});

}  // namespace vorlund

#endif  // VORLUND_SCAN_CHECK_TABLE_H_
