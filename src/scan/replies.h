#ifndef VORLUND_SCAN_REPLIES_H_
#define VORLUND_SCAN_REPLIES_H_

// The five replies to the re-link question, as every front end offers them:
// the question boxes' buttons, left to right, and dbfcheck's prompt.

#include <array>
#include <string_view>

#include "scan/answer.h"

namespace vorlund {

struct Reply {
  Answer answer;
  // The button's caption; '&' comes before the letter that answers with
  // this reply by itself.
  std::string_view caption;
  // What dbfcheck reads for this reply, in either letter case.
  char letter;
};

inline constexpr std::array<Reply, 5> kReplies{{
    {.answer = Answer::kYes, .caption = "&Yes", .letter = 'y'},
    {.answer = Answer::kNo, .caption = "&No", .letter = 'n'},
    {.answer = Answer::kCancel, .caption = "Cancel", .letter = 'c'},
    {.answer = Answer::kNoToAll, .caption = "N&o to All", .letter = 'o'},
    {.answer = Answer::kYesToAll, .caption = "Yes to &All", .letter = 'a'},
}};

// The reply Enter gives: the boxes' default button, an empty line at the
// prompt.
inline constexpr Answer kDefaultAnswer = Answer::kYes;

// The reply whose answer has the code `code`, or nullptr for a code that
// is none of them.
constexpr const Reply* FindReply(int code) {
  for (const Reply& reply : kReplies) {
    if (static_cast<int>(reply.answer) == code) return &reply;
  }
  return nullptr;
}

}  // namespace vorlund

#endif  // VORLUND_SCAN_REPLIES_H_
