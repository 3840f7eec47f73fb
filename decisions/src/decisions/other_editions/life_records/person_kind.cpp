/*
 * Sorts a person into a kind by looking for known words in the free text of relationship and role.
 * Text is lower-cased and cut into runs of letters, and each word is held against lists of whole
 * words or stems. person_kind tries the lists in a fixed order and the first hit decides, so
 * moving a check changes results.
 */
#include "decisions/other_editions/life_records/person_kind.h"

#include <algorithm>
#include <array>

#include "text/case.h"
#include "text/char_class.h"
#include "text/words.h"

namespace tavrin::decisions {
namespace {

// Whole words, not stems: "Daughter-in-law" is cut at the hyphens and matches "daughter", but
// "grandparents" matches nothing.
constexpr std::array<std::string_view, 22> kFamilyWords{
    "child",       "son",     "daughter", "wife",   "husband", "family",  "mother", "father",
    "mum",         "mom",     "dad",      "sister", "brother", "sibling", "parent", "grandmother",
    "grandfather", "grandma", "grandpa",  "aunt",   "uncle",   "cousin"};
// Stems take in longer forms, such as "teammate" by "team*".
constexpr std::array<std::string_view, 9> kWorkWords{
    "colleague*", "coworker*", "work*", "boss", "manager", "team*", "client*", "project*", "business*"};
constexpr std::array<std::string_view, 1> kNeighbourWords{"neighbo*"};
constexpr std::array<std::string_view, 1> kFriendWords{"friend*"};
constexpr std::array<std::string_view, 11> kPartnerWords{"a",    "my",   "his",  "her",   "the",    "your",
                                                         "life", "long", "term", "their", "partner"};

// The maximal runs of Alphabetic characters of the lower-cased text.
std::vector<std::string> words_of(std::string_view text) {
  // Digits and punctuation end a word, so "FRIEND2friend" gives "friend" twice.
  return text::character_runs(text::to_lower(text), text::is_alphabetic);
}

bool word_matches(std::string_view word, std::string_view pattern) {
  if (pattern.ends_with('*')) return word.starts_with(pattern.substr(0, pattern.size() - 1));
  return word == pattern;
}

}  // namespace

bool words_match(const std::optional<std::string>& text, std::span<const std::string_view> patterns) {
  if (!text || text->empty()) return false;
  for (const auto& word : words_of(*text))
    for (const auto pattern : patterns)
      if (word_matches(word, pattern)) return true;
  return false;
}

bool is_partner_phrase(const std::optional<std::string>& text) {
  if (!text) return false;
  const auto words = words_of(*text);
  const auto is_partner_word = [](const std::string& w) {
    return std::ranges::find(kPartnerWords, w) != kPartnerWords.end();
  };
  // all_of holds for an empty list, so it is the search for "partner" that turns away empty text
  // as well as "my life".
  return std::ranges::find(words, "partner") != words.end() && std::ranges::all_of(words, is_partner_word);
}

PersonKind person_kind(const Person& person) {
  if (person.child) return PersonKind::family;
  // Comes before the work and friend checks, so the role "friend of the family" is family.
  // "business partner" fails here on "business" and goes on to match the work words.
  if (words_match(person.relationship, kFamilyWords) || words_match(person.role, kFamilyWords) ||
      is_partner_phrase(person.relationship) || is_partner_phrase(person.role))
    return PersonKind::family;
  // Reads the role alone: "colleague" as a relationship ends up as `other`.
  if (words_match(person.role, kWorkWords)) return PersonKind::colleague;
  if (words_match(person.role, kNeighbourWords)) return PersonKind::neighbour;
  if (words_match(person.relationship, kFriendWords)) return PersonKind::friend_;
  if (words_match(person.role, kFriendWords)) return PersonKind::friend_;
  return PersonKind::other;
}

}  // namespace tavrin::decisions
