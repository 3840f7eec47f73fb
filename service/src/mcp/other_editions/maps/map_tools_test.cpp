// The map family's tool bodies, called directly (the catalogue withholds them from agents), on a
// scratch vault holding the growth fixture map and a second map: the three modes of the map
// tool, the folder and review tools' answers and refusals, and the studio tools with a stand-in
// for the round tool.
#include "mcp/other_editions/maps/map_tools.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mcp/tool_results.h"
#include "mcp/tool_support/question_cards_test_support.h"
#include "mcp/tool_support/tool_test_host.h"
#include "services/other_editions/naf_review/growth_notes.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using question_test_support::tool_answer_text;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// A json object iterates in sorted key order, so the lists these keys are compared with must be
// sorted as well.
std::vector<std::string> keys_of(const json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// The text of a normal answer as JSON.
json answer_json(const ToolOutcome& outcome) {
  const auto* result = std::get_if<CallToolResult>(&outcome);
  // A protocol error is turned into an object, so the comparison in the calling test fails and
  // prints the error, where a plain std::get would only throw.
  if (!result) return {{"protocol_error", protocol_error_json(std::get<ProtocolError>(outcome))}};
  EXPECT_FALSE(result->is_error.value_or(false));
  return json::parse(result->content.at(0).at("text").get<std::string>());
}

// Paths are relative and use forward slashes, and they are sorted because directory iteration has
// no fixed order. A missing root sets the error code and gives an empty list.
std::vector<std::string> files_below(const fs::path& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(fs::relative(it->path(), root).generic_string());
  std::sort(out.begin(), out.end());
  return out;
}

// Puts two maps in the vault of the base fixture: "acme", copied from the growth test data, and
// "beta", a bare map.md. The helpers fill the parameter structs and call the tool bodies directly
// on server_.
class MapToolsTest : public question_test_support::QuestionCardVault {
 protected:
  void SetUp() override {
    QuestionCardVault::SetUp();
    const char* source = std::getenv("QUOBEL_SOURCE_DIR");
    // GTEST_SKIP returns from SetUp, and the test body is then not run, so nothing below works on
    // a vault without its fixture.
    if (!source) GTEST_SKIP() << "QUOBEL_SOURCE_DIR is not set";
    // The recursive option is needed: without it fs::copy takes only the files directly inside the
    // folder and leaves the subfolders out.
    fs::copy(fs::path(source) / "decisions/testdata/maps/growth/Notes", vault_ / "Notes",
             fs::copy_options::recursive);
    // The front matter gives no name, so the map list has to fall back to the slug: "beta", not
    // the heading's "Beta".
    write_file(vault_ / "Notes/brimlo/maps/beta/map.md", "---\nrecord: map\n---\n\n# Beta\n");
  }
  // The fixed default date keeps the answers the same on whatever day the tests run. Passing
  // std::nullopt for as_of leaves it out, which makes the tool use today.
  ToolOutcome map(std::optional<std::string> slug, std::optional<std::string> as_of = "2025-03-10",
                  std::optional<std::string> graph_from = std::nullopt) {
    NafMapParams p;
    p.map = std::move(slug);
    p.as_of = std::move(as_of);
    p.graph_from = std::move(graph_from);
    return naf_map_tool(server_, p);
  }
  ToolOutcome archive(std::optional<std::string> slug, std::optional<bool> restore = std::nullopt) {
    ArchiveMapParams p;
    p.map = std::move(slug);
    p.restore = restore;
    return archive_map_tool(server_, p);
  }
};

TEST_F(MapToolsTest, ListModeGivesEachMapInSlugOrderWithItsNameOrSlug) {
  const json expected =
      json::parse(R"([{"name": "Acme Studio", "slug": "acme"}, {"name": "beta", "slug": "beta"}])");
  EXPECT_EQ(answer_json(map(std::nullopt)), expected);
  EXPECT_EQ(answer_json(map("")), expected);  // an empty map lists too
  // With the whole maps folder gone the list is still a normal, empty answer and not an error.
  fs::remove_all(vault_ / "Notes/brimlo/maps");
  EXPECT_EQ(tool_answer_text(map(std::nullopt)), "ok: []");
}

TEST_F(MapToolsTest, MapViewCarriesBoardDraftsPlanAndSummaryWithSortedKeys) {
  // An empty graph_from has to behave like an absent one and stay in the board view, so both go
  // through the same checks.
  for (const std::optional<std::string>& graph_from :
       {std::optional<std::string>{}, std::optional<std::string>("")}) {
    const json view = answer_json(map("acme", "2025-03-10", graph_from));
    EXPECT_EQ(keys_of(view), (std::vector<std::string>{"board", "drafts", "plan", "summary"}));
    EXPECT_EQ(view["summary"]["map"], "acme");
    EXPECT_EQ(view["summary"]["as_of"], "2025-03-10");
    EXPECT_FALSE(view["summary"].contains("profile"));
    const auto summary_keys = keys_of(view["summary"]);
    EXPECT_TRUE(std::is_sorted(summary_keys.begin(), summary_keys.end()));
    EXPECT_EQ(keys_of(view["plan"]),
              (std::vector<std::string>{"bets", "problems", "reviews_due", "sectors", "todo"}));
    EXPECT_EQ(keys_of(view["drafts"]), (std::vector<std::string>{"batches", "problems", "unbatched"}));
    // past_days absent reaches 14 days back.
    EXPECT_EQ(view["board"]["past"]["from"], "2025-02-24");
  }
  NafMapParams p;
  p.map = "acme";
  p.as_of = "2025-03-10";
  // An explicit value replaces the default of 14: three days before 10 March is the 7th.
  p.past_days = 3;
  EXPECT_EQ(answer_json(naf_map_tool(server_, p))["board"]["past"]["from"], "2025-03-07");
  // Without as_of the map is drawn for today.
  const json today = answer_json(map("beta", std::nullopt));
  EXPECT_EQ(today["summary"]["as_of"], services::now_local_minute_stamp().substr(0, 10));
}

TEST_F(MapToolsTest, UnknownMapsAndBadDatesAreInvalidParamsNamingTheMap) {
  EXPECT_EQ(tool_answer_text(map("nope")),
            "error -32602: no map `nope` (Notes/brimlo/maps/nope/map.md), or `as_of` is not YYYY-MM-DD");
  // The map exists here, so only the form of the date can cause the refusal.
  EXPECT_EQ(tool_answer_text(map("acme", "10/03/2025")),
            "error -32602: no map `acme` (Notes/brimlo/maps/acme/map.md), or `as_of` is not YYYY-MM-DD");
  // Both dates are well formed, but the range starts on 1 April and ends on 10 March, so it runs
  // backwards.
  EXPECT_EQ(tool_answer_text(map("acme", "2025-03-10", "2025-04-01")),
            "error -32602: no map `acme`, or `graph_from`/`as_of` is not a YYYY-MM-DD range");
  EXPECT_EQ(tool_answer_text(map("nope", "2025-03-10", "2025-01-01")),
            "error -32602: no map `nope`, or `graph_from`/`as_of` is not a YYYY-MM-DD range");
}

TEST_F(MapToolsTest, GraphModeKeepsTheRecordOrder) {
  const auto outcome = map("acme", "2025-03-10", "2025-01-01");
  ASSERT_TRUE(std::holds_alternative<CallToolResult>(outcome)) << tool_answer_text(outcome);
  // The raw text is kept because the order of keys can only be checked there; json::parse sorts
  // them.
  const std::string text = std::get<CallToolResult>(outcome).content.at(0).at("text").get<std::string>();
  const json graph = json::parse(text);
  EXPECT_EQ(graph["map"], "acme");
  EXPECT_EQ(graph["from"], "2025-01-01");
  EXPECT_EQ(graph["to"], "2025-03-10");
  std::size_t at = 0;
  for (const char* key : {"\"map\"", "\"from\"", "\"to\"", "\"nodes\"", "\"edges\"", "\"signups_per_week\"",
                          "\"places_collapsed\"", "\"network_lede\"", "\"lifelines_lede\"", "\"problems\""}) {
    // A line feed, exactly two spaces and the quote match top-level keys only, since nested keys
    // are indented further. The first match is at offset 1, right after the opening brace, which
    // is why starting at 0 satisfies the greater-than check.
    const std::size_t found = text.find(std::string("\n  ") + key);
    ASSERT_NE(found, std::string::npos) << key;
    EXPECT_GT(found, at) << key;
    at = found;
  }
}

TEST_F(MapToolsTest, CreateMapIsRefusedInThisEditionAndWritesNothing) {
  const auto before = files_below(vault_);
  // A good name, an empty one, a blank one and a path all get the same refusal, so the edition is
  // what decides and not the name.
  for (const std::string name : {"Driftwood", "", "  ", "../x"}) {
    CreateMapParams p;
    p.name = name;
    p.slug = "driftwood";
    EXPECT_EQ(tool_answer_text(create_map_tool(server_, p)),
              "error -32602: Quobel does not keep maps: create_map is for a map brand's vault")
        << name;
  }
  // Compares the paths of files and folders, not their contents.
  EXPECT_EQ(files_below(vault_), before);
}

// The steps build on each other: beta has to be archived first so that acme becomes the only live
// map, and the later list and restore need beta in the archive.
TEST_F(MapToolsTest, ArchiveMapListsArchivesAndRefusesTheLastMap) {
  EXPECT_EQ(tool_answer_text(archive("  ")), "ok: {\n  \"archived\": []\n}");
  // The spaces around the slug are trimmed before the folder is looked up.
  const json moved = answer_json(archive(" beta "));
  EXPECT_EQ(moved,
            json::parse(R"({"folder": "Notes/brimlo/archived-maps/beta", "name": "beta", "slug": "beta"})"));
  EXPECT_EQ(
      tool_answer_text(archive("acme")),
      "error -32602: `acme` is the only map: add the next product before you stop tracking this one, or Home "
      "has nothing to draw");
  // Only beta is listed, which also shows that the refused call left acme where it was.
  EXPECT_EQ(answer_json(archive(std::nullopt)),
            json::parse(R"({"archived": [{"name": "beta", "slug": "beta"}]})"));
  // acme is live and was never archived, so there is nothing to restore.
  EXPECT_EQ(tool_answer_text(archive("acme", true)),
            "error -32602: there is no archived map `acme` (Notes/brimlo/archived-maps/acme/map.md)");
  // "maps/.." is a folder that exists, yet it is refused because it is not a map.
  EXPECT_EQ(tool_answer_text(archive("..")),
            "error -32602: there is no map `..` (Notes/brimlo/maps/../map.md)");
  // Restoring brings the folder back to the path it had before it was archived.
  EXPECT_EQ(answer_json(archive("beta", true))["folder"], "Notes/brimlo/maps/beta");
}

TEST_F(MapToolsTest, ReviewSendCheckAnswersReadyOrWhyAndRefusesWhatItCannotRead) {
  const std::string path = "Notes/brimlo/maps/acme/drafts/hello.md";
  write_file(vault_ / path, "---\nrecord: draft\nparty: ana-lima\n---\nHello Ana.\n");
  NafReviewParams p;
  p.path = path;
  p.send_check = true;
  // A draft that has not been reviewed is a normal answer with the reason in "why"; errors are
  // kept for paths the check cannot take.
  EXPECT_EQ(tool_answer_text(naf_review_tool(server_, p)),
            "ok: {\n  \"ready\": false,\n  \"why\": \"not reviewed\"\n}");
  p.path = "Notes/brimlo/maps/acme/drafts/missing.md";
  const std::string missing = tool_answer_text(naf_review_tool(server_, p));
  // Only the start is compared, because the message goes on with the reason the file could not be
  // read.
  EXPECT_TRUE(missing.starts_with("error -32602: cannot read Notes/brimlo/maps/acme/drafts/missing.md: "))
      << missing;
  // This path lies outside the maps folder, and the refusal names it.
  p.path = "Notes/elsewhere/x.md";
  EXPECT_TRUE(
      tool_answer_text(naf_review_tool(server_, p)).starts_with("error -32602: `Notes/elsewhere/x.md`"));
}

TEST_F(MapToolsTest, NoVaultFolderEndsEveryToolWithTheConfigurationError) {
  ASSERT_TRUE(services::update_app_config([](models::AppConfig& c) { c.tavrin_path.clear(); }));
  // The cache has to be dropped after the change, or the tools could go on using the vault path
  // read earlier.
  services::invalidate_app_config_cache();
  // -32603 is the JSON-RPC code for an internal error: the setup is at fault, not the parameters,
  // whose refusals carry -32602.
  const std::string error = "error -32603: No data folder configured (tavrin_path is empty)";
  EXPECT_EQ(tool_answer_text(map("acme")), error);
  EXPECT_EQ(tool_answer_text(archive(std::nullopt)), error);
  // The parameters are all unset, and the answer is still the configuration error, so the vault is
  // looked up before the mode is chosen.
  EXPECT_EQ(tool_answer_text(create_studio_tool(server_, {})), error);
}

// Studios ------------------------------------------------------------------------------------

class StudioToolsTest : public MapToolsTest {
 protected:
  ToolOutcome make(std::optional<std::string> name, std::optional<std::string> purpose,
                   std::optional<std::string> makes = std::nullopt,
                   std::optional<std::string> title = std::nullopt) {
    CreateStudioParams p;
    p.name = std::move(name);
    p.purpose = std::move(purpose);
    p.makes = std::move(makes);
    p.title = std::move(title);
    return create_studio_tool(server_, p);
  }
  // Runs studio_brief with a trigger that records its parameters and answers trigger_answer_, so
  // no session is started. A test sets trigger_answer_ before the call to play a failing start.
  ToolOutcome brief(std::string studio, std::string title, std::optional<std::string> map = std::nullopt) {
    StudioBriefParams p;
    p.studio = std::move(studio);
    p.title = std::move(title);
    p.brief = "Three posts on the launch.";
    p.map = std::move(map);
    const DreamerTrigger trigger =
        [this](const McpToolServer&, TriggerDreamerParams params) -> boost::asio::awaitable<ToolOutcome> {
      triggered_.push_back(params);
      co_return trigger_answer_;
    };
    // block_on waits for the coroutine to finish, so the local trigger, which is passed by
    // reference, outlives its use.
    return utils::block_on(rt_, studio_brief(server_, std::move(p), trigger));
  }
  std::string today() const { return services::now_local_minute_stamp().substr(0, 10); }

  utils::Runtime rt_{1};
  std::vector<TriggerDreamerParams> triggered_;
  ToolOutcome trigger_answer_ = text_result("Started the studio round.");
};

TEST_F(StudioToolsTest, CreateStudioChecksItsFieldsInOrder) {
  // A blank name asks for the list of studios, so the missing purpose is not reported.
  EXPECT_EQ(tool_answer_text(make("  ", std::nullopt)), "ok: {\n  \"studios\": []\n}");
  // The first row has a bad name, no purpose and a bad makes, and the answer is about makes, so
  // that is checked before the other two. In the second row " VIDEO " comes back as "video": it is
  // trimmed and put in lower case before it is judged. A purpose of only white space counts as
  // empty.
  struct Case {
    std::optional<std::string> name, purpose, makes;
    std::string answer;
  } cases[] = {
      {"Content", std::nullopt, "video", "error -32602: `makes: video` is not `words` or `software`"},
      {"content", "x", " VIDEO ", "error -32602: `makes: video` is not `words` or `software`"},
      {"Content", "Makes the words.", std::nullopt,
       "error -32602: `Content` is not a studio name: lowercase letters, digits and dashes, such as "
       "`content` or "
       "`analytics`"},
      {"content", std::nullopt, std::nullopt,
       "error -32602: purpose is empty: say what the studio is for, in one or two sentences"},
      {"content", " \n\t ", "words",
       "error -32602: purpose is empty: say what the studio is for, in one or two sentences"},
  };
  for (const auto& c : cases) EXPECT_EQ(tool_answer_text(make(c.name, c.purpose, c.makes)), c.answer);
  // None of the refusals may leave even the parent folder behind.
  EXPECT_FALSE(fs::exists(vault_ / "Notes/brimlo/studios"));
}

TEST_F(StudioToolsTest, CreateStudioWritesItsFilesAndAnswersItsSummary) {
  // Each field needs tidying: the name is trimmed, the line break in the purpose becomes a single
  // space, and "Software" is stored in lower case.
  const json made = answer_json(make(" product ", "Builds the\n app.", "Software"));
  EXPECT_EQ(made["next"],
            "Brief it with `tool studio_brief studio=product`; its session starts with the brief.");
  // No title was given, so it is made from the name: "product" becomes "Product studio".
  EXPECT_EQ(made["studio"], json::parse(R"({"blocked": 0, "done": 0, "folder": "Notes/brimlo/studios/product",
      "name": "product", "open": 0, "purpose": "Builds the app.", "queue": [], "title": "Product studio",
      "working": 0})"));
  const fs::path root = vault_ / "Notes/brimlo/studios/product";
  const std::string charter = read_file(root / "CHARTER.md");
  EXPECT_TRUE(charter.starts_with("---\nrecord: studio\nname: product\nmakes: software\nstarted: " + today() +
                                  "\n---\n# Product studio\n\nBuilds the app.\n\n## What it owns\n"))
      << charter;
  EXPECT_TRUE(read_file(root / "lessons.md").starts_with("# Product studio: lessons\n"));
  EXPECT_TRUE(fs::is_directory(root / "queue"));
  EXPECT_TRUE(fs::is_directory(vault_ / "Media/studios/product"));
  // A second call with the same name is refused and does not overwrite the charter.
  EXPECT_EQ(tool_answer_text(make("product", "Again.")),
            "error -32602: A studio `product` already exists (Notes/brimlo/studios/product/CHARTER.md).");
  // A given title is trimmed and used whole, without "studio" added to it.
  EXPECT_EQ(answer_json(make("content", "Words.", std::nullopt, "  The words  "))["studio"]["title"],
            "The words");
  const json listed = answer_json(make(std::nullopt, std::nullopt));
  ASSERT_EQ(listed["studios"].size(), 2u);
  // content was made after product but is listed first, so the list goes by name and not by
  // creation.
  EXPECT_EQ(listed["studios"][0]["name"], "content");
}

TEST_F(StudioToolsTest, BriefsAreRefusedBeforeAnythingIsWritten) {
  // The capital letter is refused as a bad name before any studio is looked up.
  EXPECT_EQ(tool_answer_text(brief("Content", "Launch")), "error -32602: `Content` is not a studio name");
  EXPECT_EQ(tool_answer_text(brief("content", "Launch")),
            "error -32602: There is no studio `content`, and this vault has none yet. Ask the person whether "
            "to make "
            "one (`create_studio`).");
  // With studios in the vault the refusal names them, where the empty vault above got the advice
  // to make one.
  ASSERT_TRUE(std::holds_alternative<CallToolResult>(make("analytics", "Counts.")));
  ASSERT_TRUE(std::holds_alternative<CallToolResult>(make("product", "Builds.")));
  EXPECT_EQ(tool_answer_text(brief("content", "Launch")),
            "error -32602: There is no studio `content`. This vault's studios: analytics, product.");
  EXPECT_EQ(tool_answer_text(brief("product", " \n ")),
            "error -32602: A brief needs a `title` and its `brief` (the bet and next step, the reader, the "
            "message, "
            "the proof, what to make)");
  // "../studios" and "." both lead from the maps folder to folders that exist, so testing for a
  // folder would let them through; it is the missing map.md that refuses them.
  for (const std::string bad : {"nope", "../studios", "."})
    EXPECT_EQ(tool_answer_text(brief("product", "Launch", bad)),
              "error -32602: There is no map `" + bad + "` (Notes/brimlo/maps/" + bad + "/map.md).");
  // Neither a file nor a started session may remain after the refusals.
  EXPECT_TRUE(fs::is_empty(vault_ / "Notes/brimlo/studios/product/queue"));
  EXPECT_TRUE(triggered_.empty());
}

TEST_F(StudioToolsTest, BriefsAreNumberedAndStartTheStudiosSession) {
  ASSERT_TRUE(std::holds_alternative<CallToolResult>(make("content", "Words.")));
  const std::string queue = "Notes/brimlo/studios/content/queue/";
  const std::string first = queue + today() + "-launch-post.md";
  // The title becomes the slug "launch-post" in the file name, and " acme " is trimmed before it
  // is written as the brief's map.
  EXPECT_EQ(tool_answer_text(brief("content", "Launch post", " acme ")),
            "ok: Brief written: " + first + ". Started the studio round.");
  ASSERT_EQ(triggered_.size(), 1u);
  EXPECT_EQ(triggered_[0].cadence, "studio");
  // The round tool's map parameter carries the studio's name here; the brief's own map, acme, is
  // found only in the file.
  EXPECT_EQ(triggered_[0].map, "content");
  EXPECT_FALSE(triggered_[0].period);
  EXPECT_EQ(triggered_[0].note,
            "A new brief is in your queue: `" + first + "`. Work it as your charter says.");
  EXPECT_THAT(read_file(vault_ / first),
              HasSubstr("map: acme\nfrom: the acme growth round or a session for it\n"));

  // Two spaces in the title give the same slug as one, so the second brief of the day takes the
  // suffix -2 and the first is left as it was.
  const std::string second = queue + today() + "-launch-post-2.md";
  EXPECT_EQ(tool_answer_text(brief("content", "Launch  post", "  ")),
            "ok: Brief written: " + second + ". Started the studio round.");
  const std::string text = read_file(vault_ / second);
  // A blank map counts as none: the map line is left out and the origin becomes plain "a session".
  EXPECT_THAT(text, Not(HasSubstr("map:")));
  EXPECT_THAT(text, HasSubstr("from: a session\n"));

  // A failed start leaves the brief queued and says so.
  trigger_answer_ = error_result("no agent");
  // The title has no letter or digit to make a slug from, so the file name falls back to "brief".
  const std::string third = queue + today() + "-brief.md";
  EXPECT_EQ(
      tool_answer_text(brief("content", "?!…")),
      "refused: The brief is written (" + third + "), but the studio's session did not start: no agent");
  EXPECT_THAT(read_file(vault_ / third), HasSubstr("status: open\n"));
  // The round tool's protocol error is the answer as it stands.
  trigger_answer_ = ProtocolError{kInvalidParams, "bad cadence", std::nullopt};
  EXPECT_EQ(tool_answer_text(brief("content", "Launch post")), "error -32602: bad cadence");
  // The brief is written before the trigger runs, so the file is there although the answer is an
  // error that does not mention it.
  EXPECT_TRUE(fs::exists(vault_ / (queue + today() + "-launch-post-3.md")));
}

// Without a trigger of its own the brief runs whatever the table holds for the round tool.
TEST_F(StudioToolsTest, TheBriefReachesTheRoundToolOfTheTable) {
  ASSERT_TRUE(std::holds_alternative<CallToolResult>(make("content", "Words.")));
  StudioBriefParams p;
  p.studio = "content";
  p.title = "Launch";
  p.brief = "Write it.";
  // The server's table has no trigger_dreamer yet, so the start fails, but the brief has already
  // been queued.
  EXPECT_EQ(tool_answer_text(utils::block_on(rt_, studio_brief(server_, p))), "error -32602: tool not found");
  std::vector<std::optional<nlohmann::json>> arguments;
  ToolRoute route = [&arguments](ToolCall call) -> boost::asio::awaitable<ToolOutcome> {
    arguments.push_back(call.arguments);
    co_return text_result("Session started.");
  };
  server_.tools.insert_or_assign("trigger_dreamer", ToolRouteEntry{Tool{"trigger_dreamer", "d", {}}, route});
  // The failed call above took "launch", so the same parameters now give the suffix -2.
  const std::string file = "Notes/brimlo/studios/content/queue/" + today() + "-launch-2.md";
  EXPECT_EQ(tool_answer_text(utils::block_on(rt_, studio_brief(server_, p))),
            "ok: Brief written: " + file + ". Session started.");
  ASSERT_EQ(arguments.size(), 1u);
  // The unset period is left out of the arguments altogether and not sent as null.
  EXPECT_EQ(*arguments[0],
            (json{{"cadence", "studio"},
                  {"map", "content"},
                  {"note", "A new brief is in your queue: `" + file + "`. Work it as your charter says."}}));
}

}  // namespace
}  // namespace tavrin::mcp
