#include "cli/link_warning_sink.h"

#include "scan/findings.h"

namespace vorlund::cli {

void LinkWarningSink::TableChecked(const TableFindings& findings) {
  if (!findings.untrusted_link.empty()) {
    progress_.Erase();
    std::fflush(out_);
    const std::string table = Printable(findings.path);
    const std::string link = Printable(findings.untrusted_link);
    std::fprintf(err_,
                 "dbfcheck: %s: not repaired: the link %s belongs neither to "
                 "you nor to the owner of what it leads to\n",
                 table.c_str(), link.c_str());
  }
  target_.TableChecked(findings);
}

}  // namespace vorlund::cli
