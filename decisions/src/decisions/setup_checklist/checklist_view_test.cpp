// The whole set-up view for the states under decisions/testdata/setup_checklist: each
// "<state>.facts.json" ({facts, backend, codex}) is rendered in English and compared with
// "<state>.view.json" beside it, so a change in what the screen shows is a diff. With
// QUOBEL_REWRITE_FIXTURES set the views are written anew, to be checked by hand.
#include "decisions/setup_checklist/checklist_view.h"

#include <algorithm>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "decisions/testing/stored_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::decisions {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const UiLocale kViewEnglish;

struct ChecklistFixture {
  Facts facts;
  std::string backend;
  bool codex = false;
};

template <class V>
void describe(V& v, ChecklistFixture& r) {
  v.record("ChecklistFixture");
  v(codec::field("facts", r.facts));
  v(codec::field("backend", r.backend));
  v(codec::field("codex", r.codex).or_default());
}

json render_facts(std::string_view facts_json, std::string_view backend = "anthropic", bool codex = false) {
  auto facts = codec::from_json_text<Facts>(facts_json);
  EXPECT_TRUE(facts) << facts_json;
  return render_setup_checklist(facts ? *facts : Facts{}, kViewEnglish, backend, codex);
}

// The gate row of `gate`, or null.
json gate_row(const json& view, std::string_view gate) {
  for (const json& row : view["rows"])
    if (row["kind"] == "gate" && row["gate"] == gate) return row;
  return nullptr;
}

TEST(SetupChecklistView, StoredStates) {
  const auto folder = testing::fixture_folder("setup_checklist");
  if (!folder) GTEST_SKIP() << "QUOBEL_SOURCE_DIR is not set";
  std::vector<fs::path> inputs;
  for (const auto& entry : fs::directory_iterator(*folder))
    if (entry.path().filename().string().ends_with(".facts.json")) inputs.push_back(entry.path());
  std::sort(inputs.begin(), inputs.end());
  ASSERT_FALSE(inputs.empty()) << *folder;
  for (const fs::path& input : inputs) {
    SCOPED_TRACE(input.filename().string());
    auto fixture = codec::from_json_text<ChecklistFixture>(testing::read_fixture_text(input));
    ASSERT_TRUE(fixture) << fixture.error().to_string();
    json view = render_setup_checklist(fixture->facts, kViewEnglish, fixture->backend, fixture->codex);
    std::string stem = input.filename().string();
    stem.resize(stem.size() - std::string_view(".facts.json").size());
    testing::expect_stored_fixture(input.parent_path() / (stem + ".view.json"), view.dump(2) + "\n");
    // Every text the screen shows has its English; the ChatGPT wish has none in any catalog
    // (the page leaves it out).
    view["words"].erase("wish_chatgpt");
    EXPECT_THAT(view.dump(), Not(HasSubstr("\u27e6"))) << view.dump(2);
  }
}

TEST(SetupChecklistView, RunningPhraseShowsQuietFromTwentySeconds) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", "installing \u00b7 1:05"},
      {"19.9", "installing \u00b7 1:05"},
      {"20", "installing \u00b7 1:05 \u00b7 quiet for 0:20"},
      {"200.5", "installing \u00b7 1:05 \u00b7 quiet for 3:21"},
  };
  for (const auto& [quiet, want] : cases) {
    const json view =
        render_facts(std::string(R"({"engine_kind":"install","install_run":"running","install_ago":65,)") +
                     R"("install_quiet_for":)" + quiet + "}");
    EXPECT_EQ(gate_row(view, "engine")["phrase"], want) << quiet;
  }
}

TEST(SetupChecklistView, EndedClockRoundsThenNamesMinutesOrHours) {
  // A sign-in that ended with the engine check still failing.
  const std::pair<const char*, const char*> cases[] = {
      {"-5", "stopped \u00b7 just now"},    {"59.4", "stopped \u00b7 just now"},
      {"59.6", "stopped \u00b7 1 min ago"}, {"3599", "stopped \u00b7 59 min ago"},
      {"3600", "stopped \u00b7 1 hr ago"},  {"1e300", "stopped \u00b7 5124095576030431 hr ago"},
  };
  for (const auto& [ago, want] : cases) {
    const json view = render_facts(std::string(R"({"engine_kind":"signin","engine_check":{"ok":false},)") +
                                   R"("signin_run":"ended","signin_ago":)" + ago + "}");
    EXPECT_EQ(gate_row(view, "funding")["phrase"], want) << ago;
  }
}

TEST(SetupChecklistView, FundingRowPhrasePerRemedy) {
  struct Case {
    const char* facts;
    const char* backend;
    const char* remedy;
    const char* phrase;
  };
  const Case cases[] = {
      // The engine is missing: the row waits on it, whatever the sign-in does.
      {R"({"engine_kind":"install","engine_check":{"ok":false},"signin_run":"running"})", "anthropic",
       "waiting_on_engine", "waiting on the engine"},
      // No answer from the service is said even while the engine is missing.
      {R"({"engine_kind":"install","engine_check":{"ok":false,"reached_daemon":false}})", "anthropic",
       "unanswered", "no answer from the background service"},
      {R"({"engine_kind":"ready","engine_check":{"ok":false,"reached_daemon":false}})", "ollama_local",
       "local_model", "not signed in"},
      {R"({"engine_kind":"ready","engine_choice_pressed":true})", "anthropic", "checking",
       "checking the sign-in \u00b7 0:00"},
      {R"({"engine_kind":"ready","engine_check":{"ok":false}})", "anthropic", "sign_in", "not signed in"},
      {R"({"engine_kind":"ready","engine_check":{"ok":false},"signin_run":"not_started"})", "anthropic",
       "sign_in", "not signed in"},
      {R"({"engine_kind":"ready","engine_check":{"ok":false},"signin_run":"running","signin_ago":61.5})",
       "anthropic", "sign_in", "waiting for you \u00b7 1:02"},
      {R"({"engine_kind":"ready","engine_check":{"ok":false},"signin_run":"ended","engine_check_running":true,)"
       R"("signin_ago":7})",
       "anthropic", "sign_in", "checking the sign-in \u00b7 0:07"},
      {R"({"engine_kind":"ready","engine_check":{"ok":true}})", " ", "none", "done"},
  };
  for (const Case& c : cases) {
    const json view = render_facts(c.facts, c.backend);
    EXPECT_EQ(view["remedy"], c.remedy) << c.facts;
    EXPECT_EQ(gate_row(view, "funding")["phrase"], c.phrase) << c.facts;
  }
}

TEST(SetupChecklistView, ChecksRowAndItems) {
  // Engine missing: one of the two checks can start; its item waits on the engine.
  json view = render_facts(R"({"engine_kind":"install","acceptance_owed":true})");
  EXPECT_EQ(gate_row(view, "checks")["phrase"], "1 of 2 can start now");
  EXPECT_EQ(gate_row(view, "checks")["card"], false);
  EXPECT_EQ(view["checks"][1]["phrase"], "waiting on the engine");

  // The engine passed, the browser runs: done and running, the row counts them.
  view = render_facts(R"({"engine_kind":"ready","engine_check":{"ok":true},"browser_check_running":true,)"
                      R"("checks_started_ago":9})");
  EXPECT_EQ(gate_row(view, "checks")["phrase"], "checking \u00b7 0:09");
  EXPECT_EQ(view["checks"][0]["phrase"], "done");
  EXPECT_EQ(view["checks"][1]["phrase"], "running");
  EXPECT_EQ(view["checks"][1]["ok"], nullptr);

  // A failed browser check with the engine here and signed in: the row stopped, the item failed.
  view = render_facts(R"({"engine_kind":"ready","engine_check":{"ok":true},"browser_check":{"ok":false},)"
                      R"("checks_ended_ago":130})");
  EXPECT_EQ(gate_row(view, "checks")["phrase"], "stopped \u00b7 2 min ago");
  EXPECT_EQ(view["checks"][1]["phrase"], "failed");
  EXPECT_EQ(view["checks"][1]["skipped"], false);

  // Not signed in yet: the count says what waits on the sign-in; a skip without a message has no note.
  view = render_facts(
      R"({"engine_kind":"ready","engine_check":{"ok":false,"skipped":true},"acceptance_owed":true})");
  EXPECT_EQ(gate_row(view, "checks")["phrase"], "0 done \u00b7 2 waiting on the sign-in");
  EXPECT_EQ(view["checks"][0]["phrase"], "not yet");
  EXPECT_EQ(view["checks"][0]["note"], nullptr);
  EXPECT_EQ(view["checks"][1]["phrase"], nullptr);
}

TEST(SetupChecklistView, AnswerBlock) {
  struct Case {
    const char* answer;
    const char* extra;
    json want;
  };
  const Case cases[] = {
      // Typed words with blanks around them are quoted without.
      {R"({"origin":"typed","text":"  Two flats  "})",
       "",
       {{"heading", "GOT IT"},
        {"quoted", "Two flats"},
        {"length", nullptr},
        {"note", nullptr},
        {"fraction", nullptr},
        {"phone", false},
        {"re_ask", false},
        {"playback", false}}},
      // One second takes the singular; a clip that could not be read says so and has no progress.
      {R"({"origin":"spoken","seconds":0.5,"has_clip":true})",
       R"("clip_read":"failed","voice":{"fraction":0.5},)",
       {{"heading", "GOT IT \u2014 1 SECOND"},
        {"quoted", nullptr},
        {"length", "0:01"},
        {"note", "I couldn't turn that recording into words."},
        {"fraction", nullptr},
        {"phone", false},
        {"re_ask", true},
        {"playback", true}}},
      // Seconds beyond the cap are held at it; without a bytes label the plain learning note.
      {R"({"origin":"spoken","seconds":1e12,"has_clip":true})",
       R"("voice":{"fraction":1},)",
       {{"heading", "GOT IT \u2014 4294967295 SECONDS"},
        {"quoted", nullptr},
        {"length", "71582788:15"},
        {"note", "learning to read it\u2026"},
        {"fraction", 1.0},
        {"phone", false},
        {"re_ask", true},
        {"playback", true}}},
      // From the phone without words yet: kept, though it has neither seconds nor a clip.
      {R"({"origin":"phone","text":"   "})",
       "",
       {{"heading", "GOT IT"},
        {"quoted", nullptr},
        {"length", nullptr},
        {"note", "learning to read it\u2026"},
        {"fraction", nullptr},
        {"phone", true},
        {"re_ask", true},
        {"playback", false}}},
      // Nothing to hold: no seconds, no words, no clip, not from the phone.
      {R"({"origin":"typed","text":" "})", "", nullptr},
      {R"({"origin":"spoken","seconds":-4})",
       "",
       {{"heading", "GOT IT \u2014 0 SECONDS"},
        {"quoted", nullptr},
        {"length", "0:00"},
        {"note", "learning to read it\u2026"},
        {"fraction", nullptr},
        {"phone", false},
        {"re_ask", true},
        {"playback", false}}},
  };
  for (const Case& c : cases) {
    const json view = render_facts(std::string("{") + c.extra + R"("answer":)" + c.answer + "}");
    EXPECT_EQ(view["answer"], c.want) << c.answer;
    // A typed blank answer asks the question again.
    if (c.want.is_null()) {
      EXPECT_EQ(view["next_phase"], "question");
    }
  }
}

TEST(SetupChecklistView, SettledRowNamesTheSettledGates) {
  // Funding settled, the engine not known and the checks open: one noun, upper-cased.
  json view = render_facts(R"({"engine_check":{"ok":true},"browser_check":{"ok":false}})");
  EXPECT_EQ(view["rows"][0]["text"], "Subscription: all set");
  view = render_facts(R"({"engine_kind":"ready","engine_check":{"ok":true},"browser_check":{"ok":false}})");
  EXPECT_EQ(view["rows"][0]["text"], "Engine and subscription: all set");
  EXPECT_EQ(view["rows"][0]["gates"].size(), 2u);
}

TEST(SetupChecklistView, CodexWordsStandUnderThePlainKeys) {
  const json plain = render_facts("{}", "anthropic", false);
  const json codex = render_facts("{}", "anthropic", true);
  EXPECT_EQ(plain["words"].size(), 52u);
  EXPECT_EQ(codex["words"]["signin_pane_note"],
            "It opens ChatGPT's sign-in page in your regular browser. Sign in there, and this carries on by "
            "itself.");
  // The intro's own Codex text, reworded once more for the harness.
  EXPECT_EQ(codex["words"]["funding_intro"],
            "Codex needs a ChatGPT account with a paid ChatGPT plan from OpenAI. Sign in with the account "
            "that has it.");
  // Only the six sign-in keys swap: the rest are the plain texts.
  EXPECT_EQ(codex["words"]["signin_other_account_button"], plain["words"]["signin_other_account_button"]);
  EXPECT_EQ(
      codex["report"]["context"],
      "Reported from first run, screen B.\nThe screen was waiting on: The engine \u2014 Codex, by OpenAI.");
}

}  // namespace
}  // namespace tavrin::decisions
