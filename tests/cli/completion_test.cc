// dbfcheck's bash completion, driven through a real interactive bash on a
// pseudo-terminal: bash itself splits the line into words (at '=' too,
// which is where completion of "--relink=" went wrong) before the
// completion function sees them, a step a test that fills COMP_WORDS by
// hand would leave out.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "support/run_program.h"
#include "support/scratch_dir.h"

namespace vorlund {
namespace {

using Words = std::set<std::string>;

// The line bash holds is reported by a key of its own, between markers.
constexpr char kReportKeys[] = "\x18\x0c";  // Ctrl-X Ctrl-L
constexpr char kClearLine[] = "\x15";       // Ctrl-U

class InteractiveBash {
 public:
  // Starts bash in `cwd` with dbfcheck's completion loaded, its settings
  // and home in `home`, and `rc` run last at its start.
  InteractiveBash(const std::string& home, const std::string& cwd,
                  const std::string& rc_lines = "") {
    std::ofstream(home + "/inputrc")
        << "set show-all-if-ambiguous on\n"
           "set completion-display-width 0\n"  // one match a line
           "set completion-query-items -1\n"   // never ask before listing
           "set page-completions off\n"
           "set bell-style none\n"
           "set enable-bracketed-paste off\n";
    std::ofstream(home + "/rc")
        << "unset HISTFILE\n"
           "PS1='$ '\n"
           "source '" COMPLETION_FILE
           "'\n"
           "bind -x '\"\\C-x\\C-l\": printf \"\\n<<%s>>\\n\" "
           "\"$READLINE_LINE\"'\n"
        << rc_lines;
    pid_ = ::forkpty(&terminal_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (::chdir(cwd.c_str()) != 0) _exit(127);
      const std::string env_home = "HOME=" + home;
      const std::string env_inputrc = "INPUTRC=" + home + "/inputrc";
      const std::string rc = home + "/rc";
      char* const env[] = {const_cast<char*>("TERM=dumb"),
                           const_cast<char*>("PATH=/usr/bin:/bin"),
                           const_cast<char*>(env_home.c_str()),
                           const_cast<char*>(env_inputrc.c_str()), nullptr};
      ::execle("/bin/bash", "bash", "--noprofile", "--rcfile", rc.c_str(), "-i",
               static_cast<char*>(nullptr), env);
      _exit(127);
    }
  }
  ~InteractiveBash() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (terminal_ >= 0) ::close(terminal_);
  }

  bool started() const { return pid_ > 0 && terminal_ >= 0; }

  // Clears the line, types `keys` and returns what bash printed after
  // them, up to its report of the line, and the line (`*line`).
  bool Type(const std::string& keys, std::string* printed, std::string* line) {
    const std::string sent = std::string(kClearLine) + keys + kReportKeys;
    if (::write(terminal_, sent.data(), sent.size()) !=
        static_cast<ssize_t>(sent.size())) {
      return false;
    }
    static const std::regex kReport("\r?\n<<(.*)>>\r?\n");
    std::smatch match;
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!std::regex_search(screen_, match, kReport)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            give_up - std::chrono::steady_clock::now())
                            .count();
      struct pollfd p = {terminal_, POLLIN, 0};
      char buffer[4096];
      ssize_t n = 0;
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0 ||
          (n = ::read(terminal_, buffer, sizeof buffer)) <= 0) {
        ADD_FAILURE() << "bash said no more; it printed:\n" << screen_;
        return false;
      }
      screen_.append(buffer, static_cast<size_t>(n));
    }
    *printed = match.prefix();
    *line = match[1];
    screen_ = match.suffix();
    return true;
  }

  // The line after typing `keys`.
  std::string LineAfter(const std::string& keys) {
    std::string printed, line;
    Type(keys, &printed, &line);
    return line;
  }

  // The matches bash lists, one a line, after typing `keys`.
  Words ListedAfter(const std::string& keys) {
    std::string printed, line;
    Type(keys, &printed, &line);
    Words listed;
    std::istringstream lines(printed);
    for (std::string l; std::getline(lines, l);) {
      if (!l.empty() && l.back() == '\r') l.pop_back();
      // The typed line is echoed after a prompt; matches stand alone.
      if (!l.empty() && l.find(' ') == std::string::npos) listed.insert(l);
    }
    return listed;
  }

 private:
  pid_t pid_ = -1;
  int terminal_ = -1;
  std::string screen_;
};

class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override { Start(""); }

  void Start(const std::string& rc_lines) {
    if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
    // Where a value was completed as a name, these would be offered.
    dir_.MakeDir("cwd/yard");
    dir_.Write("cwd/yes.journal", {});
    home_ = dir_.MakeDir("home");
    bash_ = std::make_unique<InteractiveBash>(home_, dir_.path() + "/cwd",
                                              rc_lines);
    ASSERT_TRUE(bash_->started());
    ASSERT_EQ(bash_->LineAfter(""), "");  // bash is up and answering
  }

  testing::ScratchDir dir_;
  std::string home_;
  std::unique_ptr<InteractiveBash> bash_;
};

TEST_F(CompletionTest, ValuesOfOptionsAreCompleted) {
  const struct {
    const char* typed;
    const char* line;
  } cases[] = {
      {"dbfcheck --relink=y\t", "dbfcheck --relink=yes "},
      {"dbfcheck -r --relink=a\t", "dbfcheck -r --relink=ask "},
      {"dbfcheck --format=j\t", "dbfcheck --format=json "},
      {"dbfcheck --relink n\t", "dbfcheck --relink no "},
      {"dbfcheck --format t\t", "dbfcheck --format text "},
      {"dbfcheck --fol\t", "dbfcheck --follow "},
      {"dbfcheck --rel\t", "dbfcheck --relink="},  // the value follows
      {"dbfcheck --repair --journal ye\t",
       "dbfcheck --repair --journal "
       "yes.journal "},
      {"dbfcheck --undo ye\t", "dbfcheck --undo yes.journal "},
      {"dbfcheck --relink=no ya\t", "dbfcheck --relink=no yard/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bash_->LineAfter(c.typed), c.line) << c.typed;
  }
}

// Where '=' does not split words, "--relink=y" is one word, and the whole
// of it is replaced.
TEST_F(CompletionTest, ValuesAreCompletedWhereEqualsSignsDoNotSplitWords) {
  bash_.reset();
  Start("COMP_WORDBREAKS=${COMP_WORDBREAKS//=}\n");
  EXPECT_EQ(bash_->LineAfter("dbfcheck --relink=y\t"),
            "dbfcheck --relink=yes ");
  EXPECT_EQ(bash_->ListedAfter("dbfcheck --format=\t"),
            (Words{"--format=json", "--format=text"}));
}

TEST_F(CompletionTest, AllValuesAreListed) {
  EXPECT_EQ(bash_->ListedAfter("dbfcheck --relink=\t"),
            (Words{"ask", "no", "yes"}));
  EXPECT_EQ(bash_->ListedAfter("dbfcheck -r --format=\t"),
            (Words{"json", "text"}));
}

// Every long option --help names is completed, and nothing else.
TEST_F(CompletionTest, OptionsAreThoseOfHelp) {
  const auto help = testing::RunProgram(DBFCHECK_PATH, {"--help"}, "/");
  ASSERT_EQ(help.status, 0);
  Words in_help;
  static const std::regex kOption("(^|[ ,])(--[a-z]+)");
  std::istringstream lines(help.out);
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("  -", 0) != 0) continue;  // an option's own line
    std::smatch m;
    if (std::regex_search(l, m, kOption)) in_help.insert(m[2]);
  }
  Words completed;
  for (std::string word : bash_->ListedAfter("dbfcheck --\t")) {
    if (word.back() == '=') word.pop_back();
    completed.insert(word);
  }
  EXPECT_EQ(completed, in_help);
  EXPECT_EQ(bash_->ListedAfter("dbfcheck -L -\t").count("-L"), 1u);
}

}  // namespace
}  // namespace vorlund
