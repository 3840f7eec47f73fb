// The one lock over the rewrites of question cards that read the card first: the person's answers
// from the app and the service's filing of a round's rewrite hold it from their read of the card
// to their write, so neither writes over what the other wrote in between. Across programs (and
// between threads of one): a file of the private folder, which no round's sandbox shows, so no
// round can hold it and keep the person's answers waiting.
#pragma once

#include <filesystem>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "platform/owned_fd.h"

namespace tavrin::client {

class QuestionCardLock {
 public:
  // Waits while another holds it. Fails when the private folder cannot be opened or the lock
  // cannot be taken: then nothing that depends on it may be written.
  static Result<QuestionCardLock> take();

 private:
  explicit QuestionCardLock(platform::OwnedFd held) : held_(std::move(held)) {}
  platform::OwnedFd held_;
};

// Every rewrite of a card that reads it first: the lock taken, the card read by `read` (a
// Result of what it found) inside it, and `act` given what was read, the lock held until `act`
// returns, so what `act` writes stands on the card as it is. When the lock cannot be taken or
// the card read, that failure is the answer and `act` never runs.
template <class Read, class Act>
auto with_locked_card(Read&& read, Act&& act) {
  using Card = typename std::invoke_result_t<Read&>::value_type;
  using Answer = std::invoke_result_t<Act&, Card&>;
  auto held = QuestionCardLock::take();
  if (!held) return Answer(fail(std::move(held.error())));
  auto card = read();
  if (!card) return Answer(fail(std::move(card.error())));
  return act(*card);
}

// "<private folder>/question-cards.lock".
std::filesystem::path question_card_lock_path();

}  // namespace tavrin::client
