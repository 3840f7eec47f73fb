#include "mcp/tools/query_assets.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mcp/answer_bound.h"
#include "mcp/tool_support/registry_query.h"
#include "services/registry_index/store/registry_open.h"
#include "testing/temp_dir.h"

namespace tavrin::mcp {
namespace {

namespace fs = std::filesystem;

TEST(QueryAssetsGuardTest, KeywordsAndTheStartTest) {
  struct Case {
    const char* query;
    std::optional<std::string> refusal;
  };
  const std::string only_select = "Only SELECT queries are allowed. Found: ";
  for (const Case& c : {
           Case{"select * from registry_items where caption = 'a delete here'", only_select + "DELETE"},
           Case{"INSERT INTO x SELECT 1", only_select + "INSERT"},
           Case{"SELECT 1;\tdrop table x", only_select + "DROP"},
           // The first keyword of the list decides.
           Case{"select 'update ' || ' insert '", only_select + "INSERT"},
           Case{"SELECT createdate FROM t", std::nullopt},
           Case{"SELECT x FROM t WHERE y = 'DELETE'", std::nullopt},
           Case{"DELETE\nFROM registry_items", "Query must start with SELECT or WITH"},
           Case{"   select 1", std::nullopt},
           Case{"SELECTED", std::nullopt},
           Case{"with a as (select 1) select * from a", std::nullopt},
           Case{"", "Query must start with SELECT or WITH"},
           Case{"PRAGMA table_info(registry_items)", "Query must start with SELECT or WITH"},
       }) {
    EXPECT_EQ(refuse_query_statement(c.query), c.refusal) << c.query;
  }
}

TEST(QueryAssetsGuardTest, StructuredFiltersInTheirOrderWithQuotesDoubled) {
  QueryAssetsParams none;
  none.person = "";  // an empty text is no filter
  none.latitude = 1;
  none.longitude = 2;
  EXPECT_EQ(structured_query_statement(none), std::nullopt);

  QueryAssetsParams p;
  p.device_model = "12 Pro";
  p.person = "O'Brien";
  p.has_location = false;
  p.date_to = "2024-01-02";
  EXPECT_EQ(
      structured_query_statement(p),
      "SELECT file_path, item_type, datetime(captured_at, 'unixepoch') as captured_date, status, caption, "
      "people, locality, location_name, device_make, device_model, latitude, longitude, identity_id FROM "
      "registry_items WHERE captured_at <= CAST(strftime('%s', '2024-01-02') AS INTEGER) AND people IS NOT "
      "NULL AND people LIKE '%O''Brien%' COLLATE NOCASE AND (latitude IS NULL OR longitude IS NULL) AND "
      "device_model IS NOT NULL AND device_model LIKE '%12 Pro%' COLLATE NOCASE ORDER BY captured_at DESC");
}

// A registry index with the service's own schema and a few photos around a centre at (50, 8).
class QueryAssetsBodyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services::RegistryOpenOptions options;
    options.identities = [] {
      return Result<std::vector<models::Identity>>(std::vector<models::Identity>{});
    };
    auto index = services::open_registry_database(dir_.path() / "Registry", server_.index_path, options);
    ASSERT_TRUE(index) << index.error().to_string();
    auto lock = index->lock();
    // 0.001 degrees of latitude is about 111 m.
    ASSERT_TRUE(lock.db().exec(
        "INSERT INTO registry_items (file_path, item_type, captured_at, people, latitude, longitude) VALUES "
        "('far.md', 'photo', 100, 'Ann', 50.00108, 8.0),"
        "('near-a.md', 'photo', 300, 'O''Brien', 50.000135, 8.0),"
        "('near-b.md', 'photo', 200, 'Ann', 49.999865, 8.0),"
        "('nowhere.md', 'photo', 400, 'Ann', NULL, NULL),"
        "('away.md', 'voice_memo', 50, NULL, 51.0, 8.0)"));
  }
  nlohmann::json answer(const QueryAssetsParams& params) {
    auto outcome = run_query_assets(server_, params);
    auto* result = std::get_if<CallToolResult>(&outcome);
    if (!result) return {{"protocol_error", std::get<ProtocolError>(outcome).message}};
    return call_tool_result_json(*result);
  }
  static std::vector<std::string> paths(const nlohmann::json& answer) {
    std::vector<std::string> out;
    for (const auto& row : nlohmann::json::parse(answer["content"][0]["text"].get<std::string>()))
      out.push_back(row["file_path"]);
    return out;
  }

  testing::TempDir dir_;
  McpToolServer server_{.index_path = dir_.path() / "cache" / "registry_index.sqlite"};
};

TEST_F(QueryAssetsBodyTest, NearPointRowsComeNearestFirstWithTheirDistance) {
  QueryAssetsParams p;
  p.query = "SELECT file_path, latitude, longitude FROM registry_items ORDER BY captured_at;";
  p.latitude = 50.0;
  p.longitude = 8.0;
  p.radius_meters = 200;
  auto got = answer(p);
  EXPECT_EQ(got["isError"], false);
  ASSERT_EQ(got["content"].size(), 1u);
  // 15, 15 and 120 m: the two at 15 m in the statement's order; no row without coordinates.
  EXPECT_EQ(paths(got), (std::vector<std::string>{"near-b.md", "near-a.md", "far.md"}));
  const auto rows = nlohmann::json::parse(got["content"][0]["text"].get<std::string>());
  EXPECT_EQ(rows[0]["distance_m"], 15.0);
  EXPECT_EQ(rows[2]["distance_m"], 120.1);

  // The structured mode's statement ends in ORDER BY and still takes the near-point filter.
  QueryAssetsParams structured;
  structured.person = "ann";
  structured.latitude = 50.0;
  structured.longitude = 8.0;
  EXPECT_EQ(paths(answer(structured)), (std::vector<std::string>{"near-b.md", "far.md"}));

  // No row is fetched with a cap of 0, and the note says more may match.
  p.limit = 0;
  got = answer(p);
  EXPECT_EQ(got["content"][0]["text"], "[]");
  ASSERT_EQ(got["content"].size(), 2u);
  EXPECT_EQ(got["content"][1]["text"],
            "More rows match: only the first 0 are shown. Pass a larger `limit`, or page with ORDER BY "
            "\u2026 LIMIT n "
            "OFFSET m in `query`.");

  // Coordinates under other names are not coordinates.
  QueryAssetsParams renamed;
  renamed.query = "SELECT file_path, latitude AS LATITUDE, longitude AS LONGITUDE FROM registry_items";
  renamed.latitude = 50.0;
  renamed.longitude = 8.0;
  EXPECT_EQ(answer(renamed)["content"][0]["text"], "[]");
}

// The nearest rows are kept as they come, so the answer is the same as sorting everything:
// nearest first, equal distances in the statement's order, cut at the cap or at the answer's
// size, with the note naming what is shown.
TEST_F(QueryAssetsBodyTest, NearPointKeepsTheNearestWithinTheCapAndTheSize) {
  {
    services::RegistryOpenOptions options;
    options.identities = [] {
      return Result<std::vector<models::Identity>>(std::vector<models::Identity>{});
    };
    auto index = services::open_registry_database(dir_.path() / "Registry", server_.index_path, options);
    ASSERT_TRUE(index);
    auto lock = index->lock();
    // 300 photos on 7 rings around the centre, in an order that mixes the rings; each carries a
    // 100 kB caption, so 300 of them are far past one answer.
    ASSERT_TRUE(lock.db().exec(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
        "INSERT INTO registry_items (file_path, item_type, captured_at, latitude, longitude, caption) "
        "SELECT 'ring-' || i || '.md', 'photo', 1000 + i, 50.0 + ((i * 37) % 7) * 0.0001, 8.0, "
        "replace(hex(zeroblob(50000)), '0', 'c') FROM n"));
  }
  QueryAssetsParams p;
  p.query =
      "SELECT file_path, latitude, longitude FROM registry_items WHERE file_path LIKE 'ring-%' "
      "ORDER BY captured_at";
  p.latitude = 50.0;
  p.longitude = 8.0;
  // What sorting everything gives: ring (i * 37) % 7, then the statement's order.
  std::vector<std::string> sorted;
  for (int ring = 0; ring < 7; ++ring)
    for (int i = 1; i <= 300; ++i)
      if ((i * 37) % 7 == ring) sorted.push_back("ring-" + std::to_string(i) + ".md");
  for (std::uint32_t cap : {1u, 5u, 43u, 44u, 299u, 300u, 1000u}) {
    p.limit = cap;
    auto got = answer(p);
    const std::size_t shown = std::min<std::size_t>(cap, sorted.size());
    EXPECT_EQ(paths(got), std::vector<std::string>(sorted.begin(), sorted.begin() + shown)) << cap;
    // Cut by the cap, or all 300 scanned within ten times the cap: the note names the cap.
    EXPECT_EQ(got["content"].size(), cap >= 300 && cap * 10 > 300 ? 1u : 2u) << cap;
  }

  // The captions make every row 100 kB: the size, not the cap, cuts the answer, at whole rows.
  p.query =
      "SELECT file_path, latitude, longitude, caption FROM registry_items WHERE file_path LIKE "
      "'ring-%' ORDER BY captured_at";
  p.limit = 1000;
  auto got = answer(p);
  const auto rows = paths(got);
  EXPECT_GT(rows.size(), 40u);
  EXPECT_LT(rows.size(), 90u);
  EXPECT_EQ(rows, std::vector<std::string>(sorted.begin(), sorted.begin() + rows.size()));
  ASSERT_EQ(got["content"].size(), 2u);
  EXPECT_EQ(got["content"][1]["text"], more_rows_note(rows.size()));
  EXPECT_LE(got.dump().size(), kToolAnswerBound);
}

TEST_F(QueryAssetsBodyTest, ModesAnswersAndErrors) {
  QueryAssetsParams both;
  both.query = "SELECT file_path FROM registry_items WHERE item_type = 'voice_memo'";
  both.person = "Ann";  // ignored beside a query
  EXPECT_EQ(paths(answer(both)), (std::vector<std::string>{"away.md"}));

  QueryAssetsParams quoted;
  quoted.person = "o'brien";
  EXPECT_EQ(paths(answer(quoted)), (std::vector<std::string>{"near-a.md"}));

  QueryAssetsParams unplaced;
  unplaced.has_location = false;
  EXPECT_EQ(paths(answer(unplaced)), (std::vector<std::string>{"nowhere.md"}));

  QueryAssetsParams capped;
  capped.item_type = "photo";
  capped.limit = 2;
  auto got = answer(capped);
  EXPECT_EQ(paths(got), (std::vector<std::string>{"nowhere.md", "near-a.md"}));
  EXPECT_EQ(got["content"].size(), 2u);

  got = answer(QueryAssetsParams{});
  EXPECT_EQ(got["isError"], true);
  EXPECT_TRUE(
      got["content"][0]["text"].get<std::string>().starts_with("query_assets called with no `query`"));

  QueryAssetsParams bad;
  bad.query = "SELECT missing FROM registry_items";
  EXPECT_EQ(answer(bad)["content"][0]["text"], "SQL error: no such column: missing");

  fs::remove(server_.index_path);
  EXPECT_EQ(answer(both)["protocol_error"], "SQLite index not found at " + server_.index_path.string() +
                                                ". Run the app first to build the index.");
}

}  // namespace
}  // namespace tavrin::mcp
