/*
 * Runs the acceptance commands through the real command table against a temporary vault, then
 * reads the acceptance file to see what was kept. A small fixture points the environment at that
 * vault, and the call helpers wait for a command's reply, with a recording shell showing whether
 * it asked to quit. The pure parts (the decision, the sheet's JSON, the banner for a given daemon
 * reply) are also tested directly. Tests that change state outside the vault, such as the
 * first-run flag and the tray check, must put it back.
 */
#include "desktop/acceptance_commands.h"

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <re2/re2.h>
#include <nlohmann/json.hpp>

#include "decisions/agent_acceptance/sheet.h"
#include "desktop/acceptance_file.h"
#include "desktop/command_table.h"
#include "desktop/shell_commands.h"
#include "desktop/test_support.h"
#include "utils/files/io_error.h"

using ::testing::HasSubstr;

namespace fs = std::filesystem;
using nlohmann::json;

namespace tavrin::desktop {
namespace acceptance_commands_tests {

using testing::Answer;
using testing::read_all;
using testing::RecordingShell;
using testing::ScopedEnv;
using testing::TempDir;

// A vault of its own with the application's own folders beside it, and no tmux, service or
// window registry within reach.
struct AcceptanceVault {
  // Members are built in the order written, so `dir` has to come first: the paths below are taken
  // from it. It is also destroyed last, after the environment overrides.
  TempDir dir;
  fs::path vault = dir / "vault";
  ScopedEnv chosen{"QUOBEL_VAULT", vault.string()};
  ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  ScopedEnv home{"HOME", (dir / "home").string()};
  // The fixture does not create this `bin` folder, so a program looked up by name in it is not
  // found.
  ScopedEnv path{"PATH", (dir / "bin").string()};
  ScopedEnv registry{"LOCALAPPDATA", std::nullopt};
  ScopedEnv tmux{"QUOBEL_TMUX_SOCKET", "quobel-acceptance-test"};
  // Only the vault folder itself is made. `.quobel` is left for the writer to create, which the
  // first answer in a test relies on.
  AcceptanceVault() { fs::create_directories(vault); }
  // The path is spelled out here and not taken from acceptance_file_path(), so that comparing the
  // two means something.
  fs::path file() const { return vault / ".quobel" / "browser-handover.json"; }
  // Writes raw bytes past the record writer, which makes it possible to plant a file that is no
  // valid record.
  void put(std::string_view text) const {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << text;
  }
};

// The reply may come from another thread, so the promise stays on this stack until get() has
// returned. A second reply would throw, since a promise takes its value once.
Answer call(Shell& shell, const std::string& name, const std::string& payload) {
  std::promise<Answer> answer;
  auto got = answer.get_future();
  Invocation inv{name, payload, false, Reply([&answer](bool ok, std::string text) {
                   answer.set_value({ok, text});
                 })};
  // A name the dispatcher does not take returns at once; waiting on the future could then block
  // for ever.
  if (!dispatch_command(app_command_table(), shell, std::move(inv)))
    return {false, command_not_found_text(name)};
  return got.get();
}

// For tests that do not look at the shell: each call gets a fresh one, and what it recorded is
// dropped.
Answer call(const std::string& name, const std::string& payload) {
  RecordingShell shell;
  return call(shell, name, payload);
}

// With exceptions turned off, text that is not JSON gives a discarded value where parse would
// otherwise throw. The expectation on `ok` prints the error text when the command failed.
json value_of(const Answer& a) {
  EXPECT_TRUE(a.ok) << a.text;
  return json::parse(a.text, nullptr, false);
}

// Matches the whole text but only its shape: whole seconds and a final `Z` are required, while
// `9999-99-99T99:99:99Z` would also pass.
bool civil_utc(const std::string& text) {
  return RE2::FullMatch(text, R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
}

TEST(AcceptanceDecision, ByRecordAndTrigger) {
  decisions::AcceptanceRecord declined;
  // The list holds the default trigger besides a login slug, which is why the case without a
  // trigger comes out withheld.
  declined.declined = {"login-nordea", "setup:browser-check"};
  // A copy that differs only in its time, so the case that expects `proceed` for a declined slug
  // shows the acceptance alone turning the answer.
  decisions::AcceptanceRecord accepted = declined;
  accepted.acceptedAt = "2026-11-02T09:14:00Z";
  struct Case {
    const char* what;
    std::optional<std::string> trigger;
    std::optional<decisions::AcceptanceRecord> record;
    AcceptanceDecision want;
  };
  const Case cases[] = {
      {"no record", "login-nordea", std::nullopt, AcceptanceDecision::present},
      {"accepted, declined too", "login-nordea", accepted, AcceptanceDecision::proceed},
      {"declined slug", "login-nordea", declined, AcceptanceDecision::withheld},
      {"no trigger is the default one", std::nullopt, declined, AcceptanceDecision::withheld},
      {"other slug", "login-op", declined, AcceptanceDecision::present},
      {"compared exactly", "Login-Nordea", declined, AcceptanceDecision::present},
      {"empty record, default trigger", std::nullopt, decisions::AcceptanceRecord{},
       AcceptanceDecision::present},
  };
  for (const Case& c : cases) EXPECT_EQ(acceptance_decision(c.trigger, c.record), c.want) << c.what;
  EXPECT_EQ(acceptance_decision_word(AcceptanceDecision::proceed), "proceed");
  EXPECT_EQ(acceptance_decision_word(AcceptanceDecision::present), "present");
  EXPECT_EQ(acceptance_decision_word(AcceptanceDecision::withheld), "withheld");
}

// The text is compared whole, so key order counts. `decline_answer`, `withhold_index` and
// `wording` are not set in the test; their values in the expected text are the struct's own
// defaults.
TEST(ConsentPayload, SortedKeysNullLinksAndAnEmptyDeclineAnswer) {
  decisions::AcceptanceSheet sheet;
  sheet.opening = "Before we start";
  sheet.points = {"one", "two"};
  sheet.terms = {{"Read ", std::nullopt}, {"the terms", "https://example.test/terms"}};
  sheet.accept_label = "Yes";
  sheet.decline_label = "No";
  EXPECT_EQ(consent_payload_json(sheet).dump(),
            R"({"accept_label":"Yes","decline_answer":"","decline_label":"No","opening":"Before we start",)"
            R"("points":["one","two"],"terms":[{"text":"Read ","url":null},)"
            R"({"text":"the terms","url":"https://example.test/terms"}],"withhold_index":1,"wording":4})");
}

TEST(AcceptanceAnswer, DeclinesAcceptsAndWhatItKeeps) {
  AcceptanceVault v;
  // Compares the path from the current vault, found through the environment, with the fixture's
  // own spelling. A mismatch here would mean the rest of the test looks at another file.
  EXPECT_EQ(acceptance_file_path(), v.file());
  // Declined twice: listed once, true both times; the folder is made on the way.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(call("acceptance_answer", R"({"slug":"login-nordea","accept":false})"), (Answer{true, "true"}))
        << i;
  auto record = read_acceptance_file(v.vault);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->declined, std::vector<std::string>{"login-nordea"});
  EXPECT_FALSE(record->acceptedAt);

  EXPECT_EQ(
      call("acceptance_answer", R"({"slug":"login-op","questionText":"May I sign in to OP?","accept":true})"),
      (Answer{true, "true"}));
  // Kept as the baseline: the later acceptances are compared with this whole record.
  const auto first = read_acceptance_file(v.vault);
  ASSERT_TRUE(first && first->acceptedAt);
  EXPECT_TRUE(civil_utc(*first->acceptedAt)) << *first->acceptedAt;
  EXPECT_EQ(first->wording, 4);
  EXPECT_EQ(first->product, "Quobel");
  EXPECT_EQ(first->atTrigger, "login-op");
  EXPECT_EQ(first->atQuestion, "login-op");
  EXPECT_EQ(first->atQuestionText, "May I sign in to OP?");
  // Accepting does not clear the declines made before it.
  EXPECT_EQ(first->declined, std::vector<std::string>{"login-nordea"});

  // A later acceptance keeps the first one whole; a later decline still joins the list.
  EXPECT_EQ(call("acceptance_answer", R"({"slug":"login-s-pankki","accept":true})"), (Answer{true, "true"}));
  // Nothing was changed, neither the time nor the trigger, and yet the reply was true: it says
  // that an acceptance is on file, not that this call made it.
  EXPECT_EQ(read_acceptance_file(v.vault), first);
  EXPECT_EQ(call("acceptance_accept_for_close", "{}"), (Answer{true, "true"}));
  EXPECT_EQ(read_acceptance_file(v.vault), first);
  EXPECT_EQ(call("acceptance_answer", R"({"slug":"login-op","accept":false})"), (Answer{true, "true"}));
  // Only the time is compared, because the declined list has now grown by `login-op`.
  EXPECT_EQ(read_acceptance_file(v.vault)->acceptedAt, first->acceptedAt);

  // A file that is no record is replaced by a fresh one; without a question there is none.
  v.put("{\"acceptedAt\": \"2026-");
  EXPECT_EQ(call("acceptance_answer", R"({"slug":"login-op","accept":true})"), (Answer{true, "true"}));
  const auto fresh = read_acceptance_file(v.vault);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->atTrigger, "login-op");
  // The slug alone makes no question. Without `questionText` it is stored as the trigger only,
  // whereas the first acceptance above filled `atQuestion` too.
  EXPECT_FALSE(fresh->atQuestion);
  EXPECT_TRUE(fresh->declined.empty());

  EXPECT_EQ(call("acceptance_answer", R"({"accept":true})"),
            (Answer{false,
                    "invalid args `slug` for command `acceptance_answer`: command acceptance_answer missing "
                    "required key slug"}));
}

TEST(AcceptanceAnswer, AFolderThatCannotBeMadeIsReportedAndNothingChanges) {
  AcceptanceVault v;
  // `.quobel` taken by a file.
  std::ofstream(v.vault / ".quobel") << "not a folder";
  // The system's own reason follows this prefix and differs between platforms, so the test asks
  // only that some text comes after it.
  const std::string made = "could not make " + (v.vault / ".quobel").string() + ": ";
  // Each entry is a command and its payload, split at the first bar. All four reach the same
  // writer, so they must fail with the same sentence.
  for (const char* command : {R"(acceptance_answer|{"slug":"login-op","accept":true})",
                              R"(acceptance_answer|{"slug":"x","accept":false})",
                              "acceptance_accept_for_close|{}", R"(consent_banner_answer|{"accept":true})"}) {
    const std::string_view c(command);
    const auto bar = c.find('|');
    RecordingShell shell;
    const Answer got = call(shell, std::string(c.substr(0, bar)), std::string(c.substr(bar + 1)));
    EXPECT_FALSE(got.ok) << command;
    EXPECT_TRUE(got.text.starts_with(made) && got.text.size() > made.size()) << got.text;
    // An acceptance that could not be stored must not end the application, not even when it was
    // given on the banner.
    EXPECT_FALSE(shell.exit_code) << command;
  }
  EXPECT_EQ(read_all(v.vault / ".quobel"), "not a folder");

  // A vault that is not a folder at all.
  AcceptanceVault w;
  // fs::remove deletes a folder only when it is empty, which the fixture's vault still is. `w` is
  // built while `v` is alive, so its environment overrides are the ones in force; locals are
  // destroyed in reverse order.
  fs::remove(w.vault);
  std::ofstream(w.vault) << "a file";
  const Answer got = call("acceptance_answer", R"({"slug":"login-op","accept":true})");
  EXPECT_FALSE(got.ok);
  EXPECT_TRUE(got.text.starts_with("could not make " + (w.vault / ".quobel").string() + ": ")) << got.text;
  EXPECT_EQ(read_all(w.vault), "a file");
}

// Passes the vault's path straight to the reader and writer, so no environment is needed. The
// vault folder does not exist at first; the first write has to make it.
TEST(AcceptanceFile, AWriteStoppedAfterTheTemporaryFileKeepsTheOldRecord) {
  TempDir dir;
  const fs::path vault = dir / "vault";
  auto old = decisions::acceptance_add_trigger(std::nullopt, "login-nordea");
  ASSERT_TRUE(write_acceptance_record(vault, old));
  const std::string before = read_all(acceptance_file_path(vault));
  const auto accepted =
      decisions::acceptance_record_for_trigger(old, "2026-11-02T09:14:00Z", std::nullopt, std::nullopt);
  int renames = 0;
  std::string written;
  // The writer takes its rename step as a function. This one fails with EIO without renaming,
  // which leaves things as they are between the finished temporary file and the replacement.
  // `from` is a name inside `.quobel`, hence the path put together to read it.
  auto written_then_stopped = detail::write_acceptance_record_with(
      vault, accepted, [&](int, const std::string& from, const std::string&) -> Result<void> {
        ++renames;
        // The new record is complete in its temporary sibling when the write is cut off.
        written = read_all(vault / ".quobel" / from);
        return fail(utils::io_error(EIO));
      });
  ASSERT_FALSE(written_then_stopped);
  EXPECT_EQ(written_then_stopped.error().to_string(), "could not record it in " +
                                                          acceptance_file_path(vault).string() + ": " +
                                                          utils::io_error(EIO).to_string());
  // At least one, not exactly one: how often the writer tries the rename is left open.
  EXPECT_GE(renames, 1);
  EXPECT_EQ(written, decisions::acceptance_record_json(accepted));
  // The bytes are compared first and the parsed record after, so a rewrite with the same meaning
  // would be noticed as well.
  EXPECT_EQ(read_all(acceptance_file_path(vault)), before);
  EXPECT_EQ(read_acceptance_file(vault), old);
  // One entry is the old record itself; a second would be the temporary file that the writer must
  // remove when the rename fails.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(vault / ".quobel")) ++entries;
  EXPECT_EQ(entries, 1u) << "the temporary file was left behind";
}

TEST(AcceptanceSheetCommands, WhichCardsAskAndWhatTheyAnswer) {
  AcceptanceVault v;
  for (const char* payload :
       {R"({"kind":"judgment","slug":"login-nordea"})", R"({"slug":"login-nordea"})",
        R"({"kind":"","slug":"login-nordea","locale":"fi"})", R"({"kind":"Login","slug":"a"})"})
    EXPECT_EQ(call("acceptance_for", payload), (Answer{true, R"({"decision":null})"})) << payload;

  // No record: the login form (declining withholds this one hand-over) and the close form.
  json login = value_of(call("acceptance_for", R"({"kind":"login","slug":"login-nordea"})"));
  EXPECT_EQ(login["decision"], "present");
  EXPECT_EQ(login["copy"]["wording"], 4);
  // This is where the two forms differ: the login sheet has a text to send on a decline, while the
  // close sheet's is empty, as declining there quits.
  EXPECT_NE(login["copy"]["decline_answer"], "");
  json close = value_of(call("acceptance_before_close", R"({"locale":"en-GB"})"));
  EXPECT_EQ(close["decision"], "present");
  EXPECT_EQ(close["copy"]["decline_answer"], "");
  EXPECT_EQ(close["copy"]["wording"], 4);
  // The `false` stands for an engine that is not Codex, which is what the bare fixture gives.
  // `en-GB` must arrive as language and region apart.
  EXPECT_EQ(close["copy"],
            consent_payload_json(decisions::agent_acceptance_payload(true, false, {"en", "GB"})));

  // The decline withholds this slug only: the next calls still get `present` for `login-op` and
  // for the close of set-up. The spaces around ` login ` are tolerated, though the capital in
  // `Login` was not.
  ASSERT_EQ(call("acceptance_answer", R"({"slug":"login-nordea","accept":false})"), (Answer{true, "true"}));
  EXPECT_EQ(call("acceptance_for", R"({"kind":"login","slug":"login-nordea"})"),
            (Answer{true, R"({"copy":null,"decision":"withheld"})"}));
  EXPECT_EQ(value_of(call("acceptance_for", R"({"kind":" login ","slug":"login-op"})"))["decision"],
            "present");
  EXPECT_EQ(value_of(call("acceptance_before_close", "{}"))["decision"], "present");
  ASSERT_EQ(call("acceptance_accept_for_close", "{}"), (Answer{true, "true"}));
  EXPECT_EQ(read_acceptance_file(v.vault)->atTrigger, "setup:browser-check");
  // The slug is still on the declined list, but the acceptance made at the close now lets it
  // proceed.
  EXPECT_EQ(call("acceptance_for", R"({"kind":"login","slug":"login-nordea"})"),
            (Answer{true, R"({"copy":null,"decision":"proceed"})"}));
  EXPECT_EQ(call("acceptance_before_close", "{}"), (Answer{true, R"({"copy":null,"decision":"proceed"})"}));
}

TEST(ConsentBanner, ShownOnlyWhileRequiredAndUnanswered) {
  AcceptanceVault v;
  const std::optional<std::string> none;
  // These replies fail for different reasons: no JSON object, not required, no answer state,
  // already answered, or a value that is not a JSON boolean. `1` and `"true"` do not count as
  // true.
  for (const char* reply :
       {"not json", "[1]", R"({"ok":true,"required":false,"answered":false})",
        R"({"ok":true,"required":true})", R"({"ok":true,"required":true,"answered":true})",
        R"({"ok":true,"required":true,"answered":null})", R"({"required":1,"answered":false})",
        R"({"required":"true","answered":false})", R"({"required":true,"answered":"false"})"})
    EXPECT_EQ(consent_banner_json(std::string(reply), none), "null") << reply;
  EXPECT_EQ(consent_banner_json(std::nullopt, none), "null");

  const json banner =
      json::parse(consent_banner_json(R"({"ok":true,"required":true,"answered":false})", "en"));
  EXPECT_EQ(banner["title"], "Quobel is waiting for your go-ahead");
  EXPECT_EQ(banner["read"], "Read the terms");
  EXPECT_THAT(banner["detail"].get<std::string>(), HasSubstr("Quobel"));
  // A bare `en` has no region, so the expected locale leaves that half empty.
  EXPECT_EQ(banner["copy"],
            consent_payload_json(decisions::agent_acceptance_payload(true, false, {"en", {}})));

  // No service to ask, and the first-run screens showing: no banner either way.
  EXPECT_EQ(call("consent_banner", "{}"), (Answer{true, "null"}));
  // This flag lives outside the vault and outlasts the fixture, which is why it is set back below;
  // left on, it would hide the banner from later tests in the same process.
  ASSERT_EQ(call("first_run_on_screen", R"({"showing":true})"), (Answer{true, "null"}));
  EXPECT_EQ(call("consent_banner", R"({"locale":"en"})"), (Answer{true, "null"}));
  ASSERT_EQ(call("first_run_on_screen", R"({"showing":false})"), (Answer{true, "null"}));
}

TEST(ConsentBanner, AnsweredOnItsSheet) {
  AcceptanceVault v;
  // Each decline records the default trigger once and ends the application.
  for (int i = 0; i < 2; ++i) {
    RecordingShell shell;
    EXPECT_EQ(call(shell, "consent_banner_answer", R"({"accept":false})"), (Answer{true, "false"}));
    // Zero is an ordinary exit. The field is empty until the shell is told to quit, so this also
    // proves that the decline did so.
    EXPECT_EQ(shell.exit_code, 0);
  }
  // Two declines leave one entry, so adding the same trigger again does not make the list grow.
  EXPECT_EQ(read_acceptance_file(v.vault)->declined, std::vector<std::string>{"setup:browser-check"});
  EXPECT_FALSE(read_acceptance_file(v.vault)->acceptedAt);

  RecordingShell shell;
  EXPECT_EQ(call(shell, "consent_banner_answer", R"({"accept":true})"), (Answer{true, "true"}));
  EXPECT_FALSE(shell.exit_code);
  const auto record = read_acceptance_file(v.vault);
  ASSERT_TRUE(record && record->acceptedAt);
  EXPECT_TRUE(civil_utc(*record->acceptedAt));
  EXPECT_EQ(record->atTrigger, "setup:browser-check");
  // Accepting after a decline works and leaves the old entry in place; the stored time is what
  // changes the decision from then on.
  EXPECT_EQ(record->declined, std::vector<std::string>{"setup:browser-check"});

  // A decline that cannot be written still ends the application.
  AcceptanceVault w;
  std::ofstream(w.vault / ".quobel") << "not a folder";
  RecordingShell quitting;
  // The reply is the same as for a decline that was stored. An acceptance in the same situation
  // reports the failure and keeps running.
  EXPECT_EQ(call(quitting, "consent_banner_answer", R"({"accept":false})"), (Answer{true, "false"}));
  EXPECT_EQ(quitting.exit_code, 0);
}

TEST(CloseNotice, TheFixedWords) {
  // The check is shared by the whole process, so it is replaced twice and then cleared before the
  // test ends.
  set_tray_check([] { return true; });
  // The command reads no arguments, and an unknown key in the payload does not make it fail.
  const Answer with_tray = call("close_notice", R"({"extra":1})");
  EXPECT_EQ(
      with_tray,
      (Answer{true, R"({"body":"You'll find Quobel in the notification area, by the clock )"
                    "\u2014"
                    R"( click it to open this window again, or to quit properly.",)"
                    R"("keep":"Close the window, keep working",)"
                    R"("quit":"Quit Quobel","title":"Quobel keeps working after you close this window"})"}));
  // With no tray host, or no tray at all (a vault window's copy), there is no notification area
  // to point to.
  set_tray_check([] { return false; });
  const Answer without_tray = call("close_notice", "{}");
  // With no check set, the reply must equal the one for a check that says no, so the notice does
  // not promise a notification area by default.
  set_tray_check({});
  EXPECT_EQ(call("close_notice", "{}"), without_tray);
  EXPECT_EQ(
      without_tray,
      (Answer{true, R"({"body":"To bring this window back, open Quobel again from your applications )"
                    "—"
                    R"( or quit it now if you are done.","keep":"Close the window, keep working",)"
                    R"("quit":"Quit Quobel","title":"Quobel keeps working after you close this window"})"}));
}

}  // namespace acceptance_commands_tests
}  // namespace tavrin::desktop
