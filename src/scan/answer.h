#ifndef VORLUND_SCAN_ANSWER_H_
#define VORLUND_SCAN_ANSWER_H_

#include <cstdint>

namespace vorlund {

// The user's reply to the re-link question. The codes are those of the
// classic message-box replies and are what the question box returns.
enum class Answer : std::uint16_t {
  kCancel = 2,
  kYes = 6,
  kNo = 7,
  kNoToAll = 9,
  kYesToAll = 10,
};

// Yes and Yes to All agree to a change; every other reply refuses it.
constexpr bool Agrees(Answer a) {
  return a == Answer::kYes || a == Answer::kYesToAll;
}

}  // namespace vorlund

#endif  // VORLUND_SCAN_ANSWER_H_
