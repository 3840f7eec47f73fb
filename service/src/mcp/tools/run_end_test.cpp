// `signal_run_complete` over a scratch vault: no sentinel variable, the late answers that stop an
// ending once (and the cards that never do), the money round's checks in their order, the
// sentinel written in a folder made for it, and the notice to the service with both wordings.
#include "mcp/tools/run_end.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "mcp/tool_support/question_cards_test_support.h"
#include "testing/canned_http_server.h"
#include "time/rfc3339.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::mcp {
namespace {

using question_test_support::QuestionCardVault;
using question_test_support::tool_answer_text;
namespace fs = std::filesystem;

// The two endings the success reply can have: the first when the service took the notice, the
// second when it did not. Each carries its own leading punctuation because ended() puts it
// straight after "complete".
constexpr std::string_view kToldDirectly = ", and the app has been told directly.";
constexpr std::string_view kNextSweep = "; the app will notice on its next sweep.";

// Adds sessions, sentinel paths and money files to the scratch vault of question cards. A test
// writes cards or notes, ends a named session and compares the reply text, so most wordings below
// are pinned to the letter.
class RunEndTest : public QuestionCardVault {
 protected:
  // The stand-in service files the cards and takes no notice of an ending.
  void SetUp() override { QuestionCardVault::SetUp(); }
  // Runs the call under whatever environment is in force, so a test that uses this directly must
  // keep its ScopedEnv alive until it returns.
  std::string end_run() { return tool_answer_text(run_signal_run_complete(server_)); }
  // Ends a session named `session` whose sentinel lies in a folder not made yet, named as the
  // service names it: the session's own folder, and "done" in it.
  std::string end_session(const std::string& session) {
    // A named object, so the variable stays set until end_run() has returned.
    tavrin::testing::ScopedEnv sentinel("TV_COMPLETION_SENTINEL", sentinel_path(session).string());
    return end_run();
  }
  // The session's name is the parent folder here, not the file name. The first ending has to make
  // the whole chain of folders.
  fs::path sentinel_path(const std::string& session) const {
    return scratch_.path() / "sentinels" / "new" / session / "done";
  }
  // The complete reply, meant for equality checks, so anything added to it fails the test.
  std::string ended(const std::string& session, std::string_view wording) const {
    return "ok: Run marked complete" + std::string(wording) +
           "\n(sentinel: " + sentinel_path(session).string() + ")";
  }
  // An answered card this session (or `by`) picked up `ago` seconds before now.
  void picked_up_card(const std::string& slug, std::int64_t ago, const std::string& by = kSession,
                      std::string_view status = "answered") {
    // A negative `ago` gives a time still to come: -30 is half a minute from now.
    const auto at = timefmt::utc_z_seconds_text({timefmt::now().seconds - ago, 0});
    // The slug is file name, question and answer in one. The quotes inside the answer are escaped
    // in the card, so `a-first` is stored as "Use \"a-first\"" and the reply must show it with the
    // backslashes gone.
    tavrin::testing::write_file(
        questions() / (slug + ".md"),
        fmt::format("---\nslug: {0}\nquestion: \"What about {0}?\"\nstatus: {1}\nanswer: "
                    "\"Use \\\"{0}\\\"\"\npicked_up_at: \"{2}\"\npicked_up_by: {3}\n---\n",
                    slug, status, at, by));
  }
  // `relative` may hold a subfolder, as in `views/spending.md`. Writing the same name again
  // replaces the note, which lets one test walk through several states.
  void money_file(const std::string& relative, std::string_view text) {
    tavrin::testing::write_file(vault_ / "Notes" / "money" / relative, text);
  }

  // Also the default `picked_up_by` of a card, so a card made without naming a session belongs to
  // this one and not to the money round.
  static constexpr const char* kSession = "qbl-dreamer-weekly-v1234-99";
  static constexpr const char* kMoneySession = "qbl-dreamer-money-round-v1234-99";
};

TEST_F(RunEndTest, WithoutTheVariableNothingIsSignalled) {
  // Removes the variable outright, so the result does not depend on the environment the tests are
  // started from.
  tavrin::testing::ScopedEnv none("TV_COMPLETION_SENTINEL", std::nullopt);
  EXPECT_EQ(end_run(),
            "refused: No TV_COMPLETION_SENTINEL in this session's environment, so there is nothing to "
            "signal. This tool "
            "only works inside an app-spawned background session. If your prompt gave you a `touch <path>` "
            "fallback, "
            "use that instead.");
  // The refusal leaves the vault alone: not even the questions folder has been made.
  EXPECT_FALSE(fs::exists(questions()));
}

// Two cards should stop the ending. The other five each miss one condition: recent enough, not in
// the future, picked up by this session, answered, not yet stamped.
TEST_F(RunEndTest, ALateAnswerStopsTheFirstEndingOnlyAndIsStamped) {
  // Written before a-first but expected after it in the reply, so the order of writing does not
  // decide the order shown.
  picked_up_card("b-second", 30);
  picked_up_card("a-first", 0);
  // None of these stop the ending.
  picked_up_card("stale", 121);
  // Lies 30 seconds ahead, which leaves ample time for the ending to run while the moment is still
  // in the future.
  picked_up_card("future", -30);
  // Differs from kSession only in its last digit, so the whole name has to match, not just its
  // beginning.
  picked_up_card("theirs", 30, "qbl-dreamer-weekly-v1234-98");
  // Has the right session and a recent time, so only its status keeps it from stopping the ending.
  picked_up_card("still-open", 30, kSession, "open");
  // Written by hand because picked_up_card() adds no stamp. The stamp's value "x" is no time at
  // all, which shows that its presence is what counts.
  tavrin::testing::write_file(
      questions() / "seen.md",
      fmt::format("---\nslug: seen\nquestion: \"Q\"\nstatus: answered\nanswer: \"A\"\n"
                  "picked_up_at: \"{}\"\npicked_up_by: {}\nseen_at_completion: \"x\"\n---\n",
                  timefmt::utc_z_seconds_text(timefmt::now()), kSession));

  // Read before the ending, because stamping changes the cards and the digests compared further
  // down are those of the unstamped text.
  const std::string read_a = tavrin::testing::read_file(questions() / "a-first.md");
  const std::string read_b = tavrin::testing::read_file(questions() / "b-second.md");
  const std::string first = end_session(kSession);
  const std::string lead =
      "refused: Not ended: an answer arrived in this session while you were finishing, and it may not have "
      "reached "
      "you. Act on it now, then end the run again. If you already acted on it, just end the run again.\n\n";
  ASSERT_TRUE(first.starts_with(lead +
                                "[Answer received from the user] You asked: \"What about a-first?\" \u2014 "
                                "they answered: \"Use \"a-first\"\". "))
      << first;
  // A blank line separates one answer from the next.
  const auto second_text =
      first.find("\n\n[Answer received from the user] You asked: \"What about b-second?\"");
  EXPECT_NE(second_text, std::string::npos) << first;
  // Adding 3 skips the two line breaks and the bracket, so the search starts inside the second
  // answer's own marker and could only find a third one.
  EXPECT_EQ(first.find("[Answer received", second_text + 3), std::string::npos) << first;
  // A refused ending must leave no sentinel, since the sentinel is what marks the round as
  // complete.
  EXPECT_FALSE(fs::exists(sentinel_path(kSession)));

  const std::string card = tavrin::testing::read_file(questions() / "a-first.md");
  std::smatch stamp;
  // The stamp must be the last field, directly before the closing dashes and the end of the card.
  // The match points into `card`, so that string has to outlive `stamp`.
  ASSERT_TRUE(std::regex_search(card, stamp, std::regex("\nseen_at_completion: \"(.*)\"\n---\n$"))) << card;
  EXPECT_TRUE(timefmt::parse_rfc3339(stamp[1].str()));
  EXPECT_TRUE(stamp[1].str().ends_with("Z"));
  EXPECT_THAT(tavrin::testing::read_file(questions() / "b-second.md"), HasSubstr("\nseen_at_completion: "));
  EXPECT_THAT(tavrin::testing::read_file(questions() / "stale.md"), Not(HasSubstr("seen_at_completion")));
  // Each stamp names the card as it was read, so an answer given meanwhile refuses it.
  std::set<std::string> named;
  // A set, so neither the order of the requests nor a repeat matters. A request without
  // `read_digest` would add an empty string and break the comparison.
  for (const auto& asked : card_service_.requests())
    named.insert(nlohmann::json::parse(asked.body).value("read_digest", ""));
  EXPECT_EQ(named, (std::set<std::string>{services::question_card_digest(read_a),
                                          services::question_card_digest(read_b)}));

  // Both cards now carry the stamp, so the same call goes through without any change by the agent.
  EXPECT_EQ(end_session(kSession), ended(kSession, kNextSweep));
  // The sentinel has no content; its existence is the whole signal.
  EXPECT_EQ(tavrin::testing::read_file(sentinel_path(kSession)), "");
}

TEST_F(RunEndTest, ALateAnswerLinkedToAFileOutsideTheRegistryIsShownButNeverStamped) {
  picked_up_card("linked", 10);
  const fs::path outside = scratch_.path() / "outside.md";
  // The card moves out and a link takes its place, so it is still listed under the same name while
  // its text lies elsewhere.
  fs::rename(questions() / "linked.md", outside);
  fs::create_symlink(outside, questions() / "linked.md");
  const std::string before = tavrin::testing::read_file(outside);
  // Two calls, because with no stamp written the second ending is stopped by the same answer
  // again, unlike an ordinary card's.
  for (int call = 0; call < 2; ++call) {
    const std::string reply = end_session(kSession);
    EXPECT_THAT(reply, HasSubstr("You asked: \"What about linked?\"")) << reply;
  }
  EXPECT_EQ(tavrin::testing::read_file(outside), before);
}

// One scratch vault goes through the checks in order: round.md, ledger, bills, what the person
// owns, pictures. Each step removes the previous obstacle, so the steps depend on one another and
// cannot be reordered freely.
TEST_F(RunEndTest, AMoneyRoundEndsOnlyWhenItsNotesAndFilesKeepTheirContracts) {
  const std::string running =
      "refused: Not ended: `round.md` says `status: running`, so the work it describes is not finished. "
      "Carry on "
      "with it now. Stop only on a card the remaining work depends on (then write `status: waiting-on-you`), "
      "or "
      "when nothing is left (then `status: done`). Then end the run.";
  const std::string waiting =
      "refused: Not ended: `round.md` says `status: waiting-on-you`, and no card is open, so the person "
      "would see a "
      "round waiting on a question that does not exist. Either ask what you are waiting for with "
      "`ask_question`, "
      "or, if you stopped because something was refused or failed, ask a card that says what you were doing "
      "and "
      "what stopped you. Or, if nothing is left, set `status: done` in `round.md`. Then end the run.";
  // A missing Notes/money passes every check.
  EXPECT_EQ(end_session(kMoneySession), ended(kMoneySession, kNextSweep));

  // The heading, indentation, quotes, trailing blanks and CRLF line ends must all be tolerated:
  // the status still reads as `running`.
  money_file("round.md", "# Round\r\n  status: \"running\"  \r\n");
  EXPECT_EQ(end_session(kMoneySession), running);
  // Only a money round's name brings its checks.
  EXPECT_EQ(end_session(kSession), ended(kSession, kNextSweep));

  money_file("round.md", "status: waiting-on-you\n");
  EXPECT_EQ(end_session(kMoneySession), waiting);
  // The card has no status line and still counts as open, which gives the waiting round a question
  // to wait for.
  tavrin::testing::write_file(questions() / "open.md",
                              "---\nslug: open\nquestion: \"Which account?\"\n---\n");
  EXPECT_EQ(end_session(kMoneySession), ended(kMoneySession, kNextSweep));
  // Without its hyphens the first value is not `waiting-on-you`. The open card is removed next, so
  // the ending passes on the status alone and not thanks to the card.
  money_file("round.md", "status: waiting on you\nstatus: done\n");
  fs::remove(questions() / "open.md");
  EXPECT_EQ(end_session(kMoneySession), ended(kMoneySession, kNextSweep));

  // The row names its commitment in plain text where a link is required.
  money_file(
      "ledger.md",
      "# Regular payments\n\n| commitment | \u20ac/year | cadence | last seen | status | recoverable |\n"
      "|---|---|---|---|---|---|\n| Streaming | 156 | monthly | 2026-08-14 | kept | no |\n");
  // Broken at the same time as the ledger, by its date. The reply below opens with the ledger's
  // refusal, so the ledger is checked first.
  money_file("bills.md",
             "| Bill | Amount | Due | From | Status | Row |\n|---|---|---|---|---|---|\n"
             "| Water | 42.10 | 4.11.2026 | portal | paid | |\n");
  std::string reply = end_session(kMoneySession);
  EXPECT_TRUE(
      reply.starts_with("refused: Not ended: `Notes/money/ledger.md` does not keep the contract the app "
                        "reads, so the person's list of regular payments would not appear at all. Fix these, "
                        "then end the run:\n- "))
      << reply;
  EXPECT_THAT(reply, HasSubstr("\n- `Streaming`: the commitment must be a link")) << reply;

  // With the ledger gone, the bill problem planted above comes to light. Equality shows that the
  // date is the row's only problem; the empty last cell is accepted.
  fs::remove(vault_ / "Notes" / "money" / "ledger.md");
  EXPECT_EQ(
      end_session(kMoneySession),
      "refused: Not ended: the bills in `Notes/money/` do not keep the contract the app reads (see *The "
      "bills "
      "pass* in the money-act skill). Fix these, then end the run:\n- `Water`: due `4.11.2026` is not a "
      "`YYYY-MM-DD` date");

  fs::remove(vault_ / "Notes" / "money" / "bills.md");
  // Prose without a table is a problem for this file, even when it says there is nothing to list.
  money_file("debts.md", "We owe nothing we know of yet.\n");
  reply = end_session(kMoneySession);
  EXPECT_TRUE(
      reply.starts_with("refused: Not ended: what the person owns, in `Notes/money/`, does not keep the "
                        "contract the app reads (see *What you own* in the money-act skill). Fix these, then "
                        "end the run:\n- `debts.md` has no table"))
      << reply;

  fs::remove(vault_ / "Notes" / "money" / "debts.md");
  // The first picture is in order but still counted, so the second is reported as picture 2. That
  // one has two problems: there is no month 13, and `check` holds no number. Both are listed, not
  // just the first.
  money_file("views/spending.md",
             "```qbl-chart\n{\"builtin\": \"monthly-spending\"}\n```\n\n```qbl-chart\n"
             "{\"type\": \"bars\", \"check\": {\"months\": [\"2026-01\", \"2026-13\"]}}\n```\n");
  // Its picture is cut off after one brace, yet the exact reply below does not mention it: a
  // `.txt` file in the folder is passed over.
  money_file("views/notes.txt", "```qbl-chart\n{\n```\n");
  EXPECT_EQ(
      end_session(kMoneySession),
      "refused: Not ended: a picture in `Notes/money/views/` does not keep the contract the app checks it by "
      "(see the `money-pictures` skill). Fix these, then end the run:\n"
      "- `views/spending.md`, picture 2: `check.months` must be two months, `[\"YYYY-MM\", \"YYYY-MM\"]`, "
      "first "
      "and last\n"
      "- `views/spending.md`, picture 2: `check` needs `spent` or `came_in` (or both), as numbers");
}

TEST_F(RunEndTest, AMoneyFileLinkedOutOfTheVaultReadsAsEmpty) {
  // Its problems would quote a file the agent may not be allowed to open.
  const fs::path outside = scratch_.path() / "private.md";
  // The due value `someday` is no date, so the ending would be refused if the text were read
  // through either link.
  tavrin::testing::write_file(outside,
                              "| Bill | Amount | Due | From | Status | Row |\n|---|---|---|---|---|---|\n"
                              "| Secret | 1.00 | someday | x | paid | |\n");
  // Settles the round's own check, so that only the linked bills could stop the ending.
  money_file("round.md", "status: done\n");
  fs::create_symlink(outside, vault_ / "Notes" / "money" / "bills.md");
  fs::create_directories(vault_ / "Notes" / "money" / "bills");
  // The same outside file is linked twice, as the bills table and as a note in the bills folder,
  // since both places need the same treatment.
  fs::create_symlink(outside, vault_ / "Notes" / "money" / "bills" / "secret.md");
  EXPECT_EQ(end_session(kMoneySession), ended(kMoneySession, kNextSweep));
}

TEST_F(RunEndTest, AMoneyFileThatIsNotTextReadsAsEmpty) {
  // Both would be refused if their bytes were read past the one that is not UTF-8.
  money_file("round.md", "status: running\n\xff\n");
  // The byte e4 followed by a plain `s` is not valid UTF-8. The escape ends before that `s`
  // because it is no hex digit.
  money_file("bills.md",
             "| Bill | Amount | Due | From | Status | Row |\n|---|---|---|---|---|---|\n"
             "| W\xe4sser | 42.10 | someday | portal | paid | |\n");
  EXPECT_EQ(end_session(kMoneySession), ended(kMoneySession, kNextSweep));
}

TEST_F(RunEndTest, TheServiceIsToldOnlyWhenItTakesTheNotice) {
  // The replies are used up in order, one for each notice: accepted, failed with 500, accepted.
  testing::CannedHttpServer service({{200, R"({"ok":true})"}, {500, "no"}, {200, R"({"ok":true})"}});
  // The port number is copied into the function, because `server_` belongs to the fixture and
  // outlives the local service.
  server_.host.find_daemon_port = [port = service.port()] { return std::optional<std::uint16_t>(port); };
  EXPECT_EQ(end_session(kSession), ended(kSession, kToldDirectly));
  // A failed notice does not fail the ending. Only the wording changes, since the sentinel is
  // there for the sweep to find.
  EXPECT_EQ(end_session(kSession), ended(kSession, kNextSweep));
  const auto asked = service.requests();
  // Two endings, two requests: the one answered 500 was not repeated. This must be an ASSERT
  // because the next lines index the list.
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].method, "POST");
  EXPECT_EQ(asked[0].target, "/dreamer/complete");
  // The name comes from the sentinel's path: for `.../<session>/done` it is the folder that holds
  // the file.
  EXPECT_EQ(nlohmann::json::parse(asked[0].body), (nlohmann::json{{"session", kSession}}));

  // An older service's sentinel, "<session>.done", names its session too.
  const fs::path older = scratch_.path() / "sentinels" / "older" / (std::string(kSession) + ".done");
  {
    tavrin::testing::ScopedEnv sentinel("TV_COMPLETION_SENTINEL", older.string());
    EXPECT_EQ(end_run(), "ok: Run marked complete" + std::string(kToldDirectly) +
                             "\n(sentinel: " + older.string() + ")");
  }
  ASSERT_EQ(service.requests().size(), 3u);
  EXPECT_EQ(nlohmann::json::parse(service.requests()[2].body), (nlohmann::json{{"session", kSession}}));

  // A sentinel path without a file name has no session to name: nothing is sent.
  const fs::path folder = scratch_.path() / "sentinels" / "bare" / "";
  {
    // Joining an empty name leaves a trailing slash, so the path names a folder and the write
    // fails.
    tavrin::testing::ScopedEnv sentinel("TV_COMPLETION_SENTINEL", folder.string());
    EXPECT_TRUE(
        end_run().starts_with("refused: Could not write completion sentinel " + folder.string() + ": "));
  }
  // Still the three from before.
  EXPECT_EQ(service.requests().size(), 3u);
}

TEST_F(RunEndTest, ASentinelThatCannotBeMadeIsAnError) {
  // An ordinary file stands where the sentinel's folder should be, so making the folder fails. The
  // error names that folder, not the sentinel.
  tavrin::testing::write_file(scratch_.path() / "blocked", "a file, not a folder");
  const fs::path inside_file = scratch_.path() / "blocked" / "s.done";
  {
    tavrin::testing::ScopedEnv sentinel("TV_COMPLETION_SENTINEL", inside_file.string());
    EXPECT_TRUE(end_run().starts_with("refused: Could not create sentinel directory " +
                                      (scratch_.path() / "blocked").string() + ": "));
  }
  // A FIFO at the path fails instead of hanging the call.
  const fs::path fifo = scratch_.path() / "s.done";
  // Nobody reads from this FIFO, so an ordinary blocking open for writing would wait without end.
  // Owner read and write permission rules out a refusal for lack of rights.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  tavrin::testing::ScopedEnv sentinel("TV_COMPLETION_SENTINEL", fifo.string());
  EXPECT_TRUE(end_run().starts_with("refused: Could not write completion sentinel " + fifo.string() + ": "));
}

}  // namespace
}  // namespace tavrin::mcp
