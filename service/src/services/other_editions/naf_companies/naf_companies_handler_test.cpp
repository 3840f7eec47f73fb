/*
 * Checks the company handler with the database off against four company notes in a scratch vault,
 * and the reading of a query from JSON. The fixture saves a config that points at that vault,
 * because the handler takes the vault path from the config and not from its setting. Several
 * answers are compared as dumped text or key lists, which makes the order of the keys part of what
 * is checked.
 */
#include "services/other_editions/naf_companies/naf_companies_handler.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/config_folder_test_fixture.h"
#include "testing/files.h"

namespace tavrin::services {
namespace {

using nlohmann::json;

class NafCompaniesHandlerTest : public testing::ConfigFolderTest {
 protected:
  NafCompaniesHandlerTest() : ConfigFolderTest("naf-companies") {}
  void SetUp() override {
    ConfigFolderTest::SetUp();
    auto config = load_app_config();
    ASSERT_TRUE(config);
    config->tavrin_path = vault_.string();
    ASSERT_TRUE(config_save_and_cache(*config));
    // For the name "acme" these give each kind of hit: "Acme AB" and "Acme" both count as exact,
    // "Beta Acme Holding" only contains the word, and "Gamma" does not match.
    const auto dir = vault_ / "Notes/brimlo/companies";
    ::tavrin::testing::write_file(dir / "acme-ab.md", "---\nname: Acme AB\nmarket: se\n---\n");
    ::tavrin::testing::write_file(dir / "acme.md", "---\nname: Acme\n---\n");
    ::tavrin::testing::write_file(dir / "beta.md", "---\nname: Beta Acme Holding\n---\n");
    ::tavrin::testing::write_file(dir / "gamma.md", "---\nname: Gamma\n---\n");
  }
  // Names under .invalid are reserved and never resolve, so a request sent by mistake would fail
  // instead of reaching a server.
  nlohmann::ordered_json ask(const char* body) {
    return naf_companies_handler(json::parse(body),
                                 {false, "https://db.invalid", root_ / "cache", real_company_db_waits()});
  }
  static std::vector<std::string> names(const nlohmann::ordered_json& answer) {
    std::vector<std::string> out;
    for (const auto& c : answer["companies"]) out.push_back(c["name"]);
    return out;
  }
};

TEST_F(NafCompaniesHandlerTest, FindFromTheOwnRecords) {
  const std::string not_used = R"([{"source":"b2b-db","why":"this app does not use the company database"}])";
  // A query that does not read is dropped: the find goes on as if no filter was given.
  for (const char* body :
       {"{}", R"({"action": 5})", R"({"limit": "10", "name": "gamma"})",
        R"({"limit": 25.0, "name": "gamma"})", R"({"limit": -1, "name": "gamma"})", "[]", "7"}) {
    SCOPED_TRACE(body);
    auto answer = ask(body);
    // This is the order of the file names, where "acme-ab.md" sorts before "acme.md" because '-'
    // comes before '.'; sorted by name, "Acme" would come first.
    EXPECT_EQ(names(answer), (std::vector<std::string>{"Acme AB", "Acme", "Beta Acme Holding", "Gamma"}));
    EXPECT_EQ(answer["not_searched"].dump(), not_used);
    EXPECT_EQ(answer["searched"].dump(), R"([{"source":"records","where":"Notes/brimlo/companies"}])");
    // Some of these bodies do ask for "gamma"; the missing "match" shows that the name was dropped
    // along with the bad limit.
    EXPECT_FALSE(answer.contains("match"));
  }

  auto acme = ask(R"({"name": "acme", "action": "find"})");
  std::vector<std::string> keys;
  for (const auto& [key, value] : acme.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"companies", "match", "not_searched", "rule", "searched"}));
  EXPECT_EQ(names(acme), (std::vector<std::string>{"Acme AB", "Acme", "Beta Acme Holding"}));
  EXPECT_EQ(acme["companies"][0]["name_match"], "exact");
  EXPECT_EQ(acme["companies"][2]["name_match"], "partial");
  EXPECT_EQ(acme["companies"][0]["cite"], "file:Notes/brimlo/companies/acme-ab.md");
  // Two exact names leave no single company to cite, so the match explains how to tell them apart.
  EXPECT_EQ(acme["match"]["why"],
            "2 companies have exactly this name: tell them apart by register id, domain or place, or ask");
  EXPECT_EQ(acme["rule"], kCompanyCitationRule);

  // An array body has no "action", so it is a find, and its first element is the name.
  auto one = ask(R"(["gamma"])");
  EXPECT_EQ(one["match"].dump(), R"({"cite":"file:Notes/brimlo/companies/gamma.md","name":"Gamma"})");
  auto none = ask(R"({"name": "delta"})");
  EXPECT_TRUE(none["companies"].empty());
  EXPECT_EQ(
      none["match"].dump(),
      R"({"cite":null,"why":"no company has exactly this name; the others only contain the words, so none of them is the company named"})");
  // A name of spaces alone counts as no name, so there is nothing to match.
  EXPECT_FALSE(ask(R"({"name": "   "})").contains("match"));
}

TEST_F(NafCompaniesHandlerTest, OtherActions) {
  // Action names are compared with their case: "Find" is not "find".
  EXPECT_EQ(ask(R"({"action": "Find"})").dump(),
            R"({"error":"unknown action `Find`: find, changes or sources","ok":false})");
  EXPECT_EQ(
      ask(R"({"action": "changes"})").dump(),
      R"({"changes":[],"not_searched":[{"source":"b2b-db","why":"this app does not use the company database"}]})");
  EXPECT_EQ(ask(R"({"action": "sources"})").dump(),
            R"({"sources":[],"why":"this app does not use the company database"})");
}

TEST(CompanyQueryTest, ReadsObjectsAndArrays) {
  // The empty name, the unknown key "x" and the null cursor all read as if they had been left out.
  auto q = company_query_from_json(
      json::parse(R"({"name": "", "market": "SE", "limit": 5, "follow": true, "x": [1], "cursor": null})"));
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, (CompanyQuery{.market = "SE", .limit = 5, .follow = true}));
  // In an array the position picks the field: name is first, registry_id third, market fourth and
  // limit ninth, with null skipping a place.
  auto a = company_query_from_json(json::parse(R"(["n", null, "r", "se", null, null, null, null, 3])"));
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, (CompanyQuery{.name = "n", .registry_id = "r", .market = "se", .limit = 3}));
  // 4294967296 is 2^32, one more than 32 unsigned bits hold. 25.0 is whole but parses as a
  // floating-point number, and "[1]" puts a number in the place of the name.
  for (const char* bad :
       {R"({"limit": "5"})", R"({"limit": -1})", R"({"limit": 4294967296})", R"({"limit": 1.5})",
        R"({"limit": 25.0})", R"({"follow": 1})", R"({"name": 3})", "\"x\"", "[1]"})
    EXPECT_FALSE(company_query_from_json(json::parse(bad))) << bad;
}

}  // namespace
}  // namespace tavrin::services
