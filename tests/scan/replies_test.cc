// The replies' table, from which the question boxes make their buttons and
// dbfcheck its prompt: every reply once, each reached by a key of its own.

#include "scan/replies.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace vorlund {
namespace {

TEST(RepliesTest, EveryAnswerOnceWithKeysOfItsOwn) {
  for (Answer answer : {Answer::kYes, Answer::kNo, Answer::kCancel,
                        Answer::kNoToAll, Answer::kYesToAll}) {
    const Reply* reply = FindReply(static_cast<int>(answer));
    ASSERT_NE(reply, nullptr) << static_cast<int>(answer);
    EXPECT_EQ(reply->answer, answer);
  }
  std::set<Answer> answers;
  std::set<char> letters;
  std::set<char> underlined;
  for (const Reply& reply : kReplies) {
    const std::string caption(reply.caption);
    EXPECT_TRUE(answers.insert(reply.answer).second) << caption;

    // dbfcheck takes the letter in either case and brackets it in the
    // caption for its prompt.
    EXPECT_TRUE(std::islower(static_cast<unsigned char>(reply.letter)))
        << caption;
    EXPECT_TRUE(letters.insert(reply.letter).second) << caption;
    std::string lower;
    for (char c : caption) {
      lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_NE(lower.find(reply.letter), std::string::npos) << caption;

    // A box answers with a button's underlined letter alone: no two alike.
    const size_t mark = caption.find('&');
    if (mark == std::string::npos) continue;
    ASSERT_LT(mark + 1, caption.size()) << caption;
    EXPECT_TRUE(underlined.insert(lower[mark + 1]).second) << caption;
  }
  EXPECT_NE(FindReply(static_cast<int>(kDefaultAnswer)), nullptr);
}

// What a box ends with when no button ended it is no reply: the windows
// take it for Cancel.
TEST(RepliesTest, CodesOfNoButtonAreNoReply) {
  // -1: a dialog that could not be shown; 0: a Qt dialog rejected; 1: the
  // dialog manager's OK.
  for (int code : {-1, 0, 1, 3, 8, 11}) {
    EXPECT_EQ(FindReply(code), nullptr) << code;
  }
}

}  // namespace
}  // namespace vorlund
