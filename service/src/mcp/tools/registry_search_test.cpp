// The index searches and statistics over a scratch index: which rows each search finds, what
// reaches SQL unescaped, the caption search's refusals and snippets, the statistics sections
// with and without their table, and the refresh note ahead of the rows.
#include "mcp/tools/registry_search.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mcp/tool_results.h"
#include "services/registry_index/test_support.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

using ::testing::HasSubstr;

namespace tavrin::mcp {
namespace {

// The rows in SetUp are brace-initialised by position, so the field order here must match theirs.
// A new field belongs at the end, otherwise the later values of every row shift by one.
struct SearchRow {
  std::string file_path;
  std::string item_type = "photo";
  std::string people;
  std::string locality;
  std::string location_name;
  std::string caption;
  std::string transcription;
  std::string ocr_text;
  std::int64_t captured_at = 0;
};

// The index of the service's own schema, with the rows the searches read in both tables.
class SearchIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<SearchRow> rows = {
        {"photos/anna-beach.md", "photo", "Anna, Bo", "Stockholm", "Home", "a sunset on the beach", "", "",
         100},
        {"photos/o'brien.md", "photo", "Anna,Bo,,Anna", "Paris", "", "a cafe table", "", "EXIT 100%", 200},
        {"photos/receipt.md", "photo", "", "", "Office", "a paper receipt", "", "TOTAL 12_50 sunset", 300},
        {"memos/monday.md", "voice_memo", "", "", "", "", "we talked about the sunset and o'brien", "", 400},
        {"memos/empty.md", "voice_memo", "", "", "", "", "", "", 500},
    };
    // One lock covers the whole loop because `last_insert_rowid()` belongs to a connection: the
    // second insert finds the row just written only when both statements run on the same one.
    auto lock = index_.lock();
    for (const auto& r : rows) {
      auto st = lock.db().prepare(
          "INSERT INTO registry_items (file_path, item_type, people, locality, location_name, caption, "
          "transcription, ocr_text, captured_at, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
          "'done')");
      ASSERT_TRUE(st);
      // The place in this array is the parameter number less one: file_path is ?1 and ocr_text is
      // ?8. The time is an integer, so it is bound apart as ?9.
      const std::string* texts[] = {&r.file_path,     &r.item_type, &r.people,        &r.locality,
                                    &r.location_name, &r.caption,   &r.transcription, &r.ocr_text};
      for (int i = 0; i < 8; ++i) ASSERT_TRUE(st->bind_text(i + 1, *texts[i]));
      ASSERT_TRUE(st->bind_int64(9, r.captured_at));
      ASSERT_TRUE(st->run());
      // Copies the text columns under the rowid of the item, so a rowid means the same item in
      // both tables. This must come straight after `run()`, before another insert moves
      // `last_insert_rowid()`.
      ASSERT_TRUE(lock.db().exec(
          "INSERT INTO registry_fts (rowid, file_path, caption, transcription, ocr_text) SELECT rowid, "
          "file_path, caption, transcription, ocr_text FROM registry_items WHERE rowid = "
          "last_insert_rowid()"));
    }
    // Only the path is set here. The host keeps its defaults, so a test that needs a host callback
    // has to install it.
    server_.index_path = db_path_;
  }

  // Changes the index in the middle of a test. The lock ends with the call, and a failed ASSERT
  // leaves only this helper, so the calling test carries on.
  void sql(const std::string& statement) {
    auto lock = index_.lock();
    ASSERT_TRUE(lock.db().exec(statement));
  }

  // `item` picks the content block: 0 for a plain row tool, 1 when a refresh note comes first. A
  // ProtocolError makes `std::get` throw, and an error text then fails to parse as JSON, so
  // neither can pass for an empty list.
  static nlohmann::json rows_of(const ToolOutcome& outcome, std::size_t item = 0) {
    const auto& result = std::get<CallToolResult>(outcome);
    EXPECT_FALSE(result.is_error.value_or(false)) << result.content.dump();
    return nlohmann::json::parse(result.content.at(item).at("text").get<std::string>());
  }

  // Keeps the order of the rows, so comparing the result with a list also checks the sorting.
  static std::vector<std::string> paths_of(const ToolOutcome& outcome, std::size_t item = 0) {
    std::vector<std::string> paths;
    for (const auto& row : rows_of(outcome, item)) paths.push_back(row.at("file_path"));
    return paths;
  }

  // Leaves `is_error` unchecked, since it also reads refusals and failed statements.
  static std::string text_of(const ToolOutcome& outcome) {
    return std::get<CallToolResult>(outcome).content.at(0).at("text");
  }

  // Declaration order matters: the path is built from `dir_` and the index is opened from both.
  // Destruction runs the other way, so `index_` is gone before `dir_`.
  services::testing::ScratchDir dir_;
  std::filesystem::path db_path_ = dir_ / "cache/registry_index.sqlite";
  services::RegistryIndex index_ = services::testing::open_test_index(dir_.path(), db_path_);
  McpToolServer server_;
};

TEST_F(SearchIndexTest, RowSearchesFindWhatTheirColumnsHold) {
  using Paths = std::vector<std::string>;
  // All the calls run while this array is built, before the first check. In "12_5" the `_` matches
  // any one character, so "12_50" is found; in "100%" the `%` also matches nothing, so the end of
  // "EXIT 100%" fits. "bo" is in both rows with people, and limit 1 keeps the newer, 200 over 100.
  const std::pair<ToolOutcome, Paths> cases[] = {
      // A quote in the value is a quote in the text, not the end of the literal.
      {get_asset_tool(server_, {"o'brien"}), {"memos/monday.md", "photos/o'brien.md"}},
      // Part of a name, in another letter case; newest first.
      {search_by_person_tool(server_, {"ANN", std::nullopt}), {"photos/o'brien.md", "photos/anna-beach.md"}},
      {search_by_location_tool(server_, {"home", std::nullopt}), {"photos/anna-beach.md"}},
      {search_by_location_tool(server_, {"pari", std::nullopt}), {"photos/o'brien.md"}},
      {search_ocr_tool(server_, {"total", std::nullopt}), {"photos/receipt.md"}},
      // `%` and `_` keep their LIKE meaning.
      {search_ocr_tool(server_, {"12_5", std::nullopt}), {"photos/receipt.md"}},
      {search_ocr_tool(server_, {"100%", std::nullopt}), {"photos/o'brien.md"}},
      // More matches than the limit: exactly the limit, and no note about the rest.
      {search_by_person_tool(server_, {"bo", 1u}), {"photos/o'brien.md"}},
  };
  // The index is printed with a failure to tell which case broke. A size of 1 shows that no extra
  // block was added, even where the limit cut rows off.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& [outcome, expected] = cases[i];
    EXPECT_EQ(std::get<CallToolResult>(outcome).content.size(), 1u) << i;
    auto found = paths_of(outcome);
    if (i == 0) std::sort(found.begin(), found.end());  // get_asset names no order
    EXPECT_EQ(found, expected) << i;
  }
}

TEST_F(SearchIndexTest, PeopleStatsSplitTrimAndCountEveryName) {
  // "Anna, Bo" and "Anna,Bo,,Anna": Anna three times (twice on one item), Bo twice, no empty name.
  EXPECT_EQ(rows_of(get_people_stats_tool(server_)),
            nlohmann::json::parse(R"([{"name":"Anna","photo_count":3},{"name":"Bo","photo_count":2}])"));
}

TEST_F(SearchIndexTest, CaptionSearchScopesRefusesAndMarksMatches) {
  // Across the three columns the word is in a caption, a transcription and an OCR text.
  EXPECT_EQ(paths_of(search_captions_tool(server_, {"sunset", std::nullopt, std::nullopt})).size(), 3u);
  // Query and column are both trimmed before use. The receipt has "sunset" only in its OCR text
  // and the memo only in its transcription, so the column scope leaves one row of the three.
  auto captions = search_captions_tool(server_, {"  sunset ", " caption ", std::nullopt});
  ASSERT_EQ(paths_of(captions), std::vector<std::string>{"photos/anna-beach.md"});
  const auto row = rows_of(captions)[0];
  EXPECT_EQ(row["caption_snippet"], "a \u00absunset\u00bb on the beach");
  EXPECT_EQ(row["item_type"], "photo");
  EXPECT_TRUE(row["rank"].is_number());
  // FTS5 syntax passes through, a quote included.
  EXPECT_EQ(paths_of(search_captions_tool(server_, {"\"o'brien\"", "transcription", std::nullopt})),
            std::vector<std::string>{"memos/monday.md"});

  // Column names are matched by exact case, and the message quotes the trimmed name. Tabs and
  // newlines count as blank in a query.
  const std::pair<SearchCaptionsParams, std::string> refusals[] = {
      {{"sunset", "Caption", std::nullopt},
       "Unknown column 'Caption'. Use one of: caption, transcription, ocr_text."},
      {{"sunset", " people ", std::nullopt},
       "Unknown column 'people'. Use one of: caption, transcription, ocr_text."},
      {{" \t\n", std::nullopt, std::nullopt}, "search_captions called with empty `query`."},
  };
  for (const auto& [params, text] : refusals) {
    auto outcome = search_captions_tool(server_, params);
    EXPECT_EQ(std::get<CallToolResult>(outcome).is_error, true);
    EXPECT_EQ(text_of(outcome), text);
  }
  // The query is not checked for syntax beforehand; the engine's own message reaches the caller as
  // an error result.
  auto bad_syntax = search_captions_tool(server_, {"AND (", std::nullopt, std::nullopt});
  EXPECT_EQ(std::get<CallToolResult>(bad_syntax).is_error, true);
  EXPECT_THAT(text_of(bad_syntax), HasSubstr("fts5: syntax error")) << text_of(bad_syntax);

  // A blank query is refused before the index is looked for.
  McpToolServer no_index;
  no_index.index_path = dir_ / "missing.sqlite";
  EXPECT_EQ(text_of(search_captions_tool(no_index, {"", std::nullopt, std::nullopt})),
            "search_captions called with empty `query`.");
}

TEST_F(SearchIndexTest, StatsSectionsSayErrorInPlaceAndStayResults) {
  // This section does not depend on the registry table, so the same text must close the answer
  // before and after the table is dropped.
  const std::string photos =
      "## Photos\n{\"photos_access\":\"unsupported\",\"reading\":false,\"rule\":\"This computer has no photo "
      "library to read. Do not ask a `kind: photos` card; say photo reading needs the desktop app.\"}";
  auto stats = text_of(get_stats_tool(server_));
  EXPECT_TRUE(stats.starts_with("## Counts by Type\n[")) << stats;
  EXPECT_THAT(stats, HasSubstr("\n\n## Status by Type\n["));
  EXPECT_THAT(stats, HasSubstr("\n\n## By Account\n["));
  // 3 is the number of photo rows among the five inserted.
  EXPECT_THAT(stats, HasSubstr("\n\n## Knowledge Graph Coverage\n[\n  {\n    \"total\": 3,")) << stats;
  EXPECT_TRUE(stats.ends_with("\n\n" + photos));
  const std::string places = text_of(get_location_stats_tool(server_));
  // Home and Office occur once each, so the check leaves open which name comes first.
  EXPECT_TRUE(places.starts_with("## Semantic Locations\n[\n  {\n    \"name\": \"")) << places;
  EXPECT_THAT(places, HasSubstr("\n\n## Cities/Localities\n[\n  {\n    \"country\": null,")) << places;

  sql("DROP TABLE registry_items");
  auto broken = get_stats_tool(server_);
  // `is_error` is optional, and an unset one does not equal false: the tool has to set it
  // explicitly.
  EXPECT_EQ(std::get<CallToolResult>(broken).is_error, false);
  const std::string text = text_of(broken);
  std::size_t errors = 0;
  // Counts only errors at the start of a line, stepping one past each hit. Four sections fail and
  // the photo section still answers.
  for (auto at = text.find("\nError: "); at != std::string::npos; at = text.find("\nError: ", at + 1))
    ++errors;
  EXPECT_EQ(errors, 4u) << text;
  EXPECT_TRUE(text.starts_with("## Counts by Type\nError: SQL error: ")) << text;
  EXPECT_TRUE(text.ends_with("\n\n" + photos));
  auto locations = get_location_stats_tool(server_);
  EXPECT_EQ(std::get<CallToolResult>(locations).is_error, false);
  EXPECT_TRUE(text_of(locations).starts_with("## Semantic Locations\nError: "));
  EXPECT_THAT(text_of(locations), HasSubstr("\n\n## Cities/Localities\nError: "));
  // A row tool whose statement fails answers the message as an error result.
  auto failed = get_asset_tool(server_, {"x"});
  EXPECT_EQ(std::get<CallToolResult>(failed).is_error, true);
  EXPECT_TRUE(text_of(failed).starts_with("SQL error: "));
}

TEST_F(SearchIndexTest, MissingIndexIsAProtocolError) {
  McpToolServer no_index;
  no_index.index_path = dir_ / "nowhere/registry_index.sqlite";
  // Together with the caption test this pins the order of checks: a blank query is refused first,
  // then the index is looked for, and only then is the column name judged, so "bogus" goes
  // unmentioned here.
  const ToolOutcome outcomes[] = {get_asset_tool(no_index, {"x"}), get_stats_tool(no_index),
                                  get_location_stats_tool(no_index),
                                  search_captions_tool(no_index, {"x", "bogus", std::nullopt})};
  for (const auto& outcome : outcomes) {
    ASSERT_TRUE(std::holds_alternative<ProtocolError>(outcome));
    const auto& error = std::get<ProtocolError>(outcome);
    EXPECT_EQ(error.code, kInternalError);
    EXPECT_THAT(error.message, HasSubstr(no_index.index_path.string()));
    EXPECT_TRUE(error.message.ends_with("Run the app first to build the index.")) << error.message;
  }
}

TEST(LibraryRefreshNote, EachOutcomeInWords) {
  // The first text, why the app could not start, overrides everything else. Otherwise the parts
  // are joined with "; ": the first flag adds that the app was opened, the second that recordings
  // were checked. The second text appears only while that second flag is false, so "the scan had
  // not finished" is dropped in the fourth case.
  const std::pair<VoiceMemosRefresh, std::optional<std::string>> cases[] = {
      {{}, std::nullopt},
      {{"no app here", "ignored", true, true},
       "Note: Quobel is not running for this vault and could not be started (no app here), so recent "
       "recordings may be missing. Open Quobel and ask again."},
      {{std::nullopt, std::nullopt, true, false},
       "Note: Quobel was not running; I opened it in the background."},
      {{std::nullopt, "the scan had not finished", true, true},
       "Note: Quobel was not running; I opened it in the background; checked Apple Voice Memos for new "
       "recordings just now (new ones are queued for transcription)."},
      {{std::nullopt, "a Voice Memos scan was started but had not finished after 30 s", false, false},
       "Note: a Voice Memos scan was started but had not finished after 30 s."},
  };
  for (const auto& [refresh, note] : cases) EXPECT_EQ(library_refresh_note(refresh, "Quobel"), note);
}

TEST_F(SearchIndexTest, RefreshingToolsPutTheNoteFirstAndDropItOnFailure) {
  int asked = 0;
  // A coroutine lambda keeps its captures in the closure, not in the coroutine frame. Storing it
  // in the host keeps the reference to `asked` reachable while the tool awaits it.
  server_.host.refresh_voice_memos = [&asked]() -> boost::asio::awaitable<VoiceMemosRefresh> {
    ++asked;
    co_return VoiceMemosRefresh{
        std::nullopt, "the Voice Memos rescan answered HTTP 500 Internal Server Error", false, false};
  };
  utils::Runtime rt{1};
  // The letter case of the query does not matter, and the photos with "sunset" in a caption or OCR
  // text stay out.
  auto memos = utils::block_on(rt, search_transcriptions_tool(server_, {"SUNSET", std::nullopt}));
  const auto& content = std::get<CallToolResult>(memos).content;
  ASSERT_EQ(content.size(), 2u);
  EXPECT_EQ(content[0]["text"], "Note: the Voice Memos rescan answered HTTP 500 Internal Server Error.");
  EXPECT_EQ(paths_of(memos, 1), std::vector<std::string>{"memos/monday.md"});
  EXPECT_EQ(rows_of(memos, 1)[0]["transcription_preview"], "we talked about the sunset and o'brien");

  // Nothing was modified after now.
  auto recent = utils::block_on(rt, list_recent_items_tool(server_, {0u, std::nullopt}));
  // No match still gives an empty array as the second block, after the note.
  EXPECT_EQ(rows_of(recent, 1), nlohmann::json::array());

  // SetUp marks every item 'done', so this is the one row with audio waiting.
  sql("UPDATE registry_items SET audio_status = 'pending' WHERE file_path = 'memos/empty.md'");
  auto pending = utils::block_on(rt, get_pending_items_tool(server_));
  EXPECT_EQ(paths_of(pending, 1), std::vector<std::string>{"memos/empty.md"});
  // One refresh for each of the three calls so far; nothing is reused between them.
  EXPECT_EQ(asked, 3);

  sql("DROP TABLE registry_fts");
  sql("DROP TABLE registry_items");
  auto failed = utils::block_on(rt, get_pending_items_tool(server_));
  // The refresh has a note to give here too, but the failed statement's message stands alone as
  // the first block.
  ASSERT_EQ(std::get<CallToolResult>(failed).content.size(), 1u);
  EXPECT_EQ(std::get<CallToolResult>(failed).is_error, true);
  EXPECT_TRUE(text_of(failed).starts_with("SQL error: "));
}

}  // namespace
}  // namespace tavrin::mcp
