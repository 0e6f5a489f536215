#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <map>

#include "cli/exit_status.h"
#include "scan/jobs.h"

#ifndef VORLUND_VERSION
#define VORLUND_VERSION "0.0.0"
#endif

namespace vorlund::cli {

const char* RelinkName(Relink relink) {
  switch (relink) {
    case Relink::kAsk:
      return "ask";
    case Relink::kYes:
      return "yes";
    case Relink::kNo:
      break;
  }
  return "no";
}

std::optional<Options> ParseOptions(int argc, char** argv, bool stdin_is_tty,
                                    int* exit_code) {
  CLI::App app{
      "Finds, and with --repair fixes, header damage in dBASE/FoxPro tables\n"
      "(.dbf): a wrong record count, a wrong index flag, a bad version byte.",
      "dbfcheck"};
  app.set_version_flag("--version", "dbfcheck " VORLUND_VERSION);

  Options options;
  std::string relink;
  CLI::Option* recursive = app.add_flag("-r,--recursive", options.recursive,
                                        "Scan ALL subdirectories as well");
  CLI::Option* repair =
      app.add_flag("--repair", options.repair,
                   "Repair the tables in place (default: report only)");
  CLI::Option* relink_option =
      app.add_option("--relink", relink,
                     "Linking an index: ask, yes (to all) or no (to all); "
                     "default: ask on a terminal, otherwise no")
          ->check(CLI::IsMember({"ask", "yes", "no"}));
  std::string format = "text";
  CLI::Option* format_option =
      app.add_option("--format", format,
                     "text: the results-list lines (default); json: one "
                     "JSON document for the whole run")
          ->check(CLI::IsMember({"text", "json"}));
  CLI::Option* jobs =
      app.add_option("-j,--jobs", options.jobs,
                     "Tables and directories read at once, 1 to 256 "
                     "(default: 32 on a network file system, else the "
                     "number of cores)")
          ->type_name("N")
          ->check(CLI::Range(1, kMaxJobs));
  CLI::Option* journal =
      app.add_option("--journal", options.journal,
                     "Before each change, append what was there to FILE "
                     "(needs --repair)")
          ->type_name("FILE")
          ->needs(repair);
  CLI::Option* undo =
      app.add_option("--undo", options.undo,
                     "Take back the changes journal FILE records, instead "
                     "of scanning")
          ->type_name("FILE");
  CLI::Option* directory =
      app.add_option("DIRECTORY", options.directory,
                     "Directory to scan (default: the working directory)");
  for (CLI::Option* scanning : {recursive, repair, relink_option, format_option,
                                jobs, journal, directory}) {
    undo->excludes(scanning);
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version go to standard output and succeed; every other
    // error is a usage error, reported on standard error.
    const int code = app.exit(e, std::cout, std::cerr);
    *exit_code = code == 0 ? kExitClean : kExitUsage;
    return std::nullopt;
  }
  if ((journal->count() > 0 && options.journal.empty()) ||
      (undo->count() > 0 && options.undo.empty())) {
    std::cerr << "dbfcheck: --journal and --undo need a file name\n";
    *exit_code = kExitUsage;
    return std::nullopt;
  }
  options.format = format == "json" ? Format::kJson : Format::kText;

  static const std::map<std::string, Relink> kRelink = {
      {"ask", Relink::kAsk}, {"yes", Relink::kYes}, {"no", Relink::kNo}};
  // Without a terminal nobody can be asked: never link without consent.
  options.relink = relink.empty() ? (stdin_is_tty ? Relink::kAsk : Relink::kNo)
                                  : kRelink.at(relink);
  return options;
}

}  // namespace vorlund::cli
