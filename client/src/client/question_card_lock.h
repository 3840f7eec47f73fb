// The one lock over the rewrites of question cards that read the card first: the person's answers
// from the app and the service's filing of a round's rewrite hold it from their read of the card
// to their write, so neither writes over what the other wrote in between. Across programs (and
// between threads of one): a file of the private folder, which no round's sandbox shows, so no
// round can hold it and keep the person's answers waiting.
#pragma once

#include <filesystem>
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

// "<private folder>/question-cards.lock".
std::filesystem::path question_card_lock_path();

}  // namespace tavrin::client
