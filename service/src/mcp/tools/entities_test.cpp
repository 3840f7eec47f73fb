// The entity tools over a scratch vault with an active identity and an index of people,
// places and question cards: the listing lines and their counts, an index without the table,
// a note read whole (and the files that must not be read), the question lists by status, and
// the two edits' answers with the entity writers' refusals handed on.
#include "mcp/tools/entities.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "mcp/tool_results.h"
#include "services/config_service.h"
#include "services/registry_index/test_support.h"
#include "testing/folders.h"
#include "utils/files/beneath.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::mcp {
namespace {

namespace fs = std::filesystem;

// One row of the entities table as SetUp inserts it. An empty optional goes in as a SQL NULL,
// which the listings treat apart from a value: a missing confidence shows as "unknown", and a
// missing asset_count keeps the row out of the people list altogether.
struct EntityRow {
  std::string type;
  std::string name;
  std::string slug;
  std::optional<std::string> date_start;
  std::optional<std::string> date_end;
  std::optional<std::string> confidence;
  std::optional<std::int64_t> asset_count;
  std::optional<std::string> status;
};

// GoogleTest builds a fresh fixture for each test, so one test may drop the table or rewrite Bo's
// note without disturbing the next. Of the indexed entities only Bo has a file on disk; the other
// rows hold paths that lead nowhere until a test puts something there.
class EntityToolsTest : public ::testing::Test {
 protected:
  // Members are built before SetUp runs, so folders_ has already pointed the service at the
  // scratch folders when the configuration is written. The first invalidation keeps settings
  // cached by an earlier test out of the update.
  void SetUp() override {
    services::invalidate_app_config_cache();
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) {
      c.tavrin_path = vault_.string();
      c.active_identity_id = "ana";
    }));
    services::invalidate_app_config_cache();
    services::testing::write_file(bo_note_, kBoNote);
    // The rows are not inserted in the order the tools list them: Ana comes before Bo but has 12
    // photos to his 30, and the dated questions run 2, 3, then 1 January. A listing that merely
    // kept insertion order would fail.
    const EntityRow rows[] = {
        {"person", "Ana", "ana", "2019-04", std::nullopt, std::nullopt, 12, std::nullopt},
        {"person", "Bo", "bo", "2018-01", "2020-02", "high", 30, std::nullopt},
        {"person", "Cy", "cy", std::nullopt, "2020", "low", 3, std::nullopt},
        {"person", "No count", "no-count", "2021", std::nullopt, "low", std::nullopt, std::nullopt},
        {"place", "Paris", "paris", std::nullopt, std::nullopt, "medium", 5, std::nullopt},
        {"question", "Who is Bo?", "who-is-bo", "2026-01-02T10:00:00+00:00", std::nullopt, std::nullopt, 0,
         std::nullopt},
        {"question", "Where was this?", "where", "2026-01-03T10:00:00+00:00", "2026-01-04T09:00:00+00:00",
         std::nullopt, 0, "answered"},
        {"question", "Stale?", "stale", "2026-01-01T10:00:00+00:00", std::nullopt, std::nullopt, 0,
         "dismissed"},
        {"question", "Undated?", "undated", std::nullopt, std::nullopt, std::nullopt, 0, "open"},
    };
    auto lock = index_.lock();
    for (const auto& r : rows) {
      auto st = lock.db().prepare(
          "INSERT INTO entities (file_path, entity_type, name, slug, date_start, date_end, confidence, "
          "asset_count, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
      ASSERT_TRUE(st);
      // Bo's note lies in "people", the folder name the edit tools are given along with the slug.
      // The other rows take their type plus "s", so Ana's path ends in persons/ana.md and a
      // question's in questions/ and its slug.
      const fs::path file = r.slug == "bo" ? bo_note_ : registry_ / "ana" / (r.type + "s") / (r.slug + ".md");
      ASSERT_TRUE(st->bind_text(1, file.string()) && st->bind_text(2, r.type) && st->bind_text(3, r.name) &&
                  st->bind_text(4, r.slug) && st->bind(5, r.date_start) && st->bind(6, r.date_end) &&
                  st->bind(7, r.confidence) && st->bind(8, r.asset_count) && st->bind(9, r.status));
      ASSERT_TRUE(st->run());
    }
    // The tools get the database path rather than index_, so they must find the rows through the
    // file itself.
    server_.index_path = db_path_;
    server_.registry_dir = registry_;
  }
  // The cached settings name this test's scratch vault; dropping them keeps the next test from
  // starting with them.
  void TearDown() override { services::invalidate_app_config_cache(); }

  // Usable on tool results only: std::get throws when the outcome holds a ProtocolError, and at(0)
  // throws on empty content. Tests that expect a protocol error check holds_alternative instead.
  static std::string text_of(const ToolOutcome& outcome) {
    return std::get<CallToolResult>(outcome).content.at(0).at("text");
  }
  // A result that leaves the flag unset counts as a success.
  static bool is_error(const ToolOutcome& outcome) {
    return std::get<CallToolResult>(outcome).is_error.value_or(false);
  }

  static constexpr std::string_view kBoNote = "---\nname: Bo\naliases: [B]\n---\n\nMet at school.\n";
  // Declaration order matters from here on. Members are built top to bottom, and the paths, the
  // folders and the index each use ones declared above them. Destruction runs the other way, so
  // index_ is gone before scratch_ is.
  services::testing::ScratchDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  fs::path vault_ = scratch_ / "vault";
  fs::path registry_ = vault_ / "Registry";
  fs::path bo_note_ = registry_ / "ana" / "people" / "bo.md";
  fs::path db_path_ = scratch_ / "cache/registry_index.sqlite";
  services::RegistryIndex index_ = services::testing::open_test_index(vault_, db_path_);
  McpToolServer server_;
};

// Three of the four person rows are listed, because "No count" has a NULL asset_count, and the
// heading counts those three. The order is by photos, 30, 12, 3. A start without an end reads
// "present" (Ana), while an end without a start gives "unknown dates" (Cy).
TEST_F(EntityToolsTest, ListsShowTheRowsThatReadAndCountOnlyThose) {
  const std::pair<ToolOutcome, std::string> cases[] = {
      {list_people_entities_tool(server_),
       "## People (3 entities)\n\nBo (bo) \u2014 30 photos, 2018-01 \u2013 2020-02 [high]\nAna (ana) \u2014 "
       "12 photos, 2019-04 \u2013 present [unknown]\nCy (cy) \u2014 3 photos, unknown dates [low]"},
      {list_places_entities_tool(server_),
       "## Places (1 entities)\n\nParis (paris) \u2014 5 photos, unknown dates [medium]"},
      {list_group_entities_tool(server_),
       "No group entities found. Groups are auto-detected during entity generation from people who "
       "frequently appear together in photos."},
  };
  for (const auto& [outcome, text] : cases) {
    EXPECT_FALSE(is_error(outcome));
    EXPECT_EQ(text_of(outcome), text);
  }
}

// The same missing table gives three kinds of answer: the listings succeed with a hint, the entity
// lookup is a failed tool result, and the question list is a protocol error carrying the SQL
// message.
TEST_F(EntityToolsTest, AnIndexWithoutTheTable) {
  {
    // The inner scope gives the lock back before any tool opens the index.
    auto lock = index_.lock();
    ASSERT_TRUE(lock.db().exec("DROP TABLE entities"));
  }
  for (const auto& outcome : {list_people_entities_tool(server_), list_places_entities_tool(server_),
                              list_group_entities_tool(server_)}) {
    EXPECT_FALSE(is_error(outcome));
    EXPECT_EQ(
        text_of(outcome),
        "entities table not found \u2014 open the app to trigger schema migration, then generate entities.");
  }
  auto entity = get_entity_tool(server_, {"bo"});
  EXPECT_TRUE(is_error(entity));
  EXPECT_EQ(text_of(entity), "Error looking up entity 'bo': no such table: entities");
  auto questions = list_open_questions_tool(server_, {});
  ASSERT_TRUE(std::holds_alternative<ProtocolError>(questions));
  EXPECT_EQ(std::get<ProtocolError>(questions).code, kInternalError);
  EXPECT_EQ(std::get<ProtocolError>(questions).message, "SQL prepare: no such table: entities");

  // The file at this path was never created. Unlike a missing table, a missing index is a protocol
  // error for the listing, the lookup and the questions alike.
  McpToolServer no_index;
  no_index.index_path = scratch_ / "none.sqlite";
  for (const auto& outcome : {list_people_entities_tool(no_index), get_entity_tool(no_index, {"bo"}),
                              list_open_questions_tool(no_index, {})}) {
    ASSERT_TRUE(std::holds_alternative<ProtocolError>(outcome));
    EXPECT_TRUE(std::get<ProtocolError>(outcome).message.starts_with("SQLite index not found at "));
  }
}

TEST_F(EntityToolsTest, GetEntityReadsTheIndexedNoteWholeAndNothingElse) {
  // The answer is the heading with the indexed path, then the note byte for byte, front matter and
  // final newline included.
  auto found = get_entity_tool(server_, {"bo"});
  EXPECT_FALSE(is_error(found));
  EXPECT_EQ(text_of(found), "## Entity: bo (" + bo_note_.string() + ")\n\n" + std::string(kBoNote));

  auto unknown = get_entity_tool(server_, {"nobody"});
  EXPECT_TRUE(is_error(unknown));
  EXPECT_EQ(text_of(unknown),
            "Entity 'nobody' not found in the index. Use list_people_entities, list_places_entities, or "
            "list_group_entities to see available entities.");

  // What stands at an indexed path may be anything; none of it is read, none of it hangs.
  const fs::path ana = registry_ / "ana" / "persons" / "ana.md";
  // SetUp made only Ana's row, so the folder has to exist before a case can put something at the
  // path.
  fs::create_directories(ana.parent_path());
  const fs::path outside = scratch_ / "secret.txt";
  services::testing::write_file(outside, "not a note");
  // As the MCP server guards them: the vault's folders are never left through a link.
  struct Guarded {
    // The destructor empties the guarded list however the test ends, so the setting does not
    // outlast it.
    Guarded(std::vector<fs::path> folders) { utils::set_guarded_folders(std::move(folders)); }
    ~Guarded() { utils::set_guarded_folders({}); }
  } guarded({vault_, registry_});
  struct Case {
    std::string what;
    std::function<void()> make;
  };
  // Each case puts one thing at the same indexed path. Opening a FIFO for reading normally blocks
  // until a writer comes, so a lookup that opened it plainly would hang here. An ASSERT inside a
  // lambda leaves only that lambda; the loop goes on and still checks the outcome.
  const Case cases[] = {
      {"missing", [] {}},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(ana.c_str(), 0600), 0); }},
      {"link out of the vault", [&] { fs::create_symlink(outside, ana); }},
      {"huge",
       [&] {
         // truncate needs an existing file, hence the empty write first. It then stretches the
         // file to 16777217 bytes, one more than 16 MiB, without writing that much data.
         services::testing::write_file(ana, "");
         ASSERT_EQ(::truncate(ana.c_str(), (std::int64_t{16} << 20) + 1), 0);
       }},
      {"not UTF-8", [&] { services::testing::write_file(ana, "---\nname: \xff\n---\n"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // mkfifo and create_symlink fail when the name is taken, so the previous case's leftover goes
    // first. For the link this removes the link and not its target, and for an absent file it does
    // nothing.
    fs::remove(ana);
    c.make();
    auto outcome = get_entity_tool(server_, {"ana"});
    EXPECT_TRUE(is_error(outcome));
    // Only the start is compared, since the reason after the colon differs from case to case.
    EXPECT_TRUE(text_of(outcome).starts_with("Entity 'ana' is indexed but file could not be read at " +
                                             ana.string() + ": "))
        << text_of(outcome);
  }
}

TEST_F(EntityToolsTest, QuestionsByStatus) {
  const std::string who =
      "- [open] 2026-01-02T10:00:00+00:00 \u2014 Who is Bo?\n    slug: who-is-bo\n    file: " +
      (registry_ / "ana/questions/who-is-bo.md").string();
  const std::string undated = "- [open] ? \u2014 Undated?\n    slug: undated\n    file: " +
                              (registry_ / "ana/questions/undated.md").string();
  // An answered question also shows its date_end, in brackets after the name. The literal is split
  // inside the indent: two spaces on each side make the four before "slug".
  const std::string where =
      "- [answered] 2026-01-03T10:00:00+00:00 \u2014 Where was this? (answered 2026-01-04T09:00:00+00:00)\n  "
      "  slug: where\n    file: " +
      (registry_ / "ana/questions/where.md").string();
  const std::string stale =
      "- [dismissed] 2026-01-01T10:00:00+00:00 \u2014 Stale?\n    slug: stale\n    file: " +
      (registry_ / "ana/questions/stale.md").string();
  // The status is matched whatever its case and echoed in lower case. "All" with a limit of 3
  // sorts the four questions first and then cuts, so the undated one falls away. An unknown status
  // and a limit of 0 both give the "No questions" text, not an error.
  const std::pair<ListQuestionsParams, std::string> cases[] = {
      // A null status counts as open; newest first, the undated last.
      {{}, "## Questions (open)\n\n" + who + "\n" + undated},
      {{"ANSWERED", std::nullopt}, "## Questions (answered)\n\n" + where},
      {{"All", 3u}, "## Questions (all)\n\n" + where + "\n" + who + "\n" + stale},
      {{"pending", std::nullopt}, "No questions with status 'pending'."},
      {{std::nullopt, 0u}, "No questions with status 'open'."},
  };
  for (const auto& [params, text] : cases) {
    auto outcome = list_open_questions_tool(server_, params);
    EXPECT_FALSE(is_error(outcome));
    EXPECT_EQ(text_of(outcome), text);
  }
}

TEST_F(EntityToolsTest, EditsAnswerAndHandTheWritersRefusalsOn) {
  // The list is split at commas, trimmed, and rid of its blank piece, so " one , ,two" is stored
  // as two aliases. The answer echoes the value as given, which is why two spaces follow the
  // equals sign.
  auto aliases = update_entity_tool(server_, {"people", "bo", "aliases", " one , ,two"});
  EXPECT_FALSE(is_error(aliases));
  EXPECT_EQ(text_of(aliases), "Updated people/bo.md: aliases =  one , ,two");
  EXPECT_THAT(services::testing::read_file(bo_note_), HasSubstr("aliases:\n- one\n- two\n"));

  // An empty value takes the whole key out of the front matter rather than leaving an empty list.
  auto cleared = update_entity_tool(server_, {"people", "bo", "aliases", ""});
  EXPECT_EQ(text_of(cleared), "Updated people/bo.md: aliases = (cleared)");
  EXPECT_THAT(services::testing::read_file(bo_note_), Not(HasSubstr("aliases")));

  // The number counts the bytes of the body as given, before trimming: two spaces, h, two bytes
  // for the accented letter and a newline make 6. The file gets the trimmed text with one newline
  // after it, and the same word without padding counts 3.
  auto notes = update_entity_notes_tool(server_, {"people", "bo", "  h\u00e9\n"});
  EXPECT_EQ(text_of(notes), "Updated notes for people/bo.md (6 chars)");
  EXPECT_TRUE(services::testing::read_file(bo_note_).ends_with("\n\nh\u00e9\n"));
  EXPECT_EQ(text_of(update_entity_notes_tool(server_, {"people", "bo", "h\u00e9"})),
            "Updated notes for people/bo.md (3 chars)");

  // The table below runs its edits while it is being built, so the note has to be read before it.
  // The comparison after the loop then shows that none of the refused edits changed Bo's note.
  const std::string before = services::testing::read_file(bo_note_);
  // The last case uses a slug that exists, but under people: folder and slug together name the
  // note.
  const std::pair<ToolOutcome, std::string> refusals[] = {
      {update_entity_tool(server_, {"people", "bo", "email", "a@b"}),
       R"(Field 'email' is not editable. Allowed fields: ["relationship_to_user", "is_me", "aliases", "groups", "group_type", "primary_owner"])"},
      {update_entity_tool(server_, {"people", "../x", "is_me", "true"}), "Invalid slug"},
      {update_entity_notes_tool(server_, {"people", "../x", "body"}), "Invalid slug"},
      {update_entity_notes_tool(server_, {"places", "bo", "body"}), "Entity file not found: places/bo.md"},
  };
  for (const auto& [outcome, text] : refusals) {
    EXPECT_TRUE(is_error(outcome));
    EXPECT_EQ(text_of(outcome), text);
  }
  EXPECT_EQ(services::testing::read_file(bo_note_), before);
}

}  // namespace
}  // namespace tavrin::mcp
