/*
 * Checks the entity rows end to end: each test writes real notes into a scratch vault, calls the
 * public functions and compares what the table then holds. Rows are compared as text with columns
 * separated by "|", where NULL is spelled out and an empty text shows as nothing between two bars.
 * The tests cover the mapping from frontmatter to columns, the notes that give no row, the read
 * errors, and which rows a delete or a prune must leave alone.
 */
#include "services/registry_index/store/entities.h"

#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/registry_index/store/entities_test_fixture.h"

namespace tavrin::services {
namespace {

using testing::IndexedVault;

// Adds two helpers to the indexed vault: one reads a note's row back by its path, the other writes
// a note, upserts it and returns that row.
class EntitiesTest : public IndexedVault {
 protected:
  // The row of one note:
  // type|name|slug|date_start|date_end|related_people|asset_count|status|is_me|identity_id
  std::string row_of(const std::filesystem::path& path) {
    auto r = query(
        "SELECT entity_type, name, slug, date_start, date_end, related_people, asset_count, status, is_me, "
        "identity_id FROM entities WHERE file_path = '" +
        path_text(path) + "'");
    // A marker stands in for a missing row, so a test can expect its absence and a failed
    // comparison shows it plainly.
    return r.empty() ? "<no row>" : r.front();
  }
  std::string upsert(const std::string& rel, const std::string& frontmatter) {
    auto path = note(rel, frontmatter);
    auto r = registry_upsert_entity(index_, path);
    // A failed upsert is recorded but does not stop the helper, so the row comparison still runs.
    EXPECT_TRUE(r) << r.error().to_string();
    return row_of(path);
  }
};

TEST_F(EntitiesTest, NotesGiveTheirRows) {
  // Each case pins one rule. The cabin's negative photo_count falls through to visit_count 12, and
  // an unquoted 1990 is a number and so no date, while the quoted '1999' is text. An empty members
  // list gives empty text, but a scalar gives NULL. The notes under .hidden and Elsewhere get no
  // identity.
  struct Case {
    const char* rel;
    const char* frontmatter;
    const char* row;
  } cases[] = {
      {"Registry/me/people/rido.md",
       "entity_type: person\nname: Rido\nslug: rido\nfirst_seen: 2019-04-02\nlast_seen: 2024-11-30\n"
       "is_me: true\nphoto_count: 37\n",
       "person|Rido|rido|2019-04-02|2024-11-30|NULL|37|NULL|1|me"},
      {"Registry/me/places/cabin.md", "entity_type: place\nslug: cabin\nphoto_count: -3\nvisit_count: 12\n",
       "place||cabin|NULL|NULL|NULL|12|NULL|0|me"},
      {"Registry/me/places/none.md", "entity_type: place\nslug: none\nfirst_visit: 2020\n",
       "place||none|NULL|NULL|NULL|0|NULL|0|me"},
      {"Registry/me/misc/x.md", "slug: x\ndate_start: 2020-01-01\n", "unknown||x|NULL|NULL|NULL|0|NULL|0|me"},
      {"Registry/me/people/cap.md", "entity_type: Person\nslug: cap\nfirst_seen: 2020-01-01\nis_me: true\n",
       "Person||cap|NULL|NULL|NULL|0|NULL|0|me"},
      {"Registry/me/questions/q1.md",
       "entity_type: question\nname: Old\nslug: q1\nquestion: '  Where is the deed?  '\nasked_at: "
       "2026-01-02\n",
       "question|Where is the deed?|q1|2026-01-02|NULL|NULL|0|open|0|me"},
      {"Registry/me/questions/q2.md",
       "entity_type: question\nname: Kept\nslug: q2\nquestion: '   '\nstatus: answered\n",
       "question|Kept|q2|NULL|NULL|NULL|0|answered|0|me"},
      {"Registry/me/groups/g1.md", "entity_type: group\nslug: g1\nmembers: [rido, bob, 3]\n",
       "group||g1|NULL|NULL|rido,bob|0|NULL|0|me"},
      {"Registry/me/groups/g2.md", "entity_type: group\nslug: g2\nmembers: []\n",
       "group||g2|NULL|NULL||0|NULL|0|me"},
      {"Registry/me/groups/g3.md", "entity_type: group\nslug: g3\nmembers: rido\n",
       "group||g3|NULL|NULL|NULL|0|NULL|0|me"},
      {"Registry/.hidden/people/h.md", "entity_type: person\nslug: h\nis_me: yes\n",
       "person||h|NULL|NULL|NULL|0|NULL|0|NULL"},
      {"Elsewhere/o.md", "entity_type: era\nslug: o\ndate_start: 1990\ndate_end: '1999'\n",
       "era||o|NULL|1999|NULL|0|NULL|0|NULL"},
  };
  // The path is printed on failure because all cases share this one line.
  for (const auto& c : cases) EXPECT_EQ(upsert(c.rel, c.frontmatter), c.row) << c.rel;
}

// A question card is cut as the person's app cuts it: at its first line that reads "---", the
// body's own "---" lines being no fence; a line that only begins with "---" closes nothing.
TEST_F(EntitiesTest, QuestionCardsAreCutByTheCardFence) {
  const auto card = dir_ / "Registry/me/questions/extra.md";
  // Written directly because the note helper would add its own closing fence. The closing line
  // here has a trailing space and must still end the card, which leaves the later "more: text:
  // here" in the body, outside the YAML.
  testing::write_file(card,
                      "---\nentity_type: question\nslug: extra\nquestion: Closed late?\nstatus: open\n"
                      "--- \n\nBody\n\n---\n\nmore: text: here\n");
  ASSERT_TRUE(registry_upsert_entity(index_, card));
  EXPECT_EQ(row_of(card), "question|Closed late?|extra|NULL|NULL|NULL|0|open|0|me");
  const auto person = dir_ / "Registry/me/people/extra.md";
  // The same kind of file outside a questions folder is read with the default fence rules, and
  // with "---extra" as its only candidate for a closing line the upsert has to fail.
  testing::write_file(person, "---\nentity_type: person\nslug: p\n---extra\n");
  EXPECT_FALSE(registry_upsert_entity(index_, person));
}

TEST_F(EntitiesTest, NoteWithoutUsableSlugWritesNothing) {
  // Covers an empty slug, a numeric slug and no slug at all. Each must be a success without a row,
  // because an error would report a note that is merely incomplete as broken.
  for (const char* fm : {"entity_type: person\nslug: ''\n", "entity_type: person\nslug: 42\n", "name: x\n"}) {
    auto path = note("Registry/me/people/p.md", fm);
    EXPECT_TRUE(registry_upsert_entity(index_, path)) << fm;
    EXPECT_EQ(row_of(path), "<no row>") << fm;
  }
}

TEST_F(EntitiesTest, SameSlugInOneIdentityKeepsTheLastNote) {
  // The first two notes share a slug and an identity, so writing b.md replaces the row of a.md
  // although the paths differ. The third has the same slug under another identity and keeps its
  // own row.
  upsert("Registry/me/people/a.md", "entity_type: person\nname: A\nslug: same\n");
  upsert("Registry/me/people/b.md", "entity_type: person\nname: B\nslug: same\n");
  upsert("Registry/you/people/c.md", "entity_type: person\nname: C\nslug: same\n");
  EXPECT_EQ(query("SELECT name, identity_id FROM entities ORDER BY name"),
            (std::vector<std::string>{"B|me", "C|you"}));
}

TEST_F(EntitiesTest, ReadErrorsCarryTheirContextAndLeaveTheTable) {
  // The note was never written, so the read itself fails and the message must start with the read
  // context.
  auto missing = registry_upsert_entity(index_, dir_ / "Registry/me/people/gone.md");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().outermost().starts_with("Failed to read entity file: "))
      << missing.error().to_string();

  auto plain = dir_ / "Registry/me/people/plain.md";
  // This file can be read but has no fences, so the splitter's error must arrive unchanged,
  // without a path in front.
  testing::write_file(plain, "no frontmatter\n");
  auto no_front = registry_upsert_entity(index_, plain);
  ASSERT_FALSE(no_front);
  EXPECT_EQ(no_front.error().to_string(), "No frontmatter found in markdown");

  // The fences are fine here and only the YAML between them is broken, which reaches the parse
  // step and its own context.
  auto bad = note("Registry/me/people/bad.md", "slug: [unclosed\n");
  auto parse = registry_upsert_entity(index_, bad);
  ASSERT_FALSE(parse);
  EXPECT_EQ(parse.error().outermost(), "Failed to parse YAML frontmatter in " + path_text(bad));
  // None of the three failures may leave a row behind.
  EXPECT_EQ(query("SELECT COUNT(*) FROM entities"), std::vector<std::string>{"0"});
}

TEST_F(EntitiesTest, DeleteRemovesOnlyThatPath) {
  auto a = note("Registry/me/people/a.md", "slug: a\n");
  auto b = note("Registry/me/people/b.md", "slug: b\n");
  ASSERT_TRUE(registry_upsert_entity(index_, a));
  ASSERT_TRUE(registry_upsert_entity(index_, b));
  EXPECT_TRUE(registry_delete_entity(index_, a));
  // Deleting a path that has no row must succeed as well.
  EXPECT_TRUE(registry_delete_entity(index_, dir_ / "Registry/me/people/never.md"));
  EXPECT_EQ(query("SELECT slug FROM entities"), std::vector<std::string>{"b"});
}

TEST_F(EntitiesTest, PruneRemovesOnlyQuestionsWhoseNoteIsGone) {
  // Four rows separate the conditions: a question whose note is gone, one whose whole folder is
  // gone, one still in place, and a person whose note is gone. Only the first may be pruned.
  auto gone = note("Registry/me/questions/gone.md", "entity_type: question\nslug: gone\n");
  auto folder_gone = note("Registry/me/old/q.md", "entity_type: question\nslug: moved\n");
  auto kept = note("Registry/me/questions/kept.md", "entity_type: question\nslug: kept\n");
  auto person = note("Registry/me/people/p.md", "entity_type: person\nslug: p\n");
  for (const auto& p : {gone, folder_gone, kept, person}) ASSERT_TRUE(registry_upsert_entity(index_, p));
  std::filesystem::remove(gone);
  std::filesystem::remove(person);
  // Removing the folder along with the note makes it look like a moved or unsynced tree, so the
  // row with slug "moved" has to survive.
  std::filesystem::remove_all(dir_ / "Registry/me/old");

  log::LogCapture logs;
  auto pruned = registry_prune_orphaned_questions(index_);
  ASSERT_TRUE(pruned) << pruned.error().to_string();
  EXPECT_EQ(*pruned, 1u);
  EXPECT_TRUE(logs.contains("Pruned orphaned question entity: " + path_text(gone)));
  EXPECT_EQ(query("SELECT slug FROM entities ORDER BY slug"),
            (std::vector<std::string>{"kept", "moved", "p"}));
}

TEST_F(EntitiesTest, PruneSkipsWhenRegistryIsMissing) {
  auto q = note("Registry/me/questions/q.md", "entity_type: question\nslug: q\n");
  ASSERT_TRUE(registry_upsert_entity(index_, q));
  // With the registry folder itself gone the prune must stop at the listing check, warn, and
  // report 0 while the question's row stays.
  std::filesystem::remove_all(dir_ / "Registry");
  log::LogCapture logs;
  auto pruned = registry_prune_orphaned_questions(index_);
  ASSERT_TRUE(pruned);
  EXPECT_EQ(*pruned, 0u);
  EXPECT_TRUE(logs.contains("Skipping orphaned-question prune: registry not listable at "));
  EXPECT_EQ(query("SELECT COUNT(*) FROM entities"), std::vector<std::string>{"1"});
}

TEST_F(EntitiesTest, EntityGenerationDoesNothing) {
  auto r = run_entity_generation();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->people_created + r->people_updated + r->places_created + r->groups_created + r->events_created,
            0u);
}

}  // namespace
}  // namespace tavrin::services
