/*
 * Builds the people of the life book in two passes: person notes are read from disk first, then
 * the people named by the month summaries are folded into them. A lookup from slug and name keys
 * to positions in the result vector joins the two passes, so until the merge is over entries may
 * be appended but not moved. The sort therefore comes last. The user's own note is set aside
 * before the lookup is built, so months add nothing to it.
 */
#include "daemon/life_people.h"

#include <algorithm>
#include <system_error>
#include <unordered_map>

#include "daemon/life_frontmatter.h"
#include "text/case.h"
#include "utils/files/file_io.h"

namespace tavrin::daemon {

namespace fs = std::filesystem;
using codec::YamlMapping;
using codec::YamlValue;

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return text::ascii_equal_ignoring_case(a, b);
}

// A non-negative YAML integer, looking through tags; 0 for anything else.
std::uint64_t photo_count_of(const YamlValue* value) {
  while (value && value->is_tagged()) value = value->get<codec::YamlTagged>()->value.get();
  if (!value) return 0;
  if (auto* u = value->get<std::uint64_t>()) return *u;
  // A negative count such as -3 fails this test and ends at the 0 below; a bare cast would wrap it
  // to a huge unsigned number.
  if (auto* i = value->get<std::int64_t>(); i && *i >= 0) return static_cast<std::uint64_t>(*i);
  return 0;
}

struct PersonNote {
  LifePerson person;
  bool is_me = false;
};

std::optional<PersonNote> read_person_note(const fs::path& file) {
  auto text = utils::file_io::read_utf8_text(file);
  if (!text) return std::nullopt;
  auto fm = lenient_frontmatter(*text);
  if (!fm) return std::nullopt;
  auto name = frontmatter_text_value(*fm, "name");
  if (!name) return std::nullopt;
  LifePerson p;
  p.name = std::move(*name);
  p.slug = frontmatter_text_value(*fm, "slug");
  // A note without a slug takes its file name: rido-zudo.md gives "rido-zudo". Every note that is
  // read therefore has a slug to match months by.
  if (!p.slug) p.slug = file.stem().string();
  p.relationship = frontmatter_text_value(*fm, "relationship_to_user");
  // Only the comparison ignores case; the relationship keeps the spelling of the note.
  p.child = p.relationship && equals_ignoring_ascii_case(*p.relationship, "child");
  p.photo_count = photo_count_of(fm->find("photo_count"));
  p.first_seen = frontmatter_text_value(*fm, "first_seen");
  p.last_seen = frontmatter_text_value(*fm, "last_seen");
  p.best_photo = frontmatter_text_value(*fm, "best_photo_uuid");
  return PersonNote{std::move(p), frontmatter_flag(*fm, "is_me")};
}

// Person notes in the order the file system lists them.
std::vector<PersonNote> read_person_notes(const fs::path& registry_dir) {
  std::vector<PersonNote> notes;
  std::error_code ec;
  for (fs::directory_iterator it(registry_dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code inner;
    // The inner walk has its own error code. An entry without a people folder, or a loose file,
    // ends just this loop, while the outer walk goes on to the next identity folder.
    for (fs::directory_iterator files(it->path() / "people", inner), fend; !inner && files != fend;
         files.increment(inner)) {
      if (files->path().extension() != ".md") continue;
      if (auto note = read_person_note(files->path())) notes.push_back(std::move(*note));
    }
  }
  return notes;
}

}  // namespace

LifePeople list_life_people(const fs::path& registry_dir, const std::vector<MonthSummary>& months) {
  LifePeople result;
  for (auto& note : read_person_notes(registry_dir)) {
    if (note.is_me) {
      result.me = std::move(note.person);
    } else {
      result.people.push_back(std::move(note.person));
    }
  }

  std::unordered_map<std::string, std::size_t> keys;
  for (std::size_t i = 0; i < result.people.size(); ++i) {
    const auto& p = result.people[i];
    // When two notes share a slug the later one takes the key, while a shared name stays with the
    // first, since emplace leaves an existing key alone.
    if (p.slug) keys["s:" + text::to_lower(*p.slug)] = i;
    keys.emplace("n:" + text::to_lower(p.name), i);
  }

  std::vector<const MonthSummary*> by_period;
  for (const auto& m : months) by_period.push_back(&m);
  // Oldest first, which YYYY-MM text gives by plain comparison. The months lists and the rule that
  // the latest role wins both rest on this order.
  std::stable_sort(by_period.begin(), by_period.end(),
                   [](const MonthSummary* a, const MonthSummary* b) { return a->period < b->period; });

  for (const auto* month : by_period) {
    for (const auto& mp : month->people) {
      std::optional<std::size_t> at;
      if (mp.slug) {
        if (auto found = keys.find("s:" + text::to_lower(*mp.slug)); found != keys.end()) at = found->second;
      }
      const auto name_key = "n:" + text::to_lower(mp.name);
      if (!at) {
        if (auto found = keys.find(name_key); found != keys.end()) at = found->second;
      }
      if (!at) {
        LifePerson added;
        added.name = mp.name;
        added.slug = mp.slug;
        result.people.push_back(std::move(added));
        at = result.people.size() - 1;
        // The lookup for this name has just failed, so the key is new; later entries with the same
        // lower-cased name now land on this person.
        keys[name_key] = *at;
      }
      auto& person = result.people[*at];
      // A month may name one person twice, but its period is recorded once, as the final order
      // counts months.
      if (std::find(person.months.begin(), person.months.end(), month->period) == person.months.end()) {
        person.months.push_back(month->period);
      }
      // A month without a role leaves the earlier one standing, and child can be turned on here
      // but not off.
      if (mp.role) person.role = mp.role;
      if (mp.child) person.child = true;
    }
  }

  std::stable_sort(result.people.begin(), result.people.end(), [](const LifePerson& a, const LifePerson& b) {
    if (a.months.size() != b.months.size()) return a.months.size() > b.months.size();
    if (a.photo_count != b.photo_count) return a.photo_count > b.photo_count;
    return a.name < b.name;
  });
  return result;
}

}  // namespace tavrin::daemon
