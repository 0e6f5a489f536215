#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>

#include "cli/exit_status.h"

#ifndef VORLUND_VERSION
#define VORLUND_VERSION "0.0.0"
#endif

namespace vorlund::cli {

std::optional<Options> ParseOptions(int argc, char** argv, bool stdin_is_tty,
                                    int* exit_code) {
  CLI::App app{
      "Finds, and with --repair fixes, header damage in dBASE/FoxPro tables\n"
      "(.dbf): a wrong record count, a wrong index flag, a bad version byte.",
      "dbfcheck"};
  app.set_version_flag("--version", "dbfcheck " VORLUND_VERSION);

  Options options;
  std::string relink;
  app.add_flag("-r,--recursive", options.recursive,
               "Scan ALL subdirectories as well");
  app.add_flag("--repair", options.repair,
               "Repair the tables in place (default: report only)");
  app.add_option("--relink", relink,
                 "Linking an index: ask, yes (to all) or no (to all); "
                 "default: ask on a terminal, otherwise no")
      ->check(CLI::IsMember({"ask", "yes", "no"}));
  app.add_option("DIRECTORY", options.directory,
                 "Directory to scan (default: the working directory)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version go to standard output and succeed; every other
    // error is a usage error, reported on standard error.
    const int code = app.exit(e, std::cout, std::cerr);
    *exit_code = code == 0 ? kExitClean : kExitUsage;
    return std::nullopt;
  }

  static const std::map<std::string, Relink> kRelink = {
      {"ask", Relink::kAsk}, {"yes", Relink::kYes}, {"no", Relink::kNo}};
  // Without a terminal nobody can be asked: never link without consent.
  options.relink = relink.empty() ? (stdin_is_tty ? Relink::kAsk : Relink::kNo)
                                  : kRelink.at(relink);
  return options;
}

}  // namespace vorlund::cli
