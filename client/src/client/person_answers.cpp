/*
 * Turns a person's word on a card into one tab-separated line of digests, and later checks that
 * word by rebuilding the line from the present card and comparing the two whole. Nothing is parsed
 * back, so writing and checking must share the same line helper. Answers go to one record with the
 * card's digest, words already handed over to a second one without it.
 */
#include "client/person_answers.h"

#include <string>

#include "base/crypto.h"
#include "client/private_records.h"
#include "text/trim.h"

namespace tavrin::client {
namespace {

constexpr std::string_view kAnswersRecordName = "person-answers";
constexpr std::string_view kHandedRecordName = "person-answers-handed";

// Digesting the trimmed words keeps the columns fixed: tabs or newlines inside an answer can't add
// any, and "  900\n" gives the same line as "900".
std::string word_line(const std::string& key, PersonAct act, std::string_view words) {
  const std::string_view what = act == PersonAct::answered ? "answered" : "dismissed";
  return key + "\t" + std::string(what) + "\t" + crypto::digest_hex(crypto::Hash::sha256, text::trim(words));
}

std::string answer_record_line(const std::string& key, PersonAct act, std::string_view words,
                               const AnsweredCard& card) {
  return word_line(key, act, words) + "\t" + answered_card_digest(card);
}

std::optional<std::string> plain(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string_view trimmed = text::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The buttons as the card reader cuts them: at "|", each trimmed, empty ones dropped.
std::optional<std::string> buttons(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::string out;
  std::string_view rest = *value;
  // The last piece has no bar after it, so the loop ends only once that piece is handled: " Yes|No
  // | " is cut into "Yes", "No" and an empty piece, and comes out as "Yes|No".
  for (;;) {
    const auto bar = rest.find('|');
    const std::string_view piece = text::trim(rest.substr(0, bar));
    if (!piece.empty()) {
      if (!out.empty()) out += '|';
      out += piece;
    }
    if (bar == std::string_view::npos) break;
    rest.remove_prefix(bar + 1);
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

// The header line, the field names and their order all enter the digest, so changing any of them
// makes the answers already recorded stop matching.
std::string answered_card_digest(const AnsweredCard& card) {
  crypto::Hasher hasher(crypto::Hash::sha256);
  hasher.update("question-card\n");
  // Each value with its length, so no two cards run together into one text.
  const auto part = [&](std::string_view name, const std::optional<std::string>& value) {
    hasher.update(name);
    if (!value) {
      // A missing value reads "slug -", which a present one such as "slug 4:rent" can't equal.
      hasher.update(" -\n");
      return;
    }
    hasher.update(" " + std::to_string(value->size()) + ":");
    hasher.update(*value);
    hasher.update("\n");
  };
  part("slug", plain(card.slug));
  part("question", plain(card.question));
  part("note", plain(card.note));
  part("suggested_actions", buttons(card.suggested_actions));
  part("asked_by", plain(card.asked_by));
  part("period", plain(card.period));
  part("books", plain(card.books));
  part("studio", plain(card.studio));
  return hasher.finish_hex();
}

Result<void> record_person_answer(const std::filesystem::path& card, PersonAct act, std::string_view words,
                                  const AnsweredCard& shown) {
  const std::string key = private_record_path_key(card);
  return put_private_record_line(kAnswersRecordName, key, answer_record_line(key, act, words, shown));
}

bool person_gave_answer(const std::filesystem::path& card, PersonAct act, std::string_view words,
                        const AnsweredCard& now) {
  const std::string key = private_record_path_key(card);
  const auto line = private_record_line(kAnswersRecordName, key);
  return line && *line == answer_record_line(key, act, words, now);
}

CardWord card_word(const std::filesystem::path& card, PersonAct act, const std::optional<std::string>& who,
                   std::string_view words, const AnsweredCard& now) {
  // A missing name and a blank one both end as an empty view and go on to the record check, as
  // "user" does; the match is exact, so "User" counts as someone else.
  const std::string_view by = who ? text::trim(*who) : std::string_view{};
  if (!by.empty() && by != "user") return CardWord::someone_elses;
  return person_gave_answer(card, act, words, now) ? CardWord::persons : CardWord::unrecorded;
}

Result<void> spend_person_answer(const std::filesystem::path& card, PersonAct act, std::string_view words) {
  const std::string key = private_record_path_key(card);
  // The card's digest is left out, so a word once handed over stays spent even when the card's
  // question or buttons change afterwards.
  return put_private_record_line(kHandedRecordName, key, word_line(key, act, words));
}

bool person_answer_spent(const std::filesystem::path& card, PersonAct act, std::string_view words) {
  const std::string key = private_record_path_key(card);
  const auto line = private_record_line(kHandedRecordName, key);
  return line && *line == word_line(key, act, words);
}

}  // namespace tavrin::client
