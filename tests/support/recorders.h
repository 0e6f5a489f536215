#ifndef VORLUND_TESTS_SUPPORT_RECORDERS_H_
#define VORLUND_TESTS_SUPPORT_RECORDERS_H_

// Scripted stand-ins for the front end: a results list that records what it
// was told, a question box that replies from a script, an event pump that
// counts its calls.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "scan/services.h"

namespace vorlund::testing {

class RecordingSink : public ResultsSink {
 public:
  void Clear() override {
    lines.clear();
    selected = -1;
    ++clears;
  }
  int Append(const std::string& line) override {
    lines.push_back(line);
    return static_cast<int>(lines.size()) - 1;
  }
  void Select(int index) override {
    selected = index;
    selections.push_back(index);
  }
  void ClearSelection() override {
    selected = -1;
    selections.push_back(-1);
  }
  void Focus() override { focused = true; }
  void TableChecked(const TableFindings& f) override { findings.push_back(f); }
  void Notice(const std::string& message) override {
    notices.push_back(message);
  }
  void TablesDone() override { tables_done_at = static_cast<int>(lines.size()); }

  std::vector<std::string> lines;
  std::vector<std::string> notices;
  // How many lines there were when the run said its tables were done; -1
  // before.
  int tables_done_at = -1;
  std::vector<TableFindings> findings;
  int selected = -1;
  // Every change of the selection, in order: the line selected, or -1 when
  // the selection was cleared.
  std::vector<int> selections;
  bool focused = false;
  int clears = 0;
};

class ScriptedQuestion : public Question {
 public:
  ScriptedQuestion() = default;
  explicit ScriptedQuestion(std::deque<Answer> replies)
      : replies(std::move(replies)) {}
  Answer Ask(const std::string& text) override {
    asked.push_back(text);
    if (replies.empty()) {
      ADD_FAILURE() << "unexpected question: " << text;
      return Answer::kCancel;
    }
    Answer a = replies.front();
    replies.pop_front();
    return a;
  }
  std::deque<Answer> replies;
  std::vector<std::string> asked;
};

class CountingPump : public EventPump {
 public:
  void ProcessEvents(const Progress& progress) override {
    calls.push_back(progress);
    if (on_pump) on_pump();
  }
  bool StopRequested() override { return stop; }
  std::vector<Progress> calls;
  std::function<void()> on_pump;
  bool stop = false;
};

}  // namespace vorlund::testing

#endif  // VORLUND_TESTS_SUPPORT_RECORDERS_H_
