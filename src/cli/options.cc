#include "cli/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <map>
#include <sstream>
#include <string_view>
#include <vector>

#include "cli/console_text.h"
#include "cli/exit_status.h"
#include "cli/messages.h"
#include "scan/jobs.h"
#include "scan/path.h"
#if defined(_WIN32)
#include "scan/windows_path.h"
#endif

#ifndef VORLUND_VERSION
#error "the build defines VORLUND_VERSION from the project's version"
#endif

namespace vorlund::cli {
namespace {

// The interrupts are the platform's (see interrupts.h): signals on POSIX,
// the console's keys and its closing on Windows.
constexpr char kExitStatusHelp[] =
    "Exit status (when several apply, the highest):\n"
    "  0      no table had anything to report\n"
    "  1      at least one table line was written\n"
    "  2      a usage error, or DIRECTORY is not a directory\n"
    "  3      part of the tree could not be read (named on standard error)\n"
    "  4      standard output could not be written\n"
    "  70     an internal fault of dbfcheck (out of memory, say); the report\n"
    "         so far is written\n"
#if defined(_WIN32)
    "  130    stopped by Ctrl-C, 149 by Ctrl-Break, 129 by closing the\n"
    "         console (the table in hand is finished, the report written)\n"
#else
    "  128+n  interrupted by signal n (SIGHUP 129, SIGINT 130, SIGTERM 143)\n"
#endif
    "With --undo: 0 every table is as before the repair, 1 a table was left\n"
    "alone or failed, 2 the journal cannot be used; interrupted, as above\n"
    "(the table in hand is finished).";

#if defined(_WIN32)
// Windows tools show their help for "/?"; nothing else starts with '/'
// here, and no Windows name can hold a '?'.
std::vector<char*> WithWindowsHelp(int argc, char** argv) {
  static char help[] = "--help";
  std::vector<char*> args(argv, argv + argc);
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--") break;
    if (std::string_view(argv[i]) == "/?") args[i] = help;
  }
  return args;
}
#endif

// CLI11 takes "--repair=false" or "--repair=0" as a value that turns the
// flag off. Here a flag takes no value at all: the first flag given one is
// returned, "" when there is none.
std::string FlagGivenAValue(const CLI::App& app, int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") break;
    const size_t equals = arg.find('=');
    if (!arg.starts_with("--") || equals == std::string_view::npos) continue;
    const std::string name(arg.substr(2, equals - 2));
    for (const CLI::Option* option : app.get_options()) {
      const auto& names = option->get_lnames();
      if (option->get_expected_max() == 0 &&
          std::find(names.begin(), names.end(), name) != names.end()) {
        return std::string(arg);
      }
    }
  }
  return "";
}

}  // namespace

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
#if defined(_WIN32)
  std::vector<char*> windows_args = WithWindowsHelp(argc, argv);
  argv = windows_args.data();
#endif
  CLI::App app{
      "Finds, and with --repair fixes, header damage in dBASE/FoxPro tables\n"
      "(.dbf): a wrong record count, a wrong index flag, a bad version byte.",
      "dbfcheck"};
  app.set_version_flag("--version", "dbfcheck " VORLUND_VERSION);
  // The library would also take "/r" for -r on Windows, and then refuse a
  // directory written with '/' ("/data/shop", rooted on the drive) as an
  // unknown option. The options are the documented ones, on every
  // platform; only "/?" is Windows' own (WithWindowsHelp).
  app.allow_windows_style_options(false);
  app.footer(kExitStatusHelp);

  Options options;
  std::string relink;
  CLI::Option* recursive = app.add_flag("-r,--recursive", options.recursive,
                                        "Scan ALL subdirectories as well");
  CLI::Option* follow =
      app.add_flag("-L,--follow", options.follow,
                   "With -r, also enter links to directories (a directory "
                   "already being searched is not entered again)");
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
                     "(default: 32 on a network file system, else 1)")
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
  for (CLI::Option* scanning : {recursive, follow, repair, relink_option,
                                format_option, jobs, journal, directory}) {
    undo->excludes(scanning);
  }

  if (const std::string flag = FlagGivenAValue(app, argc, argv);
      !flag.empty()) {
    Message(stderr,
            flag.substr(0, flag.find('=')) + " takes no value: " + flag);
    *exit_code = kExitUsage;
    return std::nullopt;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // Help and version go to standard output and succeed; every other
    // error is a usage error, reported on standard error with the
    // arguments' control characters shown as '?'.
    std::ostringstream out, err;
    const int code = app.exit(e, out, err);
    std::string failure = WriteText(stdout, out.str());
    ClearStreamError();
    if (std::fflush(stdout) != 0 && failure.empty()) {
      failure = StreamErrorText();
    }
    if (!err.str().empty()) {
      WriteText(stderr, "dbfcheck: " + PrintableLines(err.str()));
    }
    *exit_code = code == 0 ? kExitClean : kExitUsage;
    if (!failure.empty()) {
      Message(stderr,
              "standard output: the help could not be written: " + failure);
      *exit_code = WorstStatus(*exit_code, kExitOutputFailed);
    }
    return std::nullopt;
  }
  if ((journal->count() > 0 && options.journal.empty()) ||
      (undo->count() > 0 && options.undo.empty())) {
    Message(stderr, "--journal and --undo need a file name");
    *exit_code = kExitUsage;
    return std::nullopt;
  }
  options.format = format == "json" ? Format::kJson : Format::kText;
  // Explorer's "Copy as path" puts the path in quotes.
  options.directory = std::string(WithoutSurroundingQuotes(options.directory));
  // As `ls ""` does: an empty name (an unset variable in a script) names
  // no directory, and least of all the working directory, which a nightly
  // repair would then change.
  if (directory->count() > 0 && options.directory.empty()) {
    Message(stderr,
            "DIRECTORY is empty: name a directory (\".\" for the working "
            "directory)");
    *exit_code = kExitUsage;
    return std::nullopt;
  }

  static const std::map<std::string, Relink> kRelink = {
      {"ask", Relink::kAsk}, {"yes", Relink::kYes}, {"no", Relink::kNo}};
  // Without a terminal nobody can be asked: never link without consent.
  options.relink = relink.empty() ? (stdin_is_tty ? Relink::kAsk : Relink::kNo)
                                  : kRelink.at(relink);
  return options;
}

#if defined(_WIN32)
std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv,
                                       std::string* error) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    std::optional<std::string> arg = Utf8FromWide(argv[i]);
    if (!arg) {
      *error = "argument " + std::to_string(i) +
               " is not valid UTF-16 (it holds half of a character)";
      return {};
    }
    args.push_back(std::move(*arg));
  }
  return args;
}
#endif

}  // namespace vorlund::cli
