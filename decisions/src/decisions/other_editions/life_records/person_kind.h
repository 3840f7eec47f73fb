// The people of the household's life as the life views hand them over, and the kind of party
// each becomes on the life map, read from the free words of `relationship` and `role`.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"

namespace tavrin::decisions {

// Read from a JSON object; every member may be missing and then takes its default.
struct Person {
  std::string name;
  std::optional<std::string> slug;
  std::optional<std::string> relationship;
  std::uint32_t photo_count = 0;  // photos the person appears in
  std::optional<std::string> first_seen;
  std::optional<std::string> last_seen;
  std::optional<std::string> best_photo;
  std::vector<std::string> months;  // "YYYY-MM" in which the user wrote of them, oldest first
  std::optional<std::string> role;
  bool child = false;  // the user's child
  friend bool operator==(const Person&, const Person&) = default;
};

template <class V>
void describe(V& v, Person& r) {
  using codec::field;
  v.record("Person");
  v(field("name", r.name).or_default());
  v(field("slug", r.slug));
  v(field("relationship", r.relationship));
  v(field("photo_count", r.photo_count).or_default());
  v(field("first_seen", r.first_seen));
  v(field("last_seen", r.last_seen));
  v(field("best_photo", r.best_photo));
  v(field("months", r.months).or_default());
  v(field("role", r.role));
  v(field("child", r.child).or_default());
}

// In this order; the life records look the kind's name and sector up by it.
enum class PersonKind { family, friend_, colleague, neighbour, other };

// The first that holds: a child, or family words or a partner phrase in `relationship` or
// `role`, is family; work words in `role` a colleague; "neighbo*" in `role` a neighbour;
// "friend*" in `relationship`, then in `role`, a friend; otherwise other.
PersonKind person_kind(const Person& person);

// Whether a word of the text matches a pattern. Words are maximal runs of Unicode Alphabetic
// characters of the fully lower-cased text; a pattern ending in "*" matches every word that
// begins with the rest (the stem itself too), any other pattern only an equal word. False for
// an absent or empty text.
bool words_match(const std::optional<std::string>& text, std::span<const std::string_view> patterns);

// Whether the words include "partner" and are all partner words ("a", "my", "his", "her",
// "the", "your", "life", "long", "term", "their", "partner"): "long-term partner" is one,
// "business partner" is not. False for an absent text.
bool is_partner_phrase(const std::optional<std::string>& text);

}  // namespace tavrin::decisions
