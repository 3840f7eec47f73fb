/*
 * Checks the company cache in temporary folders: the file name made from an id, the stored shape
 * of a row, the order of the followed list, and the opt-out lookup. Files are read back directly
 * as well as through the functions, so the names and JSON shapes on disk are part of what is
 * checked. The opt-out test writes its notes and rows by hand, so it does not depend on what
 * cache_company_row writes.
 */
#include "services/other_editions/naf_companies/company_cache.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::services {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST(CompanyCacheTest, RowsUnderSafeNames) {
  testing::TempDir cache;
  EXPECT_EQ(company_row_file_name("se:123"), "se_123.json");
  EXPECT_EQ(company_row_file_name("a/b\\c"), "a_b_c.json");
  for (std::string bad :
       {std::string(), std::string("."), std::string(".."), std::string("a\nb"), std::string(201, 'x')})
    EXPECT_FALSE(company_row_file_name(bad)) << bad;

  // Both ids map to se_123.json, so the second row replaces the first and one file is left.
  cache_company_row(cache.path(), json::parse(R"({"id": "se:123", "name": "first"})"));
  cache_company_row(cache.path(), json::parse(R"({"id": "se_123", "name": "second"})"));
  // None of these has a text id that can name a file, so each must be passed over without writing
  // anything.
  for (const char* row : {R"({"id": ""})", R"({"id": 5})", R"({"name": "x"})", R"({"id": ".."})"})
    cache_company_row(cache.path(), json::parse(row));
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(cache.path() / "rows")) files.push_back(e.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"se_123.json"});
  auto stored = json::parse(testing::read_file(cache.path() / "rows/se_123.json"));
  EXPECT_EQ(stored["row"]["name"], "second");
  const auto fetched = stored["fetched_at"].get<std::string>();
  EXPECT_TRUE(fetched.ends_with("+00:00")) << fetched;
  EXPECT_EQ(stored.begin().key(), "fetched_at");
}

TEST(CompanyCacheTest, FollowKeepsFirstOrder) {
  testing::TempDir cache;
  EXPECT_TRUE(read_followed_companies(cache.path()).empty());
  follow_companies(cache.path(), {"b"});
  // "b" is already followed and the second "a" repeats within the call, so a single "a" is added
  // after "b".
  follow_companies(cache.path(), {"a", "b", "a"});
  EXPECT_EQ(testing::read_file(cache.path() / "followed.json"), R"(["b","a"])");
  EXPECT_EQ(read_followed_companies(cache.path()), (std::vector<std::string>{"b", "a"}));
  // One element that is not a text voids the whole list, "a" included.
  testing::write_file(cache.path() / "followed.json", R"(["a", 1])");
  EXPECT_TRUE(read_followed_companies(cache.path()).empty());
}

TEST(CompanyCacheTest, MarketingOptOut) {
  struct Case {
    const char* note;  // the note's opt-out line, empty for no note
    const char* row;   // the cached row's opt-out, empty for no row
    std::optional<bool> want;
  };
  // An opt-out on either side wins over a "false" on the other; the number 1 counts as true; a
  // matching note without the key decides nothing.
  const Case cases[] = {
      {"marketing_opt_out: true", "false", true},
      {"marketing_opt_out: false", "true", true},
      {"marketing_opt_out: false", "", false},
      {"", "", std::nullopt},
      {"", "1", true},
      {"name: Acme", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.note) + " / " + c.row);
    // Fresh folders for each case, or an earlier note or row would still match.
    testing::TempDir vault, cache;
    if (*c.note)
      testing::write_file(vault.path() / "Notes/brimlo/companies/acme.md",
                          std::string("---\nmarket: SE\nregistry_id: 123\n") + c.note + "\n---\n");
    if (*c.row)
      testing::write_file(
          cache.path() / "rows/any-name.json",
          std::string(R"({"fetched_at": "x", "row": {"id": "se:123", "marketing_opt_out": )") + c.row + "}}");
    // Broken JSON and a file without "row" must not stop the lookup from reaching the good row
    // beside them.
    testing::write_file(cache.path() / "rows/broken.json", "{");
    testing::write_file(cache.path() / "rows/no-row.json", R"({"fetched_at": "x"})");
    // The note says SE and the call says se: the market matches whatever its case.
    EXPECT_EQ(company_marketing_opt_out_in(vault.path(), cache.path(), std::nullopt, "se", "123"), c.want);
  }
  testing::TempDir vault, cache;
  testing::write_file(vault.path() / "Notes/brimlo/companies/acme.md", "---\nmarketing_opt_out: true\n---\n");
  // A registry id without its market is no identity, so the note's opt-out is not applied.
  EXPECT_EQ(company_marketing_opt_out_in(vault.path(), cache.path(), std::nullopt, std::nullopt, "123"),
            std::nullopt);
}

}  // namespace
}  // namespace tavrin::services
