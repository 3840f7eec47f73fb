/*
 * Checks the importer by exact paths and texts, then reads its output back through the map
 * analysis. The helpers build a person, cut the log lines out of a returned party file and spell
 * the source ending that the log lines share. Where the map file is not under test, the snapshot
 * already holds its path, which keeps it out of the result.
 */
#include "decisions/other_editions/life_records/life_import.h"

#include <gtest/gtest.h>

#include "decisions/other_editions/life_records/life_say.h"
#include "decisions/other_editions/naf_records/map_analysis.h"
#include "decisions/other_editions/naf_records/map_scheme.h"
#include "decisions/other_editions/naf_records/ring_placement.h"

namespace tavrin::decisions {
namespace {

// Shows up in an expected line only where the person has neither a first_seen nor a month to date
// it by.
constexpr const char* kToday = "2025-03-01";
constexpr const char* kMap = "Notes/tavrin/maps/life/map.md";

// Relationship, role, child and the dates keep their defaults, so the kind is `other` until a test
// sets more.
Person person(std::string name, std::uint32_t photos = 0, std::vector<std::string> months = {}) {
  Person p;
  p.name = std::move(name);
  p.photo_count = photos;
  p.months = std::move(months);
  return p;
}

// The party record's log lines, in order.
std::vector<std::string> log_of(const std::vector<NewFile>& files, std::string_view slug) {
  for (const auto& f : files) {
    if (f.path != life_party_path(slug)) continue;
    const auto at = f.text.find("## Log\n\n");
    std::vector<std::string> lines;
    // Eight is the length of "## Log" and its two line feeds, so the rest starts at the first log
    // line. The heading must be there for this to hold.
    std::string rest = f.text.substr(at + 8);
    // Counts on the text ending in a line feed: after the last line, lf + 1 equals the size and
    // the loop stops.
    for (std::size_t start = 0; start < rest.size();) {
      const auto lf = rest.find('\n', start);
      lines.push_back(rest.substr(start, lf - start));
      start = lf + 1;
    }
    return lines;
  }
  // Marks the test failed but lets it run on, so the other people's logs are still compared.
  ADD_FAILURE() << "no party file for " << slug;
  return {};
}

std::string cite(std::string_view slug) {
  return " \u2014 source: file:Registry/people/" + std::string(slug) + ".md";
}

TEST(ImportLifePeople, WritesMapWhoAndPartyFiles) {
  // Two months and three photos stay under both "often" limits, so two log lines are expected. The
  // time of day in first_seen is dropped, and 2024-06 becomes the first of that month.
  Person anna = person("Anna Berg", 3, {"2024-02", "2024-06"});
  anna.relationship = "sister";
  anna.first_seen = "2023-07-14T12:00:00Z";
  // The line feed at the end of the household name must not reach the front matter.
  const auto files = import_life_people({anna}, std::string("The Bergs\n"), {}, kToday);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], (NewFile{kMap, "---\nrecord: map\nname: The Bergs\n---\n"}));
  EXPECT_EQ(files[1], (NewFile{"Notes/tavrin/who/anna-berg.md",
                               "---\nrecord: who\ntype: person\nname: Anna Berg\n---\n"}));
  EXPECT_EQ(files[2].path, "Notes/tavrin/maps/life/parties/anna-berg.md");
  EXPECT_EQ(
      files[2].text,
      "---\nrecord: party\nwho: anna-berg\nkind: family\nsector: family\nidentity: ours\n---\n\n## Log\n\n"
      "- 2023-07-14 \u00b7 appeared \u00b7 In 3 photos" +
          cite("anna-berg") +
          "\n"
          "- 2024-06-01 \u00b7 family \u00b7 sister" +
          cite("anna-berg") + "\n");

  // An unnamed household is "You"; an existing map file is not written again.
  EXPECT_EQ(import_life_people({}, std::nullopt, {}, kToday).at(0).text,
            "---\nrecord: map\nname: You\n---\n");
  EXPECT_EQ(import_life_people({}, std::string(" "), {}, kToday).at(0).text,
            "---\nrecord: map\nname: You\n---\n");
  NotesSnapshot with_map;
  // The different name plays no part: the path being in the snapshot is what stops the file.
  with_map.files[kMap] = "---\nrecord: map\nname: Old\n---\n";
  EXPECT_TRUE(import_life_people({}, std::nullopt, with_map, kToday).empty());
}

TEST(ImportLifePeople, LogLinesFromPhotosAndMonths) {
  // With no photos the first line counts months instead, and three months alone bring the "often"
  // line.
  Person months_only = person("Months", 0, {"2024-01", "2024-02", "2024-03"});
  Person twelve = person("Twelve", 12, {"2024-05"});
  twelve.role = "teammate";
  // Has no first_seen and no month, so "appeared" takes today's date while the other lines take
  // last_seen. That is why the expected log starts with its latest date.
  Person fourteen = person("Fourteen", 14);
  fourteen.relationship = "old friend";
  fourteen.last_seen = "2024-09-09";
  Person one = person("One", 1);
  // Sets the highest photo count for the whole list. The child flag also puts "Your child" in
  // place of the relationship "son".
  Person child = person("Kid", 40, {"2024-01", "2024-02", "2024-03", "2024-04"});
  child.child = true;
  child.relationship = "son";
  Person bare = person("Bare");

  NotesSnapshot notes;
  // Only the path matters to the importer, so any text will do.
  notes.files[kMap] = "x";
  const auto files =
      import_life_people({months_only, twelve, fourteen, one, child, bare}, std::nullopt, notes, kToday);

  EXPECT_EQ(log_of(files, "months"),
            (std::vector<std::string>{
                "- 2024-01-01 \u00b7 appeared \u00b7 In 3 months you wrote" + cite("months"),
                "- 2024-03-01 \u00b7 around \u00b7 In a month you wrote" + cite("months"),
                "- 2024-03-01 \u00b7 often \u00b7 In 3 of your months, 0 photos" + cite("months"),
            }));
  // The most photographed has 40: 3 x 12 = 36 is not above 39, 3 x 14 = 42 is.
  EXPECT_EQ(log_of(files, "twelve"), (std::vector<std::string>{
                                         "- 2024-05-01 \u00b7 appeared \u00b7 In 12 photos" + cite("twelve"),
                                         "- 2024-05-01 \u00b7 around \u00b7 teammate" + cite("twelve"),
                                     }));
  EXPECT_EQ(log_of(files, "fourteen"),
            (std::vector<std::string>{
                "- 2025-03-01 \u00b7 appeared \u00b7 In 14 photos" + cite("fourteen"),
                "- 2024-09-09 \u00b7 friend \u00b7 old friend" + cite("fourteen"),
                "- 2024-09-09 \u00b7 often \u00b7 In 0 of your months, 14 photos" + cite("fourteen"),
            }));
  // Kind `other` without months gives the "appeared" line alone, here with "photo" in the
  // singular.
  EXPECT_EQ(log_of(files, "one"), (std::vector<std::string>{
                                      "- 2025-03-01 \u00b7 appeared \u00b7 In 1 photo" + cite("one"),
                                  }));
  // Family gets no "often" line, however present.
  EXPECT_EQ(log_of(files, "kid"), (std::vector<std::string>{
                                      "- 2024-01-01 \u00b7 appeared \u00b7 In 40 photos" + cite("kid"),
                                      "- 2024-04-01 \u00b7 family \u00b7 Your child" + cite("kid"),
                                  }));
  EXPECT_EQ(log_of(files, "bare"), (std::vector<std::string>{
                                       "- 2025-03-01 \u00b7 appeared \u00b7 In your archive" + cite("bare"),
                                   }));
}

TEST(ImportLifePeople, SkipsUnusableAndRepeatedSlugsAndExistingFiles) {
  Person first = person("Anna");
  Person again = person("ANNA", 5);  // the same slug: only the first is imported
  Person given = person("Whoever");
  given.slug = "bo";
  Person empty = person("Пётр");  // no ASCII letters: no slug
  std::vector<Person> people{first, again, given, empty};
  // One case for each refused character, and the two whole names that mean a folder.
  for (const char* bad : {"../x", "a/b", "a\\b", "c:d", "..", "."}) {
    Person p = person("Bad");
    p.slug = bad;
    people.push_back(p);
  }
  // These two cover the halves of an earlier import: Cy has a who file and gets only the party
  // record, Di has a party record and gets only the who file.
  Person has_who = person("Cy");
  Person has_party = person("Di");
  people.push_back(has_who);
  people.push_back(has_party);

  NotesSnapshot notes;
  notes.files[kMap] = "x";
  notes.files["Notes/tavrin/who/cy.md"] = "x";
  notes.files[life_party_path("di")] = "x";
  std::vector<std::string> paths;
  for (const auto& f : import_life_people(people, std::nullopt, notes, kToday)) paths.push_back(f.path);
  // The full list is compared, so it proves the order (list order, who before party) as well as
  // the absence of the skipped people.
  EXPECT_EQ(paths, (std::vector<std::string>{
                       "Notes/tavrin/who/anna.md",
                       life_party_path("anna"),
                       "Notes/tavrin/who/bo.md",
                       life_party_path("bo"),
                       life_party_path("cy"),
                       "Notes/tavrin/who/di.md",
                   }));
}

// Guards the agreement between the texts written here and the map reader: a change to the front
// matter or log format on one side alone should show up as a problem.
TEST(ImportLifePeople, FilesReadBackWithoutProblems) {
  // The five people cover the five kinds in turn: friend, neighbour, other, family and colleague.
  // With 30 photos and three months, Anna also brings in the "often" line.
  Person anna = person("Anna", 30, {"2023-11", "2024-01", "2024-02"});
  anna.relationship = "Best friend";
  Person ben = person("Ben", 2);
  // The dash is the one a log line puts before "source:", so this checks that free words holding
  // it still read back.
  ben.role = "next-door neighbour \u2014 since 2020";
  Person cy = person("Cy", 0, {"2024-03"});
  Person dad = person("Dad", 12);
  dad.relationship = "dad";
  Person eve = person("Eve");
  eve.role = "boss";
  NotesSnapshot notes;
  // The returned files become the snapshot, standing in for a caller that has written them.
  for (auto& f : import_life_people({anna, ben, cy, dad, eve}, std::string("Home"), {}, kToday))
    notes.files[f.path] = f.text;
  // A say on top of an imported record still reads.
  const std::string ben_path = life_party_path("ben");
  // The said words span two lines, while a log entry must stay on one.
  notes.files[ben_path] =
      place_on_life_ring(notes.files[ben_path], LifeSayRing::close, "helps\nwith the garden", kToday);

  const auto map = load_map(life_map_scheme(), notes, "life");
  ASSERT_TRUE(map);
  const MapAnalysis analysis = analyse_map(life_map_scheme(), *map);
  // Each problem becomes its own failure with file and message, which tells more than a count
  // would.
  for (const auto& p : analysis.problems) ADD_FAILURE() << p.file << ": " << p.message;
  EXPECT_EQ(analysis.parties.size(), 5u);
  EXPECT_EQ(analysis.who.size(), 5u);
  EXPECT_EQ(analysis.map_file.name, "Home");
}

}  // namespace
}  // namespace tavrin::decisions
