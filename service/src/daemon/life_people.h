// The people of the life book: the person notes of the registry folder
// (<registry>/<identity folder>/people/*.md) merged with the people the month notes name, the
// user's own note kept apart, ordered by how present each person has been.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "codec/describe.h"
#include "daemon/life_months.h"

namespace tavrin::daemon {

struct LifePerson {
  std::string name;
  std::optional<std::string> slug;
  std::optional<std::string> relationship;
  std::uint64_t photo_count = 0;
  std::optional<std::string> first_seen;
  std::optional<std::string> last_seen;
  std::optional<std::string> best_photo;
  std::vector<std::string> months;  // YYYY-MM, oldest first, each once
  std::optional<std::string> role;  // from the latest month that gives one
  bool child = false;
  friend bool operator==(const LifePerson&, const LifePerson&) = default;
};

template <class V>
void describe(V& v, LifePerson& r) {
  v.record("LifePerson");
  v(codec::field("name", r.name));
  v(codec::field("slug", r.slug));
  v(codec::field("relationship", r.relationship));
  v(codec::field("photo_count", r.photo_count));
  v(codec::field("first_seen", r.first_seen));
  v(codec::field("last_seen", r.last_seen));
  v(codec::field("best_photo", r.best_photo));
  v(codec::field("months", r.months));
  v(codec::field("role", r.role));
  v(codec::field("child", r.child));
}

struct LifePeople {
  std::optional<LifePerson> me;  // the note marked `is_me` (the last one read)
  std::vector<LifePerson> people;
};

template <class V>
void describe(V& v, LifePeople& r) {
  v.record("LifePeople");
  v(codec::field("me", r.me));
  v(codec::field("people", r.people));
}

// Never fails: unreadable folders and notes, and notes without a non-blank `name`, are skipped.
// A month person is matched by "s:" + lower-cased slug, else "n:" + lower-cased name (full
// Unicode lower-casing), else added with no photos. `people` is ordered by month count, then
// photo count (both most first), then name in byte order.
LifePeople list_life_people(const std::filesystem::path& registry_dir,
                            const std::vector<MonthSummary>& months);

}  // namespace tavrin::daemon
