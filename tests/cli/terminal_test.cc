// The command line's terminal services: result lines and the progress line
// sharing one terminal (or not), the replies to the re-link question, and
// the stop a failed standard output asks for.

#include "cli/terminal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/capture_file.h"
#include "support/scratch_dir.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <pty.h>
#include <unistd.h>
#endif

namespace vorlund::cli {
namespace {

using testing::CaptureFile;

TEST(StdoutSinkTest, ProgressIsErasedBeforeAResultLineOnTheSameTerminal) {
  CaptureFile terminal;
  ProgressLine progress(terminal.get(), /*enabled=*/true);
  ReportStream out(terminal.get());
  StdoutSink sink(out, progress, /*shares_terminal=*/true);
  progress.Show({.collected = 3, .checked = 0});
  sink.Append("a.dbf        R/O");
  sink.Append("b.dbf        R/O");
  EXPECT_EQ(terminal.Text(),
            "\rdbfcheck: 3 tables found\033[K"
            "\r\033[K"
            "a.dbf        R/O\nb.dbf        R/O\n");
}

TEST(StdoutSinkTest, ProgressStaysWhenTheLinesGoElsewhere) {
  CaptureFile file, terminal;
  ProgressLine progress(terminal.get(), /*enabled=*/true);
  ReportStream out(file.get());
  StdoutSink sink(out, progress, /*shares_terminal=*/false);
  progress.Show({.collected = 3, .checked = 0});
  sink.Append("a.dbf        R/O");
  EXPECT_EQ(terminal.Text(), "\rdbfcheck: 3 tables found\033[K");
  EXPECT_EQ(file.Text(), "a.dbf        R/O\n");
  progress.Erase();  // at the end of the run
  EXPECT_EQ(terminal.Text(), "\rdbfcheck: 3 tables found\033[K\r\033[K");
}

TEST(StdoutSinkTest, WithoutATerminalNothingButTheLines) {
  CaptureFile out_file, err;
  ProgressLine progress(err.get(), /*enabled=*/false);
  ReportStream out(out_file.get());
  StdoutSink sink(out, progress, /*shares_terminal=*/false);
  progress.Show({.collected = 3, .checked = 1});
  sink.Append("a.dbf        R/O");
  EXPECT_EQ(out_file.Text(), "a.dbf        R/O\n");
  EXPECT_EQ(err.Text(), "");
}

TEST(ProgressPumpTest, AFailedOutputStopsTheRun) {
  testing::ScratchDir dir;
  const std::string path = dir.Write("out", {});
  // Opened for reading only: every write to it fails.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ProgressLine progress(file, false);
  ReportStream out(file);
  ProgressPump pump(progress, out);
  StdoutSink sink(out, progress, false);
  EXPECT_FALSE(pump.StopRequested());
  sink.Append("a.dbf        R/O");
  EXPECT_TRUE(out.failed());
  EXPECT_TRUE(pump.StopRequested());
  std::fclose(file);
}

// A question put to `input`, its replies read from a file's descriptor.
struct Asked {
  std::vector<Answer> answers;
  std::string shown;
};
Asked AskFrom(const std::string& input, int questions,
              const std::string& text = "File A.DBF has index\r\nShould I?") {
  CaptureFile in, err, out_file;
  std::fputs(input.c_str(), in.get());
  std::fflush(in.get());
  std::rewind(in.get());
  ProgressLine progress(err.get(), false);
  ReportStream out(out_file.get());
#if defined(_WIN32)
  PromptQuestion question(_fileno(in.get()), err.get(), out, progress);
#else
  PromptQuestion question(fileno(in.get()), err.get(), out, progress);
#endif
  Asked asked;
  for (int i = 0; i < questions; ++i)
    asked.answers.push_back(question.Ask(text));
  asked.shown = err.Text();
  return asked;
}

TEST(PromptQuestionTest, RepliesInAnyCaseAndEndOfInputCancels) {
  const struct {
    const char* input;
    Answer answer;
  } cases[] = {
      {"y\n", Answer::kYes},         {"\n", Answer::kYes},
      {"N\n", Answer::kNo},          {"c\n", Answer::kCancel},
      {"O\n", Answer::kNoToAll},     {"a\r\n", Answer::kYesToAll},
      {"what\nx\nn\n", Answer::kNo}, {"", Answer::kCancel},
      {"a", Answer::kYesToAll},  // a last line without its line end
  };
  for (const auto& c : cases) {
    const Asked asked = AskFrom(c.input, 1);
    EXPECT_EQ(asked.answers, std::vector<Answer>{c.answer}) << c.input;
    // The CR LF of the question shows as one line break.
    EXPECT_EQ(asked.shown.rfind("File A.DBF has index\nShould I?\n", 0), 0u)
        << c.input;
  }
}

TEST(PromptQuestionTest, RepliesReadTogetherAnswerQuestionsInTurn) {
  const Asked asked = AskFrom("n\nyes?\ny\no\n", 3);
  EXPECT_EQ(asked.answers,
            (std::vector<Answer>{Answer::kNo, Answer::kYes, Answer::kNoToAll}));
}

// The prompt names every reply by its letter, the default's in capitals,
// and comes again after a reply it does not know.
TEST(PromptQuestionTest, PromptNamesEachReplyByItsLetter) {
  const Asked asked = AskFrom("x\nn\n", 1);
  const std::string prompt =
      "[Y]es, [n]o, [c]ancel, n[o] to all, yes to [a]ll? ";
  EXPECT_EQ(asked.answers, std::vector<Answer>{Answer::kNo});
  EXPECT_EQ(asked.shown, "File A.DBF has index\nShould I?\n" + prompt + prompt);
}

TEST(PromptQuestionTest, ControlCharactersOfANameShowAsQuestionMarks) {
  const Asked asked = AskFrom("n\n", 1, "File A\x1B[2JB.DBF\r\nShould I?");
  EXPECT_EQ(asked.shown.rfind("File A?[2JB.DBF\nShould I?\n", 0), 0u)
      << asked.shown;
}

#if !defined(_WIN32)
TEST(SameTerminalTest, OnlyTwoStreamsOnOneTerminal) {
  int master = -1, terminal = -1, other_master = -1, other = -1;
  ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(::openpty(&other_master, &other, nullptr, nullptr, nullptr), 0);
  CaptureFile file;
  std::FILE* a = ::fdopen(terminal, "w");
  std::FILE* b = ::fdopen(::dup(terminal), "w");
  std::FILE* c = ::fdopen(other, "w");
  EXPECT_TRUE(SameTerminal(a, b));
  EXPECT_FALSE(SameTerminal(a, c));
  EXPECT_FALSE(SameTerminal(a, file.get()));
  EXPECT_FALSE(SameTerminal(file.get(), file.get()));
  for (std::FILE* f : {a, b, c}) std::fclose(f);
  ::close(master);
  ::close(other_master);
}
#endif

}  // namespace
}  // namespace vorlund::cli
