// Every long text the service hands an agent or an MCP client, as it is built for a fixed set of
// inputs (each branch that changes the words), compared byte for byte with its file under
// testdata/agent_texts/. The values carry braces of their own, so a filling that runs twice
// over a text shows. QUOBEL_REWRITE_FIXTURES=1 writes the files instead, to be read over before
// they are committed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon/support/troubleshoot.h"
#include "daemon/verify/browser_repair.h"
#include "decisions/i18n/language_instruction.h"
#include "decisions/money_round/ask_text.h"
#include "decisions/money_round/ledger_rows.h"
#include "mcp/build_mcp_server.h"
#include "mcp/request_dispatch.h"
#include "mcp/tools/reports/bug_report_tools.h"
#include "services/agent_files/skill_texts.h"
#include "services/node_runtime/node_install.h"
#include "services/other_editions/naf_review/review_pass.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/files/file_io.h"
#include "workers/dreamer/run_briefs.h"
#include "workers/other_editions/utility_cron/utility_brief.h"
#include "workers/triage_processor/triage_prompt.h"

namespace tavrin::daemon {
namespace {

namespace fs = std::filesystem;

// Filled by position, so the values must stay in the order in which the struct declares its
// fields. The first two give one moment in two spellings: 21:00:04 UTC on 1 April 2025 as a
// timestamp, and 20250401-210004 in compact form.
support::LaunchPromptFacts launch_facts() {
  return {"2025-04-01T21:00:04+00:00",
          "20250401-210004",
          "Quobel",
          "It stopped importing {photos} after {app} updated.",
          "app line 1\napp line {2}",
          "daemon line 1\ndaemon line {note}",
          "assets: 12 {stats}",
          "/home/ada/Vault"};
}

// Only the engine flag and the language vary here; the result path and the browser program stay
// fixed. A difference between the stored repair texts therefore comes from one of those two or
// from the Node runtime that the case passes beside them.
verify::BrowserRepairInputs repair_inputs(bool codex, std::optional<std::string> language) {
  verify::BrowserRepairInputs in;
  in.result_path = "/home/ada/Vault/.claude/browser-check-result.json";
  in.language = std::move(language);
  // Copied from the field, not from the parameter, which has been moved from by now. With no
  // language both stay empty; with "de" both hold "de".
  in.locale = in.language;
  in.codex = codex;
  in.browser_program = "chromium";
  return in;
}

// One runtime of each form for the repair prompts. The managed one names its folder, while the
// machine one has an empty path and only a version.
const services::NodeRuntime kManagedNode{services::NodeRuntime::Form::Managed,
                                         "/home/ada/.local/share/quobel/node", "22.11.0"};
const services::NodeRuntime kMachineNode{services::NodeRuntime::Form::Machine, {}, "22.3.0"};

// The whole tools/list answer over every registered tool, the withheld group included.
std::string tools_list_answer() {
  // The catalogue has to be filled before the request is dispatched, or there would be no tools
  // for the answer to list.
  mcp::McpToolServer server;
  mcp::fill_tool_catalogue(server);
  // The dispatch is asynchronous; this runtime exists for the one call, and block_on waits on it
  // until the answer is there.
  utils::Runtime rt(1);
  auto answer =
      utils::block_on(rt, mcp::dispatch_mcp_request(server, "tools/list", nlohmann::json::object(), {}));
  // The call expects a JSON value in the answer; std::get throws if it holds something else, which
  // fails the test rather than storing an error. nlohmann::json sorts object keys, so the order in
  // which members were added does not show in the dump. The closing line feed belongs to the
  // stored file.
  return std::get<nlohmann::json>(answer).dump(2) + "\n";
}

// The kind has to be set here, because a default-made state is what the language-not-chosen case
// passes. An empty country list is a valid input and has a case of its own.
decisions::LocaleSettingState chosen_language(std::string language, std::vector<std::string> countries) {
  decisions::LocaleSettingState state;
  state.kind = decisions::LocaleSettingState::Kind::chosen;
  state.setting = {std::move(language), std::move(countries)};
  return state;
}

// Rows differ only in id and name, so a test can tell two rows apart by either. The name may be
// empty, as in the case with two rows.
decisions::MoneyRow money_row(std::string id, std::string name) {
  decisions::MoneyRow row;
  row.id = std::move(id);
  row.date = "2025-03-{04}";
  row.bank_text = "CARD {4411} GROCER";
  // The escape takes exactly four hex digits, so this is U+2212, the minus sign, followed by the
  // plain text 154.00.
  row.amount_text = "\u2212154.00";
  row.name = std::move(name);
  return row;
}

// The text is a callable, so filling the table runs none of the builders; each text is made when
// the loop reaches its row.
struct Case {
  const char* file;
  std::function<std::string()> text;
};

// One test walks the whole table, and each row either rewrites its file or is compared with it. A
// text that differs is reported and the walk goes on, while a file that cannot be opened ends it.
TEST(AgentTexts, MatchTheirGoldenFiles) {
  // 23:00:04 at +02:00 is 21:00:04 UTC, the same moment as in the launch facts. The two month
  // cases capture this start by copy; one passes no month and the other names 2025-02.
  workers::BriefStart start{"2025-04-01T23:00:04.512301+02:00", "2025-04-01", "/home/ada/Vault", "Quobel"};
  // Nothing else lists the builders, so a new branch that changes the words needs a row here. File
  // names must be unique: two rows with the same name would overwrite each other in rewrite mode
  // and could not both match afterwards.
  const std::vector<Case> cases = {
      {"troubleshoot-launch.md", [] { return support::troubleshoot_launch_prompt(launch_facts()); }},
      {"troubleshoot-summary.md",
       [] {
         return support::troubleshoot_summary_prompt("Quobel", "Photos {stopped}", "app {log}",
                                                     "daemon {log}");
       }},
      {"follow-up-diagnosis.md",
       [] {
         return support::follow_up_diagnosis_prompt("Quobel", "the Photos screen", "It {froze}.",
                                                    "r-20250401-7");
       }},
      {"review-message-filled.md",
       [] {
         return services::message_review_prompt(
             "Notes/growth/maps/acme/drafts/{ada}.md", "Notes/growth/maps/acme/parties/{ada}.md",
             "Notes/growth/maps/acme", "conversation_free_first", "2025-04-01");
       }},
      {"review-listing-filled.md",
       [] {
         return services::listing_review_prompt(
             "Notes/growth/maps/acme/drafts/{launch}.md", "Notes/growth/maps/acme/assets/{kit}.md",
             "directory {listing}", "Notes/growth/maps/acme", "2025-04-01");
       }},
      {"browser-repair-claude-managed.md",
       [] { return verify::browser_repair_prompt(repair_inputs(false, std::nullopt), kManagedNode); }},
      {"browser-repair-claude-machine-de.md",
       [] { return verify::browser_repair_prompt(repair_inputs(false, "de"), kMachineNode); }},
      {"browser-repair-codex-managed-sv.md",
       [] { return verify::browser_repair_prompt(repair_inputs(true, "sv"), kManagedNode); }},
      {"browser-repair-codex-machine.md",
       [] { return verify::browser_repair_prompt(repair_inputs(true, std::nullopt), kMachineNode); }},
      {"triage-qwen3.md",
       [] { return workers::triage_prompt("Call the {dentist} tomorrow", "health, {home}", "qwen3:4b"); }},
      {"triage-other-model.md", [] { return workers::triage_prompt("We talked {a lot}.", "", "llama3.2"); }},
      {"app-tools-section.md", [] { return workers::app_tools_brief_section(); }},
      {"brief-tail.md", [] { return workers::brief_tail("weekly", "Quobel"); }},
      {"monthly-default-month.md", [start] { return workers::month_brief(start, std::nullopt); }},
      {"monthly-chosen-month.md", [start] { return workers::month_brief(start, "2025-02"); }},
      {"period-close-section.md", [] { return workers::period_close_section(" 2025-Q1 "); }},
      {"one-map-scan-line.md", [] { return workers::one_map_scan_line("acme-shop"); }},
      {"bug-report-background-refusal.md",
       [] { return mcp::background_submission_refusal("dreamer {round}"); }},
      {"skill-calling-the-app.md", [] { return std::string(services::calling_the_app_paragraph()); }},
      {"skill-brand.md", [] { return std::string(services::brand_skill_body()); }},
      {"skill-bug-report.md", [] { return std::string(services::skill_body_bug_report()); }},
      {"skill-browser-automation.md", [] { return std::string(services::skill_body_browser_automation()); }},
      {"skill-money-act.md", [] { return std::string(services::skill_body_money_act()); }},
      {"skill-after-close.md", [] { return std::string(services::skill_body_after_close()); }},
      {"skill-money-pictures.md", [] { return std::string(services::skill_body_money_pictures()); }},
      {"skill-money-data-request.md", [] { return std::string(services::skill_body_money_data_request()); }},
      {"skill-money-research.md", [] { return std::string(services::skill_body_money_research()); }},
      {"skill-browser-ref-contributing.md", [] { return std::string(services::browser_ref_contributing()); }},
      {"skill-browser-ref-input-and-forms.md",
       [] { return std::string(services::browser_ref_input_and_forms()); }},
      {"skill-browser-ref-page-recipes.md", [] { return std::string(services::browser_ref_page_recipes()); }},
      {"skill-browser-ref-renderer-health.md",
       [] { return std::string(services::browser_ref_renderer_health()); }},
      {"skill-browser-ref-windows.md", [] { return std::string(services::browser_ref_windows()); }},
      {"utility-brief.md",
       [] {
         return workers::utility_cron_brief("2025-04-01T21:00:04Z", "/home/ada/{Vault}", "## The {tools}",
                                            "Quobel");
       }},
      {"language-chosen.md",
       [] {
         return decisions::language_instruction(chosen_language("sv", {"FI", "SE"}));
       }},
      {"language-chosen-nowhere.md",
       [] { return decisions::language_instruction(chosen_language("de", {})); }},
      {"language-not-chosen.md", [] { return decisions::language_instruction({}); }},
      {"language-unreadable.md",
       [] {
         // The setting stays empty, so the text can depend only on the kind.
         return decisions::language_instruction({decisions::LocaleSettingState::Kind::unreadable, {}});
       }},
      {"ask-home.md",
       [] { return decisions::money_ask_text("said", {}, std::nullopt, " why is {rent} up "); }},
      {"ask-payment.md",
       [] { return decisions::money_ask_text("said about a payment", {}, "stream-{tv}", "Cancel it!"); }},
      {"ask-another-set.md",
       [] { return decisions::money_ask_text("asked for another set", {}, std::nullopt, std::nullopt); }},
      {"ask-details-one-row.md",
       [] {
         return decisions::money_ask_text("marked it as mine", {money_row("r-{1}", "Grocer {Oy}")},
                                          std::nullopt, std::nullopt);
       }},
      {"ask-details-rows.md",
       [] {
         // Two unnamed rows with both optional texts given, where the case before has one named
         // row and neither text.
         return decisions::money_ask_text("split", {money_row("r-1", ""), money_row("r-{2}", "")}, "food {x}",
                                          "half is {hers}");
       }},
      {"catch-up-all.md",
       [] {
         // The four catch-up rows vary three arguments: both lists filled, the first list empty,
         // both filled with the flag set, and both empty with the flag set.
         return decisions::catch_up_ask_text({"rows-{v2}"}, {"bank-{a}", "card"}, false);
       }},
      {"catch-up-fetch-only.md", [] { return decisions::catch_up_ask_text({}, {"bank-{a}"}, false); }},
      {"catch-up-reports-only.md",
       [] { return decisions::catch_up_ask_text({"rows-{v2}"}, {"bank-{a}"}, true); }},
      {"catch-up-reports-nothing-to-fetch.md", [] { return decisions::catch_up_ask_text({}, {}, true); }},
      {"mcp-tools-list.json", [] { return tools_list_answer(); }},
  };
  // Without the variable the path is relative, so the test must then run from the root of the
  // source tree.
  const char* root = std::getenv("QUOBEL_SOURCE_DIR");
  const fs::path dir = fs::path(root ? root : ".") / "service/src/daemon/testdata/agent_texts";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string text = c.text();
    const fs::path file = dir / c.file;
    // The variable only has to be set; its value is not looked at, so 0 also turns rewriting on.
    if (std::getenv("QUOBEL_REWRITE_FIXTURES")) {
      fs::create_directories(dir);
      // Binary mode keeps line feeds as they are on platforms that would translate them. The
      // temporary stream is closed at the end of the statement.
      std::ofstream(file, std::ios::binary) << text;
      // A rewritten file is not compared, so a run in this mode says nothing about whether the
      // texts had changed.
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    std::stringstream stored;
    // An empty file sets the fail bit on the string stream, but its text is still the empty
    // string, so the comparison holds.
    stored << in.rdbuf();
    EXPECT_EQ(stored.str(), text) << file;
  }
}

}  // namespace
}  // namespace tavrin::daemon
