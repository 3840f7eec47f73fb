/*
 * Runs the set-up rules on facts written as JSON and compares parts of the resulting model with
 * tables of expected values. model_of does the reading and the call, so a case lists only the
 * facts that matter to it and leaves the rest missing, which also tests how missing facts are
 * treated. The tables go through gates, expansion, remedy, browser verdict, rows, stalled installs
 * and the next phase in turn. Only the edition test calls its rule directly, since it has to name
 * editions other than the default.
 */
#include "decisions/setup_checklist/checklist_model.h"

#include <gtest/gtest.h>

#include "codec/json_read.h"

namespace tavrin::decisions {
namespace {

using Gates = std::vector<Gate>;

// Text that does not parse fails the test with the reader's error, and empty facts then stand in
// so that the remaining cases still run. The edition is left at its default, so the gates and
// counts expected below hold for one that runs the engine and browser checks.
SetupModel model_of(std::string_view facts_json, std::string_view backend = "anthropic") {
  auto facts = codec::from_json_text<Facts>(facts_json);
  EXPECT_TRUE(facts) << facts_json << ": " << (facts ? "" : facts.error().to_string());
  return setup_checklist_model(facts ? *facts : Facts{}, backend);
}

TEST(SetupChecklistModel, EditionChecks) {
  using K = CheckKind;
  using Kinds = std::vector<CheckKind>;
  // Asking for photos is not enough: this edition leaves them out, while Kovrix and Tavrin below
  // add them after the other checks.
  EXPECT_EQ(edition_checks(Edition::quobel, false, true), (Kinds{K::engine, K::browser}));
  EXPECT_EQ(edition_checks(Edition::quobel, true, false), (Kinds{K::engine}));
  EXPECT_EQ(edition_checks(Edition::kovrix, false, true), (Kinds{K::engine, K::browser, K::photos}));
  // Withholding the browser removes that check alone; the photos asked for stay in the list.
  EXPECT_EQ(edition_checks(Edition::tavrin, true, true), (Kinds{K::engine, K::photos}));
  EXPECT_EQ(edition_checks(Edition::nestora, false, true), (Kinds{K::engine, K::browser}));
  EXPECT_TRUE(edition_checks(Edition::sorvel, false, true).empty());
}

TEST(SetupChecklistModel, GateLists) {
  struct Case {
    const char* facts;
    const char* backend;
    Gates settled, open, waiting;
  };
  // Each row gives the gates in the order engine, funding, checks within their list. In the
  // "damaged" row the engine is absent and so open, funding waits because its check is unknown and
  // no choice was pressed, and checks are open because the engine check is running.
  const Case cases[] = {
      // Nothing known yet.
      {"{}", "anthropic", {}, {}, {Gate::engine, Gate::funding, Gate::checks}},
      // "signin" counts as present; a pressed engine choice opens funding while the check is unknown.
      {R"({"engine_kind":"signin","engine_choice_pressed":true})",
       "anthropic",
       {Gate::engine},
       {Gate::funding},
       {Gate::checks}},
      {R"({"engine_kind":"damaged","engine_check_running":true})",
       "anthropic",
       {},
       {Gate::engine, Gate::checks},
       {Gate::funding}},
      // A blank back end keeps funding open even with the engine check passed.
      {R"({"engine_kind":"ready","engine_check":{"ok":true},"browser_check":{"ok":true}})",
       " \t",
       {Gate::engine, Gate::checks},
       {Gate::funding},
       {}},
      // An engine known not to be chosen keeps funding open; null does not.
      {R"({"engine_chosen":false,"engine_kind":"ready","engine_check":{"ok":true},"browser_withheld":true})",
       "anthropic",
       {Gate::engine, Gate::checks},
       {Gate::funding},
       {}},
      {R"({"engine_chosen":false})", "anthropic", {}, {Gate::funding}, {Gate::engine, Gate::checks}},
      {R"({"engine_chosen":null,"engine_kind":"ready","engine_check":{"ok":true},"browser_withheld":true})",
       "anthropic",
       {Gate::engine, Gate::funding, Gate::checks},
       {},
       {}},
      // A failed check, skipped or not, opens its gates; the acceptance card opens checks.
      {R"({"engine_kind":"ready","engine_check":{"ok":false,"skipped":true}})",
       "anthropic",
       {Gate::engine},
       {Gate::funding},
       {Gate::checks}},
      {R"({"engine_kind":"ready","engine_check":{"ok":true},"acceptance_owed":true})",
       "anthropic",
       {Gate::engine, Gate::funding},
       {Gate::checks},
       {}},
      {R"({"engine_kind":"ready","engine_check":{"ok":true},"browser_check":{"ok":false,"skipped":true}})",
       "anthropic",
       {Gate::engine, Gate::funding},
       {Gate::checks},
       {}},
  };
  for (const Case& c : cases) {
    const SetupModel m = model_of(c.facts, c.backend);
    EXPECT_EQ(m.settled, c.settled) << c.facts;
    EXPECT_EQ(m.open, c.open) << c.facts;
    EXPECT_EQ(m.waiting, c.waiting) << c.facts;
    // The active gate is derived from the expected open list, so the tables need no column for it.
    EXPECT_EQ(m.active, c.open.empty() ? std::nullopt : std::optional(c.open.front())) << c.facts;
    // Ready follows from the open list alone; the first case is ready with all its gates still
    // waiting.
    EXPECT_EQ(m.ready, c.open.empty()) << c.facts;
  }
}

TEST(SetupChecklistModel, ExpandedGate) {
  // These facts open two gates: "install" means the engine is absent, and the running check opens
  // checks although its outcome is unknown. Funding waits between them, so the active gate is
  // engine.
  const std::string open_two = R"("engine_kind":"install","engine_check_running":true)";
  struct Case {
    std::string hand;
    std::optional<Gate> want;
  };
  // With no usable hand-opened name, the active engine gate expands. An empty name therefore leads
  // to engine, which the collapse in the same case then closes. In the last case checks is the
  // expanded gate, so collapsing engine changes nothing.
  const Case cases[] = {
      {"", Gate::engine},
      {R"(,"opened_by_hand":"checks")", Gate::checks},
      // A hand-opened gate without a row stays the expanded one, so no row opens; a name that is
      // not a gate's counts for nothing.
      {R"(,"opened_by_hand":"funding")", Gate::funding},
      {R"(,"opened_by_hand":"Engine")", Gate::engine},
      {R"(,"opened_by_hand":"","collapsed_by_hand":"engine")", std::nullopt},
      {R"(,"opened_by_hand":"checks","collapsed_by_hand":"checks")", std::nullopt},
      {R"(,"opened_by_hand":"checks","collapsed_by_hand":"engine")", Gate::checks},
  };
  for (const Case& c : cases) EXPECT_EQ(model_of("{" + open_two + c.hand + "}").expanded, c.want) << c.hand;
  // Nothing open, nothing asked for: nothing expands.
  EXPECT_EQ(model_of("{}").expanded, std::nullopt);
}

TEST(SetupChecklistModel, RemedyTakesTheFirstRuleThatApplies) {
  struct Case {
    const char* facts;
    const char* backend;
    Remedy want;
  };
  // Each case meets the condition of the rule it expects, and several meet later ones too. The
  // first has a passed check, a local model and an unanswered service at once, and the passed
  // check wins. The leading space in " ollama_local" makes it an ordinary back end, so the
  // unanswered rule applies. A null `reached_daemon` is not unanswered, and the missing
  // `engine_kind` then leads to waiting_on_engine.
  const Case cases[] = {
      {R"({"engine_check":{"ok":true,"reached_daemon":false}})", "ollama_local", Remedy::none},
      // The local model is named before the unanswered check.
      {R"({"engine_check":{"ok":false,"reached_daemon":false}})", "ollama_local", Remedy::local_model},
      {R"({"engine_check":{"ok":false,"reached_daemon":false}})", " ollama_local", Remedy::unanswered},
      {R"({"engine_kind":"install","engine_check":{"ok":false}})", "anthropic", Remedy::waiting_on_engine},
      {R"({"engine_check":{"ok":false,"reached_daemon":null}})", "anthropic", Remedy::waiting_on_engine},
      {R"({"engine_kind":"ready"})", "anthropic", Remedy::checking},
      {R"({"engine_kind":"ready","engine_check":{"ok":null}})", "anthropic", Remedy::checking},
      {R"({"engine_kind":"signin","engine_check":{"ok":false,"reached_daemon":true}})", "anthropic",
       Remedy::sign_in},
  };
  for (const Case& c : cases)
    EXPECT_EQ(model_of(c.facts, c.backend).remedy, c.want) << c.facts << " " << c.backend;
}

TEST(SetupChecklistModel, BrowserVerdictAndCounts) {
  struct Case {
    const char* facts;
    BrowserVerdict verdict;
    int total, done, failed;
  };
  // The verdict and the counts answer different questions. A skipped check can have the verdict
  // failed and still add nothing to the failed count, as in the "install" case. Withholding the
  // browser takes it out of the list, so the total drops to 1 and its stored failure is not
  // counted.
  const Case cases[] = {
      {"{}", BrowserVerdict::unknown, 2, 0, 0},
      {R"({"browser_withheld":true,"browser_check":{"ok":false},"engine_check":{"ok":true}})",
       BrowserVerdict::withheld, 1, 1, 0},
      {R"({"browser_check":{"ok":true},"engine_check":{"ok":false}})", BrowserVerdict::passed, 2, 1, 1},
      // Skipped and failed: not tried when the engine came after the browser check, else failed.
      {R"({"engine_kind":"ready","browser_check":{"ok":false,"skipped":true},"engine_when_browser_checked":false})",
       BrowserVerdict::not_tried, 2, 0, 0},
      {R"({"engine_kind":"ready","browser_check":{"ok":false,"skipped":true}})", BrowserVerdict::not_tried, 2,
       0, 0},
      {R"({"engine_kind":"ready","browser_check":{"ok":false,"skipped":true},"engine_when_browser_checked":true})",
       BrowserVerdict::failed, 2, 0, 0},
      {R"({"engine_kind":"install","browser_check":{"ok":false,"skipped":true}})", BrowserVerdict::failed, 2,
       0, 0},
      {R"({"engine_kind":"ready","browser_check":{"ok":false}})", BrowserVerdict::failed, 2, 0, 1},
      // A failed check that runs again is not counted as failed.
      {R"({"browser_check":{"ok":false},"browser_check_running":true,"engine_check":{"ok":false},)"
       R"("engine_check_running":true})",
       BrowserVerdict::failed, 2, 0, 0},
  };
  for (const Case& c : cases) {
    const SetupModel m = model_of(c.facts);
    EXPECT_EQ(m.browser, c.verdict) << c.facts;
    EXPECT_EQ(m.checks_total, c.total) << c.facts;
    EXPECT_EQ(m.checks_done, c.done) << c.facts;
    EXPECT_EQ(m.checks_failed, c.failed) << c.facts;
  }
}

TEST(SetupChecklistModel, RowSteps) {
  struct Case {
    const char* facts;
    StepState engine, funding, checks;
    bool waits_on_engine;
  };
  using S = StepState;
  // The second case has an unknown engine, yet funding does not wait on it because the service
  // gave no answer. "stalled" is not a run value the engine row knows, so that row stays idle. In
  // the same case the failed engine check does not end the checks row, since the remedy is still
  // to sign in.
  const Case cases[] = {
      {"{}", S::idle, S::idle, S::idle, true},
      {R"({"install_run":"running","engine_check":{"ok":false,"reached_daemon":false}})", S::running, S::idle,
       S::idle, false},
      {R"({"install_run":"finished","engine_kind":"ready","engine_check_running":true})", S::ended,
       S::running, S::running, false},
      {R"({"install_run":"stalled","engine_kind":"ready","engine_check":{"ok":false},"signin_run":"running"})",
       S::idle, S::waiting_for_you, S::idle, false},
      {R"({"engine_kind":"ready","engine_check":{"ok":false},"signin_run":"ended"})", S::idle, S::ended,
       S::idle, false},
      // Checks stop once one failed with the engine here and signed in.
      {R"({"engine_kind":"ready","engine_check":{"ok":true},"browser_check":{"ok":false},"browser_check_running":true})",
       S::idle, S::done, S::running, false},
      {R"({"engine_kind":"ready","engine_check":{"ok":true},"browser_check":{"ok":false}})", S::idle, S::done,
       S::ended, false},
      // Signed in but the engine gone: the funding row still waits on it.
      {R"({"engine_kind":"install","engine_check":{"ok":true},"browser_check":{"ok":false}})", S::idle,
       S::done, S::idle, true},
  };
  for (const Case& c : cases) {
    const SetupModel m = model_of(c.facts);
    EXPECT_EQ(m.engine_row.state, c.engine) << c.facts;
    EXPECT_EQ(m.funding_row.state, c.funding) << c.facts;
    EXPECT_EQ(m.checks_row.state, c.checks) << c.facts;
    EXPECT_EQ(m.funding_row.waits_on_engine, c.waits_on_engine) << c.facts;
  }
  // No check is running or failed here, so the checks row is idle and takes the start clock, 1,
  // and not the end clock, 2.
  const SetupModel clocks = model_of(
      R"({"install_ago":12.5,"install_quiet_for":3,"signin_ago":7,"checks_started_ago":1,"checks_ended_ago":2})");
  EXPECT_EQ(clocks.engine_row.clock, 12.5);
  EXPECT_EQ(clocks.engine_row.quiet_clock, 3.0);
  EXPECT_EQ(clocks.funding_row.clock, 7.0);
  EXPECT_EQ(clocks.checks_row.clock, 1.0);
  EXPECT_EQ(clocks.funding_row.quiet_clock, std::nullopt);
}

TEST(SetupChecklistModel, InstallStallsAfterThreeQuietMinutes) {
  struct Case {
    const char* facts;
    bool stalled;
  };
  // The engine is absent in these facts, so the clocks and `claude_installed` alone decide each
  // case in the table.
  const std::string running = R"("install_run":"running","engine_kind":"install")";
  // The limit itself counts as stalled: 180 does and 179.9 does not. With no clock at all the
  // quiet time is 0, so the last case is not stalled.
  const Case cases[] = {
      {R"("install_quiet_for":180)", true},
      {R"("install_quiet_for":179.9)", false},
      // Without a quiet clock, the time since the start counts.
      {R"("install_ago":180)", true},
      {R"("install_quiet_for":10,"install_ago":900)", false},
      {R"("install_quiet_for":500,"claude_installed":true)", false},
      {R"("install_quiet_for":500,"claude_installed":false)", true},
      {"", false},
  };
  for (const Case& c : cases) {
    // The comma is added only when a fact follows, because a trailing one would not be valid JSON.
    const std::string facts = "{" + running + (*c.facts ? "," : "") + c.facts + "}";
    EXPECT_EQ(model_of(facts).engine_stalled, c.stalled) << facts;
  }
  // A present engine ends the stall even while the installer is still reported as running.
  EXPECT_FALSE(
      model_of(R"({"install_run":"running","engine_kind":"ready","install_quiet_for":500})").engine_stalled);
  // A finished install cannot stall, however long it has been quiet.
  EXPECT_FALSE(model_of(R"({"install_run":"finished","install_quiet_for":500})").engine_stalled);
}

TEST(SetupChecklistModel, NextPhase) {
  // Words win over everything, so the last case moves on to working although its clip could not be
  // read. The JSON escape in the third case stands for an ideographic space, which is not visible
  // text. A clip without words leads to setup until its reading fails, which brings the question
  // back.
  const std::pair<const char*, NextPhase> cases[] = {
      {"{}", NextPhase::question},
      {R"({"answer":{"origin":"typed","text":" words "}})", NextPhase::working},
      {R"({"answer":{"origin":"typed","text":" \u3000 "}})", NextPhase::question},
      {R"({"answer":{"origin":"spoken","has_clip":true}})", NextPhase::setup},
      {R"({"answer":{"origin":"spoken","has_clip":true},"clip_read":"failed"})", NextPhase::question},
      {R"({"answer":{"origin":"spoken","has_clip":true,"text":"Two flats"},"clip_read":"failed"})",
       NextPhase::working},
  };
  for (const auto& [facts, want] : cases) EXPECT_EQ(model_of(facts).next_phase, want) << facts;
  // An answer counts as present as soon as the object is there, even with neither text nor clip.
  EXPECT_TRUE(model_of(R"({"answer":{"origin":"typed"}})").answer_present);
  EXPECT_FALSE(model_of("{}").answer_present);
}

}  // namespace
}  // namespace tavrin::decisions
