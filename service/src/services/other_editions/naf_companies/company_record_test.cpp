/*
 * Checks how database rows and company notes become Company values, and the exact JSON text
 * written from them. Rows and JSON are tested in memory, while the notes test fills a temporary
 * vault with real files, including a FIFO, and reads it back.
 */
#include "services/other_editions/naf_companies/company_record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "testing/files.h"
#include "testing/temp_dir.h"

using ::testing::HasSubstr;

namespace tavrin::services {
namespace {

using nlohmann::json;

TEST(CompanyFromDbRowTest, Rows) {
  // With no country or registry_id in the row, both must come from the two halves of the id.
  auto c = company_from_db_row(json::parse(R"({"id": "se:123", "name": "Acme AB"})"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->cite, "db:se/123");
  EXPECT_EQ(c->market, "se");
  EXPECT_EQ(c->registry_id, "123");
  EXPECT_EQ(c->identity, "se:123");
  EXPECT_EQ(c->source, "b2b-db");

  // The empty country counts as absent, so the market comes from the id with its case kept, while
  // cite and identity are in lower case. The numeric band becomes text.
  c = company_from_db_row(
      json::parse(R"({"id": "SE:123", "country": "", "employees_band": 50, "source": "reg"})"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->market, "SE");
  EXPECT_EQ(c->cite, "db:se/123");
  EXPECT_EQ(c->identity, "se:123");
  EXPECT_EQ(c->size_band, "50");
  EXPECT_EQ(c->source, "reg");
  EXPECT_EQ(c->name, "");

  // In turn: no colon, empty market, empty registry part, an id that is not a string, and a row
  // that is not an object.
  for (const char* row :
       {R"({"id": "123"})", R"({"id": ":123"})", R"({"id": "se:"})", R"({"id": 5})", R"([1])"})
    EXPECT_FALSE(company_from_db_row(json::parse(row))) << row;

  struct OptOut {
    // Raw JSON text pasted into the row, so "\"true\"" is a JSON string and not a boolean.
    const char* value;
    std::optional<bool> want;
  };
  for (const auto& o : {OptOut{"true", true}, OptOut{"1", true}, OptOut{"-1", true}, OptOut{"0", false},
                        OptOut{"1.5", std::nullopt}, OptOut{"\"true\"", std::nullopt},
                        OptOut{"null", std::nullopt}, OptOut{"18446744073709551615", std::nullopt}}) {
    auto row = json::parse(std::string(R"({"id": "se:1", "marketing_opt_out": )") + o.value + "}");
    EXPECT_EQ(company_from_db_row(row)->marketing_opt_out, o.want) << o.value;
  }
}

TEST(CompanyJsonTest, KeyOrderAndAbsentValues) {
  Company c;
  c.name = "Acme";
  c.cite = "file:Notes/brimlo/companies/acme.md";
  c.source = "records";
  // Comparing the whole text pins the key order and also which absent values are null and which
  // are left out.
  EXPECT_EQ(
      company_json(c).dump(),
      R"({"name":"Acme","market":null,"registry_id":null,"domain":null,"sector":null,"size_band":null,)"
      R"("status":null,"marketing_opt_out":null,"cite":"file:Notes/brimlo/companies/acme.md","source":"records",)"
      R"("source_date":null,"identity":null})");
  // Keys left out above must now appear in their declared places, not at the end.
  c.revenue_band = "1-10M";
  c.lei = "L";
  c.name_match = "exact";
  c.marketing_opt_out = false;
  const auto text = company_json(c).dump();
  EXPECT_THAT(
      text, HasSubstr(R"("size_band":null,"revenue_band":"1-10M","status":null,"marketing_opt_out":false)"));
  EXPECT_THAT(text, HasSubstr(R"("identity":null,"name_match":"exact","lei":"L"})"));
}

TEST(CompanyNotesTest, ReadsTheCompanyFolderOnly) {
  testing::TempDir vault;
  const auto dir = vault.path() / "Notes/brimlo/companies";
  testing::write_file(dir / "example-firm.md",
                      "---\nmarket: SE\nregistry_id: 556\nmarketing_opt_out: \"true\"\n---\n");
  testing::write_file(
      dir / "acme.md",
      "---\nname: Acme AB\ndomain: https://www.Acme.com/about\nmarketing_opt_out: TRUE\n---\n");
  // The quoted empty name strips to nothing, so the file name "yes" is used instead.
  testing::write_file(dir / "yes.md", "---\nname: \"\"\nmarketing_opt_out: yes\n---\n");
  // The next four files are skipped for different reasons: extension case, wrong final extension,
  // a subfolder, and a byte that is not valid UTF-8.
  testing::write_file(dir / "upper.MD", "---\nname: Upper\n---\n");
  testing::write_file(dir / "old.md.bak", "---\nname: Old\n---\n");
  testing::write_file(dir / "sub/deep.md", "---\nname: Deep\n---\n");
  testing::write_file(dir / "bad.md", "---\nname: \xff\n---\n");
  // A FIFO among the notes is passed over, never waited on.
  ASSERT_EQ(::mkfifo((dir / "pipe.md").c_str(), 0600), 0);
  auto notes = read_company_notes(vault.path());
  // The three left are acme.md, example-firm.md and yes.md, and the indexes below rely on that
  // sorted order.
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_EQ(notes[0].name, "Acme AB");
  EXPECT_EQ(notes[0].domain, "acme.com");
  EXPECT_EQ(notes[0].identity, "acme.com");
  EXPECT_EQ(notes[0].marketing_opt_out, false);
  EXPECT_EQ(notes[0].cite, "file:Notes/brimlo/companies/acme.md");
  EXPECT_EQ(notes[0].source, "records");
  EXPECT_EQ(notes[1].name, "example-firm");
  EXPECT_EQ(notes[1].market, "se");
  EXPECT_EQ(notes[1].identity, "se:556");
  EXPECT_EQ(notes[1].marketing_opt_out, true);
  EXPECT_EQ(notes[2].name, "yes");
  EXPECT_EQ(notes[2].marketing_opt_out, false);
  // A vault without the folder gives an empty list, not an error.
  EXPECT_TRUE(read_company_notes(vault.path() / "none").empty());
}

}  // namespace
}  // namespace tavrin::services
