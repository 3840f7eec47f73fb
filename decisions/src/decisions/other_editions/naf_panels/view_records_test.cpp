/*
 * Pins the JSON shape of the panel records, above all how missing values look. Writers are called
 * on small hand-made records and the result is compared with parsed JSON, so the order of keys
 * does not matter but the order of list entries does.
 */
#include "decisions/other_editions/naf_panels/view_records.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

namespace tavrin::decisions {
namespace {

using nlohmann::json;

// Each writer adds its one key; what is absent is written as null under it, never left out.
TEST(ViewRecords, AbsentValuesAreNullUnderTheirKey) {
  // The fields left unset show the defaults: no next step, both flags false and an unknown talk
  // flag.
  RingRow row;
  row.slug = "ana";
  row.name = "Ana";
  row.subtitle = "Customer";
  row.badges = {{"late", "late", std::nullopt}, {"talk", "talk", "A meeting."}};
  json object = json::object();
  put_party_rows(object, std::vector<RingRow>{row});
  EXPECT_EQ(object, json::parse(R"({"rows":[{"slug":"ana","name":"Ana","sub":"Customer","next":null,
      "needs_you":false,"late":false,"talk":null,"tags":[{"key":"late","label":"late","help":null},
      {"key":"talk","label":"talk","help":"A meeting."}]}]})"));
  // A known "no" must come out as false, distinct from the null that unknown gave above.
  row.talk = TalkFlag::no;
  EXPECT_EQ(party_row_json(row)["talk"], false);

  // One object takes all the party writers in turn. The log is put three times under the same key,
  // so each call also shows that the new value replaces the old: null, then [], then one line.
  json party = json::object();
  put_log(party, std::nullopt);
  EXPECT_TRUE(party.at("log").is_null());
  put_log(party, std::vector<PartyLogLine>{});
  EXPECT_EQ(party.at("log"), json::array());
  put_log(party, std::vector<PartyLogLine>{{"2026-03-01", "MET", "at the fair", std::nullopt}});
  EXPECT_EQ(party.at("log"),
            json::parse(R"([{"date":"2026-03-01","event":"MET","text":"at the fair","source":null}])"));
  put_path(party, std::vector<PartyRing>{{"Touched", false, true}, {"Engaged", true, false}});
  EXPECT_EQ(party.at("path"), json::parse(R"([{"name":"Touched","here":false,"passed":true},
      {"name":"Engaged","here":true,"passed":false}])"));
  put_facts(party, std::vector<std::pair<std::string, std::string>>{{"Owner", "Ana"}});
  EXPECT_EQ(party.at("facts"), json::parse(R"([{"label":"Owner","value":"Ana"}])"));
  put_ask(party, std::nullopt);
  EXPECT_TRUE(party.at("ask").is_null());
  put_sources(party, std::nullopt);
  put_problems(party, std::nullopt);
  EXPECT_TRUE(party.at("sources").is_null() && party.at("problems").is_null());

  json filter = json::object();
  // The entry without a key is the one that clears the filter; it keeps its place and has a null
  // key.
  put_toggles(filter, "kinds",
              std::vector<ViewToggle>{{std::nullopt, "Everyone", true}, {"press", "Press", false}});
  EXPECT_EQ(filter, json::parse(R"({"kinds":[{"key":null,"label":"Everyone","on":true},
      {"key":"press","label":"Press","on":false}]})"));
  // NaN and infinity are the two kinds of double that JSON cannot hold; a finite value passes
  // unchanged.
  EXPECT_TRUE(json_number(std::numeric_limits<double>::quiet_NaN()).is_null());
  EXPECT_TRUE(json_number(std::numeric_limits<double>::infinity()).is_null());
  EXPECT_EQ(json_number(0.5), 0.5);
}

}  // namespace
}  // namespace tavrin::decisions
