/*
 * Builds the first notes files for a list of people and returns them with their text; nothing is
 * written to disk here, and the snapshot is only asked which paths exist. import_life_people first
 * finds the highest photo count, since one person's log depends on it, then settles a slug for
 * each person in turn. The kind from person_kind picks both the front matter words and the log
 * lines that party_log_lines makes. The paths come from the map scheme and from life_party_path,
 * which the say code shares.
 */
#include "decisions/other_editions/life_records/life_import.h"

#include <algorithm>
#include <cstdint>
#include <set>

#include <fmt/format.h>

#include "decisions/money_round/name_and_date_text.h"
#include "decisions/other_editions/life_records/life_say.h"
#include "decisions/other_editions/life_records/record_text.h"
#include "decisions/other_editions/naf_records/map_scheme.h"

namespace tavrin::decisions {
namespace {

// The two front matter values of a party record. The views point at string literals, so they stay
// valid after the call.
struct KindWords {
  std::string_view kind;
  std::string_view sector;
};

// Keep these pairs in step with say_words in life_say.cpp, which sets the same two front matter
// lines after import.
KindWords kind_words(PersonKind kind) {
  switch (kind) {
    case PersonKind::family:
      return {"family", "family"};
    case PersonKind::friend_:
      return {"friend", "friends"};
    case PersonKind::colleague:
      return {"colleague", "work"};
    case PersonKind::neighbour:
      return {"neighbour", "neighbourhood"};
    case PersonKind::other:
      return {"other", "elsewhere"};
  }
  // The switch has no default, so a compiler can warn when a kind is added; this return serves a
  // value outside the enumerators.
  return {"other", "elsewhere"};
}

// A slug goes into two file paths: it must name one file in its folder.
bool is_plain_name(std::string_view slug) {
  // Only a whole "." or ".." is refused, so "a..b" passes. A zero byte is refused because C file
  // calls would end the path there.
  return !slug.empty() && slug != "." && slug != ".." &&
         slug.find_first_of("/\\:") == std::string_view::npos && slug.find('\0') == std::string_view::npos;
}

std::string plural_s(std::uint64_t n) {
  return n == 1 ? "" : "s";
}

// Gives one to three lines: "appeared" dated `first`, then up to two dated `last`. `today` is used
// as given, so it must already be a plain date.
std::vector<std::string> party_log_lines(const Person& person, PersonKind kind, std::uint32_t most_photos,
                                         std::string_view slug, std::string_view today) {
  const std::string source = fmt::format("file:Registry/people/{}.md", slug);
  // Months are held oldest first, so the ends are the earliest and latest; the empty test must
  // come before front() and back().
  const auto first_month = person.months.empty() ? std::nullopt : std::optional(person.months.front());
  const auto last_month = person.months.empty() ? std::nullopt : std::optional(person.months.back());
  const std::string first = normalize_record_date(person.first_seen)
                                .or_else([&] { return normalize_record_date(first_month); })
                                .value_or(std::string(today));
  // Here the months win over last_seen, the other way round from `first`: a last month of 2024-06
  // gives 2024-06-01 even beside a last_seen of 2024-09-09.
  const std::string last = normalize_record_date(last_month)
                               .or_else([&] { return normalize_record_date(person.last_seen); })
                               .value_or(first);
  const std::string said = person.role           ? log_safe_text(*person.role)
                           : person.relationship ? log_safe_text(*person.relationship)
                                                 : std::string();
  const std::uint64_t months = person.months.size();

  std::string appeared;
  if (person.photo_count != 0) {
    appeared = fmt::format("In {} photo{}", person.photo_count, plural_s(person.photo_count));
  } else if (months != 0) {
    appeared = fmt::format("In {} month{} you wrote", months, plural_s(months));
  } else {
    appeared = "In your archive";
  }
  std::vector<std::string> lines{
      fmt::format("- {} \u00b7 appeared \u00b7 {} \u2014 source: {}", first, appeared, source)};

  switch (kind) {
    case PersonKind::family:
      lines.push_back(fmt::format("- {} \u00b7 family \u00b7 {} \u2014 source: {}", last,
                                  person.child ? std::string("Your child") : said, source));
      break;
    case PersonKind::friend_:
      lines.push_back(fmt::format("- {} \u00b7 friend \u00b7 {} \u2014 source: {}", last, said, source));
      break;
    case PersonKind::colleague:
    case PersonKind::neighbour:
      lines.push_back(fmt::format("- {} \u00b7 around \u00b7 {} \u2014 source: {}", last, said, source));
      break;
    // The free words are not used for this kind, and without months there is no second line at
    // all.
    case PersonKind::other:
      if (months != 0)
        lines.push_back(
            fmt::format("- {} \u00b7 around \u00b7 In a month you wrote \u2014 source: {}", last, source));
      break;
  }

  // Signed 64-bit values keep 3 * photos from wrapping and let most_photos - 1 go to -1 when
  // nobody has photos.
  const std::int64_t photos = person.photo_count;
  // Three months are enough alone. Otherwise it takes ten photos and at least a third of the
  // highest count: with a highest of 30, ten pass (30 > 29); with 31 they do not (30 > 30).
  const bool often = months > 2 || (photos >= 10 && 3 * photos > std::int64_t{most_photos} - 1);
  if (kind != PersonKind::family && often)
    lines.push_back(fmt::format("- {} \u00b7 often \u00b7 In {} of your months, {} photos \u2014 source: {}",
                                last, months, photos, source));
  return lines;
}

}  // namespace

std::vector<NewFile> import_life_people(const std::vector<Person>& people,
                                        const std::optional<std::string>& household,
                                        const NotesSnapshot& notes, std::string_view today) {
  const MapScheme& scheme = life_map_scheme();
  const auto exists = [&](const std::string& path) { return notes.files.contains(path); };
  std::vector<NewFile> out;

  const std::string map_path = fmt::format("{}/{}/map.md", scheme.maps_dir, "life");
  if (!exists(map_path)) {
    // Cleaning comes before the empty test, so a household name of blanks also becomes "You".
    std::string name = household ? log_safe_text(*household) : std::string();
    if (name.empty()) name = "You";
    out.push_back({map_path, fmt::format("---\nrecord: map\nname: {}\n---\n", name)});
  }

  // Needs its own pass, as the first person's log already uses the result. People skipped below
  // still count towards it.
  std::uint32_t most_photos = 0;
  for (const auto& person : people) most_photos = std::max(most_photos, person.photo_count);

  std::set<std::string, std::less<>> seen;
  for (const auto& person : people) {
    const std::string slug =
        person.slug && !person.slug->empty() ? *person.slug : slug_from_name(person.name);
    // The name check runs first, so a refused slug is never put in `seen`. A later person with a
    // slug already seen is dropped whole; photos and months are not merged.
    if (!is_plain_name(slug) || !seen.insert(slug).second) continue;

    const std::string who_path = fmt::format("{}/{}.md", scheme.who_dir, slug);
    // Tested apart from the party record, so a person who has only the party record still gets a
    // who file.
    if (!exists(who_path))
      out.push_back({who_path, fmt::format("---\nrecord: who\ntype: person\nname: {}\n---\n",
                                           log_safe_text(person.name))});

    const std::string party_path = life_party_path(slug);
    if (exists(party_path)) continue;
    const PersonKind kind = person_kind(person);
    const KindWords words = kind_words(kind);
    std::string log;
    for (const auto& line : party_log_lines(person, kind, most_photos, slug, today)) {
      // Line feeds go between lines only; the template adds the last one, so the file ends in
      // exactly one.
      if (!log.empty()) log += '\n';
      log += line;
    }
    out.push_back(
        {party_path,
         fmt::format(
             "---\nrecord: party\nwho: {}\nkind: {}\nsector: {}\nidentity: ours\n---\n\n## Log\n\n{}\n", slug,
             words.kind, words.sector, log)});
  }
  return out;
}

}  // namespace tavrin::decisions
