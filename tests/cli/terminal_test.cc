// The command line's terminal services: result lines and the progress line
// sharing one terminal, and the replies to the re-link question.

#include "cli/terminal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace vorlund::cli {
namespace {

// A stream standing in for a terminal, read back as text.
class Capture {
 public:
  Capture() : file_(std::tmpfile()) {}
  ~Capture() { std::fclose(file_); }
  std::FILE* get() { return file_; }
  std::string Text() {
    std::fflush(file_);
    std::string text;
    std::rewind(file_);
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  std::FILE* file_;
};

TEST(StdoutSinkTest, ProgressIsErasedBeforeAResultLineOnTheSameTerminal) {
  Capture terminal;
  ProgressLine progress(terminal.get(), /*enabled=*/true);
  StdoutSink sink(terminal.get(), progress);
  progress.Show({.collected = 3, .checked = 0});
  sink.Append("a.dbf        R/O");
  sink.Append("b.dbf        R/O");
  EXPECT_EQ(terminal.Text(),
            "\rdbfcheck: 3 tables found\033[K"
            "\r\033[K"
            "a.dbf        R/O\nb.dbf        R/O\n");
}

TEST(StdoutSinkTest, WithoutATerminalNothingButTheLines) {
  Capture out, err;
  ProgressLine progress(err.get(), /*enabled=*/false);
  StdoutSink sink(out.get(), progress);
  progress.Show({.collected = 3, .checked = 1});
  sink.Append("a.dbf        R/O");
  EXPECT_EQ(out.Text(), "a.dbf        R/O\n");
  EXPECT_EQ(err.Text(), "");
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
  };
  for (const auto& c : cases) {
    Capture in, err, out;
    std::fputs(c.input, in.get());
    std::rewind(in.get());
    ProgressLine progress(err.get(), false);
    PromptQuestion question(in.get(), err.get(), out.get(), progress);
    EXPECT_EQ(question.Ask("File A.DBF has index\r\nShould I?"), c.answer)
        << c.input;
    // The CR LF of the question shows as one line break.
    EXPECT_EQ(err.Text().rfind("File A.DBF has index\nShould I?\n", 0), 0u)
        << c.input;
  }
}

}  // namespace
}  // namespace vorlund::cli
