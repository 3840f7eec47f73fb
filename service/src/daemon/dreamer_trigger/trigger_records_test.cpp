// The trigger's request record as the route and the maps route read it, and the trigger's text
// rules: the note's about-path and its map, a run file's status line, a new round's instruction.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "daemon/dreamer_trigger/trigger_body.h"
#include "daemon/dreamer_trigger/trigger_texts.h"

namespace tavrin::daemon::dreamer_trigger {
namespace {

// The route reads the body text as the HTTP layer does: whatever follows the value is not read.
Result<DreamerTriggerBody> read_trigger_body_text(std::string_view text) {
  return codec::from_json_text<DreamerTriggerBody>(text, codec::TrailingText::ignore);
}

struct TriggerBodyCase {
  std::string_view text;
  DreamerTriggerBody want;
  std::string_view error;  // the start of the reader's text; empty when the read succeeds
};

TEST(DreamerTriggerBodyRead, ReadsObjectsAndArraysAndRefusesWrongShapes) {
  const EraRef four{"childhood", "Childhood", "1990-01", "1999-12", {}, {}};
  const TriggerBodyCase cases[] = {
      {"{}", {}, ""},
      {"[]", {}, ""},
      {R"({"cadence":null,"selected_era":null,"period":null,"books":null,"note":null,"map":null,"about":null})",
       {},
       ""},
      {R"({"cadence":"growth-round","map":"acme","photo_count":5})",
       {.cadence = "growth-round", .map = "acme"},
       ""},
      {R"(["growth-round",null,null,null,null,"acme"])", {.cadence = "growth-round", .map = "acme"}, ""},
      {R"({"note":""} and more)", {.note = ""}, ""},
      {R"({"selected_era":{"slug":"childhood","name":"Childhood","date_start":"1990-01","date_end":"1999-12","photo_count":3}})",
       {.selected_era = four},
       ""},
      {R"({"selected_era":["childhood","Childhood","1990-01","1999-12",["Oslo"]]})",
       {.selected_era = EraRef{"childhood", "Childhood", "1990-01", "1999-12", {"Oslo"}, {}}},
       ""},
      {R"({"note":5})", {}, "invalid type: integer `5`, expected a string at line 1"},
      {R"({"selected_era":{"slug":"a","name":"b","date_start":"c"}})",
       {},
       "missing field `date_end` at line 1"},
      {R"({"selected_era":"x"})", {}, "invalid type: string \"x\", expected struct EraRef at line 1"},
      {R"({"selected_era":["a","b","c"]})",
       {},
       "invalid length 3, expected struct EraRef with 6 elements at line 1"},
      {R"({"selected_era":{"slug":"a","name":"b","date_start":"c","date_end":"d","top_people":[null]}})",
       {},
       "invalid type: null, expected a string at line 1"},
      {R"({"map":"a","map":"b"})", {}, "duplicate field `map` at line 1"},
      {R"([null,null,null,null,null,null,null,null])", {}, "trailing characters at line 1"},
      {R"("narrative")",
       {},
       "invalid type: string \"narrative\", expected struct DreamerTriggerBody at line 1"},
  };
  for (const auto& c : cases) {
    auto body = read_trigger_body_text(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(body) << c.text << ": " << body.error().to_string();
      EXPECT_EQ(*body, c.want) << c.text;
    } else {
      ASSERT_FALSE(body) << c.text;
      EXPECT_TRUE(body.error().to_string().starts_with(c.error))
          << c.text << ": " << body.error().to_string();
    }
  }
}

TEST(DreamerTriggerBodyRead, ReadsAParsedValue) {
  auto body = read_dreamer_trigger_body_value(nlohmann::json{{"cadence", "growth-round"}, {"map", "acme"}});
  ASSERT_TRUE(body) << body.error().to_string();
  EXPECT_EQ(*body, (DreamerTriggerBody{.cadence = "growth-round", .map = "acme"}));

  auto text = read_dreamer_trigger_body_value(nlohmann::json("scan"));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().to_string(), "invalid type: string \"scan\", expected struct DreamerTriggerBody");
  auto era = read_dreamer_trigger_body_value(nlohmann::json::parse(R"({"selected_era":{"slug":"a"}})"));
  ASSERT_FALSE(era);
  EXPECT_EQ(era.error().to_string(), "missing field `name`");
}

TEST(TriggerTexts, RunStatusLine) {
  const std::pair<std::string_view, std::optional<std::string>> cases[] = {
      {"---\nkind: period_close_run\nstatus: done\n---\n", "done"},
      {"---\r\nstatus:  running \r\n---\r\n", "running"},
      {"---\nstatus:\n---\n", ""},
      {"status:status: done\nstatus: later", "done"},
      {"---\n  status: indented\n---\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(run_status_line(text), want) << text;
}

TEST(TriggerTexts, NoteInstructionFollowsATrimmedBrief) {
  const std::string tail =
      "[Note from the user] Look at March\n\nThis run was started because the person wrote the note above "
      "into the "
      "app; it is their instruction for this run. Tell them the outcome, not your intention: if something "
      "they asked "
      "for could not be done, say so on a question card.";
  constexpr auto kPerson = NoteAuthor::person;
  EXPECT_EQ(compose_note_instruction(std::nullopt, "Look at March", kPerson), tail);
  EXPECT_EQ(compose_note_instruction(std::string(" \n "), "Look at March", kPerson), tail);
  EXPECT_EQ(compose_note_instruction(std::string("\n## This close\n\n"), "Look at March", kPerson),
            "## This close\n\n" + tail);
}

// A round's note never reads as the person's, typed into a round or opening one.
TEST(TriggerTexts, RoundsNoteIsNeverThePersons) {
  EXPECT_EQ(note_for_agent("Pay it", NoteAuthor::person), "[Note from the user] Pay it");
  EXPECT_EQ(note_for_agent("Pay it", NoteAuthor::round),
            "[Note from an agent round, not from the user] Pay it");
  const std::string opening = compose_note_instruction(std::string("## Brief"), "Pay it", NoteAuthor::round);
  EXPECT_TRUE(opening.starts_with("## Brief\n\n[Note from an agent round, not from the user] Pay it\n\n"))
      << opening;
  EXPECT_EQ(opening.find("[Note from the user]"), std::string::npos);
  EXPECT_EQ(opening.find("the person wrote"), std::string::npos);
}

}  // namespace
}  // namespace tavrin::daemon::dreamer_trigger
