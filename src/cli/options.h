#ifndef VORLUND_CLI_OPTIONS_H_
#define VORLUND_CLI_OPTIONS_H_

#include <optional>
#include <string>

namespace vorlund::cli {

enum class Relink { kAsk, kYes, kNo };
enum class Format { kText, kJson };

struct Options {
  std::string directory;  // "" scans the working directory
  bool recursive = false;
  bool follow = false;  // with recursive: enter links to directories
  bool repair = false;
  Relink relink = Relink::kNo;
  Format format = Format::kText;
  std::string journal;  // --journal FILE (with --repair only); "" for none
  std::string undo;     // --undo FILE: undo instead of scanning; "" for none
};

// "ask", "yes" or "no".
const char* RelinkName(Relink relink);

// Parses the command line. Returns the options to run with, or nothing with
// `*exit_code` set when the program should stop now (--help, --version, or a
// usage error already reported on standard error).
std::optional<Options> ParseOptions(int argc, char** argv, bool stdin_is_tty,
                                    int* exit_code);

}  // namespace vorlund::cli

#endif  // VORLUND_CLI_OPTIONS_H_
