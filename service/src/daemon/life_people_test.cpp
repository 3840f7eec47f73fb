/*
 * Checks list_life_people against person notes written into a temporary registry and month
 * summaries built in memory. Each test gets a fresh fixture and so a registry of its own, fills it
 * through person() or write_file, and compares the result. The three tests take the work in turn:
 * reading notes, merging months into them, and ordering.
 */
#include "daemon/life_people.h"

#include <gtest/gtest.h>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::daemon {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::write_file;

MonthSummary month(std::string period, std::vector<MonthPerson> people) {
  MonthSummary m;
  m.period = std::move(period);
  m.people = std::move(people);
  return m;
}

MonthPerson named(std::string name, std::optional<std::string> slug = {},
                  std::optional<std::string> role = {}, bool child = false) {
  return {std::move(name), std::move(slug), std::move(role), child};
}

class LifePeopleTest : public ::testing::Test {
 protected:
  void person(const std::string& rel, const std::string& frontmatter) {
    // The closing fence follows the given text directly, so callers must end their frontmatter
    // with a line break.
    write_file(registry_ / rel, "---\n" + frontmatter + "---\nbody\n");
  }
  const LifePerson* find(const LifePeople& all, std::string_view name) {
    for (const auto& p : all.people)
      if (p.name == name) return &p;
    return nullptr;
  }
  // Declared before registry_, whose initialiser reads it; members are initialised in the order of
  // their declaration.
  tavrin::testing::TempDir scratch_;
  fs::path registry_ = scratch_ / "Registry";
};

TEST_F(LifePeopleTest, ReadsPersonNotesOfEveryIdentityFolder) {
  person("me-id/people/self.md", "name: Me\nis_me: true\n");
  // One note covers several readings: the padded name and date come back trimmed, the blank
  // last_seen as none, the tagged 12 as a plain count, and the missing slug as the file name.
  person("me-id/people/rido-zudo.md",
         "name: '  Rido  '\nrelationship_to_user: ChIlD\nphoto_count: !count 12\nfirst_seen: ' 2019 '\n"
         "last_seen: ''\nbest_photo_uuid: u-1\n");
  // The quoted 'true' is text and not a boolean, so Ana stays among the people, and her count of
  // -3 reads as 0.
  person("other/people/ana.md", "name: Ana\nslug: ana-s\nphoto_count: -3\nis_me: 'true'\n");
  // None of the next five files may yield a person: one has no name, one holds a list instead of a
  // mapping, one has no fences, one has its extension in capitals, and one lies outside any people
  // folder.
  person("other/people/no-name.md", "slug: x\n");
  person("other/people/list.md", "- name\n");
  write_file(registry_ / "other/people/plain.md", "name: no frontmatter\n");
  write_file(registry_ / "other/people/upper.MD", "---\nname: Upper\n---\n");
  write_file(registry_ / "loose.md", "---\nname: Loose\n---\n");

  auto all = list_life_people(registry_, {});
  ASSERT_TRUE(all.me);
  EXPECT_EQ(all.me->name, "Me");
  ASSERT_EQ(all.people.size(), 2u);
  // Same months (none) and ordered by photos: Rido (12) before Ana (0).
  const auto& rido = all.people[0];
  EXPECT_EQ(rido.name, "Rido");
  EXPECT_EQ(rido.slug, "rido-zudo");
  EXPECT_EQ(rido.relationship, "ChIlD");
  EXPECT_TRUE(rido.child);
  EXPECT_EQ(rido.photo_count, 12u);
  EXPECT_EQ(rido.first_seen, "2019");
  EXPECT_EQ(rido.last_seen, std::nullopt);
  EXPECT_EQ(rido.best_photo, "u-1");
  // Compared as a whole, so any field the note does not give must still hold its default.
  LifePerson ana;
  ana.name = "Ana";
  ana.slug = "ana-s";
  EXPECT_EQ(all.people[1], ana);

  auto none = list_life_people(scratch_ / "missing", {});
  EXPECT_FALSE(none.me);
  EXPECT_TRUE(none.people.empty());
}

TEST_F(LifePeopleTest, MergesTheMonthsPeople) {
  // The capitals in the slug matter: the months write it as "rido-zudo" and "RIDO-ZUDO", and both
  // must reach this note although they call him just "Rido".
  person("id/people/rido.md", "name: Rido Z\nslug: Rido-Zudo\nphoto_count: 3\n");
  // With no slug in the note, "ana" from the file name is used. The months give no slug for her,
  // so they match by name, and "ÅSA" does so only with lower-casing beyond ASCII.
  person("id/people/ana.md", "name: Åsa\nphoto_count: 1\n");
  person("id/people/me.md", "name: Me\nis_me: true\n");
  // The months are deliberately out of order. Rido is "colleague" in 2023-02 and "neighbour" in
  // 2024-05, so the later role must win whatever the position in this list. "Me" becomes an
  // ordinary person here, because the user's own note takes no part in matching.
  const std::vector<MonthSummary> months = {
      month("2024-05", {named("Rido", "rido-zudo", "neighbour"), named("Newcomer", "new-1", {}, true)}),
      month("2023-02", {named("Rido", "RIDO-ZUDO", "colleague"), named("ÅSA"), named("Åsa")}),
      month("2023-07", {named("rido z"), named("Me")}),
  };
  auto all = list_life_people(registry_, months);
  ASSERT_TRUE(all.me);
  EXPECT_TRUE(all.me->months.empty());

  struct Row {
    std::string name;
    std::vector<std::string> months;
    std::optional<std::string> role;
    bool child;
    std::uint64_t photos;
    std::optional<std::string> slug;
  };
  // Rido leads with three months. The others have one each, so Åsa's single photo puts her next,
  // and the two without photos follow by name.
  const Row rows[] = {
      {"Rido Z", {"2023-02", "2023-07", "2024-05"}, "neighbour", false, 3, "Rido-Zudo"},
      {"Åsa", {"2023-02"}, std::nullopt, false, 1, "ana"},
      {"Me", {"2023-07"}, std::nullopt, false, 0, std::nullopt},
      {"Newcomer", {"2024-05"}, std::nullopt, true, 0, "new-1"},
  };
  // Stops the test on a wrong size, since the loop below indexes both lists by the same number.
  ASSERT_EQ(all.people.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& p = all.people[i];
    const auto& r = rows[i];
    EXPECT_EQ(p.name, r.name) << i;
    EXPECT_EQ(p.months, r.months) << r.name;
    EXPECT_EQ(p.role, r.role) << r.name;
    EXPECT_EQ(p.child, r.child) << r.name;
    EXPECT_EQ(p.photo_count, r.photos) << r.name;
    EXPECT_EQ(p.slug, r.slug) << r.name;
  }
}

TEST_F(LifePeopleTest, OrdersByMonthsThenPhotosThenName) {
  person("id/people/a.md", "name: Many Photos\nphoto_count: 500\n");
  person("id/people/b.md", "name: Three Months\nphoto_count: 1\n");
  person("id/people/c.md", "name: Bea\nphoto_count: 7\n");
  person("id/people/d.md", "name: Abe\nphoto_count: 7\n");
  person("id/people/e.md", "name: Cid\nphoto_count: 9\n");
  // Three months beat two although the photos stand at 1 against 500. Among the three people with
  // one month, Cid's 9 photos come before the two with 7, whom the name then puts as Abe, Bea.
  const std::vector<MonthSummary> months = {
      month("2024-01",
            {named("Three Months"), named("Many Photos"), named("Bea"), named("Abe"), named("Cid")}),
      month("2024-02", {named("Three Months"), named("Many Photos")}),
      month("2024-03", {named("Three Months")}),
  };
  auto all = list_life_people(registry_, months);
  std::vector<std::string> order;
  for (const auto& p : all.people) order.push_back(p.name);
  EXPECT_EQ(order, (std::vector<std::string>{"Three Months", "Many Photos", "Cid", "Abe", "Bea"}));
}

}  // namespace
}  // namespace tavrin::daemon
