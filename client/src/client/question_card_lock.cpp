/*
 * Locks one file of the private folder and moves the held descriptor into the returned object,
 * which keeps the lock after the folder's handle is gone.
 */
#include "client/question_card_lock.h"

#include "client/person_stamp.h"
#include "client/private_file.h"

namespace tavrin::client {
namespace {

constexpr const char* kLockName = "question-cards.lock";

}  // namespace

Result<QuestionCardLock> QuestionCardLock::take() {
  auto folder = PrivateFolder::open();
  if (!folder) return fail(std::move(folder.error()).context("the question cards cannot be locked"));
  auto held = folder->lock_file(kLockName);
  if (!held) return fail(std::move(held.error()).context("the question cards cannot be locked"));
  return QuestionCardLock(std::move(*held));
}

std::filesystem::path question_card_lock_path() {
  // Built from the stamp key's path, which lies in the same folder.
  return person_stamp_key_path().parent_path() / kLockName;
}

}  // namespace tavrin::client
