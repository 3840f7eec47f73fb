#include "client/person_answers.h"

#include <string>

#include "base/crypto.h"
#include "client/private_records.h"
#include "text/trim.h"

namespace tavrin::client {
namespace {

constexpr std::string_view kAnswersRecordName = "person-answers";
constexpr std::string_view kHandedRecordName = "person-answers-handed";

std::string answer_record_line(const std::string& key, PersonAct act, std::string_view words) {
  const std::string_view what = act == PersonAct::answered ? "answered" : "dismissed";
  return key + "\t" + std::string(what) + "\t" + crypto::digest_hex(crypto::Hash::sha256, text::trim(words));
}

}  // namespace

Result<void> record_person_answer(const std::filesystem::path& card, PersonAct act, std::string_view words) {
  const std::string key = private_record_path_key(card);
  return put_private_record_line(kAnswersRecordName, key, answer_record_line(key, act, words));
}

bool person_gave_answer(const std::filesystem::path& card, PersonAct act, std::string_view words) {
  const std::string key = private_record_path_key(card);
  const auto line = private_record_line(kAnswersRecordName, key);
  return line && *line == answer_record_line(key, act, words);
}

CardWord card_word(const std::filesystem::path& card, PersonAct act, const std::optional<std::string>& who,
                   std::string_view words) {
  const std::string_view by = who ? text::trim(*who) : std::string_view{};
  if (!by.empty() && by != "user") return CardWord::someone_elses;
  return person_gave_answer(card, act, words) ? CardWord::persons : CardWord::unrecorded;
}

Result<void> spend_person_answer(const std::filesystem::path& card, PersonAct act, std::string_view words) {
  const std::string key = private_record_path_key(card);
  return put_private_record_line(kHandedRecordName, key, answer_record_line(key, act, words));
}

bool person_answer_spent(const std::filesystem::path& card, PersonAct act, std::string_view words) {
  const std::string key = private_record_path_key(card);
  const auto line = private_record_line(kHandedRecordName, key);
  return line && *line == answer_record_line(key, act, words);
}

}  // namespace tavrin::client
