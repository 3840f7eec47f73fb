/*
 * Runs the decision, the period lists, the figures and the brief against files written into a test
 * vault, with made-up session listings in place of tmux. The fixture's helpers put the accepted
 * list, the ledger and the question cards where the code under test looks for them, and `decide`
 * supplies defaults for whatever a case does not vary. Several tests change the same vault step by
 * step, so the order of their statements matters: a later expectation often rests on a ledger or
 * card left by an earlier one.
 */
#include "workers/dreamer/favour_asks.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "models/app_config.h"
#include "services/config_folder_test_fixture.h"
#include "services/favour_ask/favours_file.h"
#include "testing/files.h"

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;
using services::AskEntry;
using services::Facts;
using services::Ledger;
using FD = FavourAskDecision;

// No way of closing a period is switched on, which is what makes the decision `not_kovrix`.
constexpr FavourEdition kNoFavourEdition{};
constexpr FavourEdition kMapFavourEdition{.keeps_growth_maps = true};
constexpr FavourEdition kCloseRunFavourEdition{.runs_period_close = true};

Result<std::vector<std::string>> no_round_sessions() {
  return std::vector<std::string>{};
}
Result<std::vector<std::string>> one_round_session() {
  return std::vector<std::string>{"qbl-dreamer-money-round-v0000000a-1"};
}
// Gives an error rather than an empty list, to tell "nothing runs" from "cannot know".
Result<std::vector<std::string>> unlistable_sessions() {
  return fail("tmux could not be started");
}

// The defaults leave the optional fields empty, so an entry made from a period alone is enough to
// count as asked and has neither text, outcome nor facts to print.
AskEntry favour_entry(std::string period, std::optional<std::string> what = std::nullopt,
                      std::optional<std::string> outcome = std::nullopt,
                      std::optional<Facts> facts = std::nullopt) {
  return AskEntry{std::move(period), "2026-01-01T00:00:00+00:00", std::move(what), std::move(outcome),
                  std::move(facts)};
}

class FavourAskVault : public testing::ConfigFolderTest {
 protected:
  FavourAskVault() : ConfigFolderTest("favour-asks") {}

  void write(const std::string& relative, std::string_view text) const {
    tavrin::testing::write_file(vault_ / relative, text);
  }
  void accept(std::string_view list) const { write("Notes/money/accepted.md", list); }
  // ASSERT_TRUE returns from this helper only; the calling test carries on after a failed write,
  // with the failure recorded.
  void ledger(const Ledger& l) const { ASSERT_TRUE(services::write_favours_ledger(vault_, l)); }
  void card(const std::string& name, std::string_view text) const {
    write("Registry/ada/questions/" + name + ".md", text);
  }
  // The cache has to be dropped as well, or a configuration loaded earlier could still be served
  // instead of the broken file.
  static void break_configuration() {
    tavrin::testing::write_file(services::app_config_file_path().value(), "{ not json");
    services::invalidate_app_config_cache();
  }
  // The default listing reports no sessions, so a test that does not pass its own never depends on
  // rounds running on the machine.
  FD decide(std::string_view period, bool force, FavourEdition edition = kFavourEdition,
            RoundSessionListing sessions = no_round_sessions, models::AppConfig config = {}) const {
    return favour_ask_decision(config, vault_, period, force, FavourAskEnv{edition, std::move(sessions)});
  }
};

TEST(FavourAskDecisionName, EveryCodeHasItsWireName) {
  const std::pair<FD, std::string_view> names[] = {
      {FD::ask, "ask"},
      {FD::silenced, "silenced"},
      {FD::closed_outside, "closed_outside"},
      {FD::already_asked, "already_asked"},
      {FD::run_live, "run_live"},
      {FD::not_closed, "not_closed"},
      {FD::not_kovrix, "not_kovrix"},
  };
  for (const auto& [code, name] : names) EXPECT_EQ(favour_ask_decision_name(code), name);
  // Pins the last code's number: a code added or removed before it changes the 6 and is a reminder
  // to update the table above.
  EXPECT_EQ(int(FD::not_kovrix), 6);
}

TEST_F(FavourAskVault, TheBooksDecisionInRuleOrderAndWhatForceChanges) {
  // The second item has words after its period, so the cases for 2026-04 also show that only the
  // first word counts.
  accept("# Accepted\n\n- 2026-03\n- 2026-04 looks right\n");
  models::AppConfig silenced_config;
  silenced_config.kovrix_asks.silenced = true;
  Ledger silent;
  silent.silenced = true;

  // Each case gives the result without and with `force` for the same vault, which shows which
  // codes `force` lifts and which it leaves.
  struct Case {
    const char* what;
    std::string period;
    std::optional<Ledger> ledger;
    RoundSessionListing sessions;
    models::AppConfig config;
    FavourEdition edition;
    FD unforced, forced;
  };
  const Case cases[] = {
      {"accepted, nothing running",
       "2026-04",
       std::nullopt,
       no_round_sessions,
       {},
       kFavourEdition,
       FD::ask,
       FD::ask},
      {"no favour asks in the edition",
       "2026-04",
       std::nullopt,
       no_round_sessions,
       {},
       kNoFavourEdition,
       FD::not_kovrix,
       FD::not_kovrix},
      {"silenced in the configuration", "2026-04", std::nullopt, no_round_sessions, silenced_config,
       kFavourEdition, FD::silenced, FD::silenced},
      // The ledger's own switch holds even when the configuration's is off.
      {"silenced in the ledger",
       "2026-04",
       silent,
       no_round_sessions,
       {},
       kFavourEdition,
       FD::silenced,
       FD::silenced},
      {"asked before",
       "2026-04",
       Ledger{false, {}, {}, {favour_entry("2026-04")}},
       one_round_session,
       {},
       kFavourEdition,
       FD::already_asked,
       FD::ask},
      {"not in the accepted list",
       "2026-05",
       std::nullopt,
       no_round_sessions,
       {},
       kFavourEdition,
       FD::not_closed,
       FD::ask},
      {"a round runs",
       "2026-03",
       std::nullopt,
       one_round_session,
       {},
       kFavourEdition,
       FD::run_live,
       FD::run_live},
      {"the sessions cannot be listed",
       "2026-03",
       std::nullopt,
       unlistable_sessions,
       {},
       kFavourEdition,
       FD::run_live,
       FD::run_live},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The vault is shared by all the cases. Without this, the silenced ledger of the fourth case
    // would still be there and turn the "not in the accepted list" case into `silenced`.
    fs::remove(services::favours_ledger_path(vault_));
    if (c.ledger) ledger(*c.ledger);
    EXPECT_EQ(decide(c.period, false, c.edition, c.sessions, c.config), c.unforced);
    // Can follow the unforced call directly because a decision writes nothing to the vault.
    EXPECT_EQ(decide(c.period, true, c.edition, c.sessions, c.config), c.forced);
  }
  // Without a readable accepted list nothing is closed.
  fs::remove(vault_ / "Notes/money/accepted.md");
  EXPECT_EQ(decide("2026-03", false), FD::not_closed);
  // Opening a FIFO for reading normally waits for a writer, and none comes here. The expectation
  // below therefore also shows that the read gives up instead of hanging.
  ASSERT_EQ(::mkfifo((vault_ / "Notes/money/accepted.md").c_str(), 0600), 0);
  EXPECT_EQ(decide("2026-03", false), FD::not_closed);
}

TEST_F(FavourAskVault, TheMapDecisionWaitsForLiveScanQuestions) {
  // The only date in the map is in March 2025, so 2025-03 is the one month with activity and
  // 2025-04 is not closed.
  write("Notes/brimlo/maps/acme/map.md", "---\nfirst_scan: done 2025-03-14\n---\n");
  EXPECT_EQ(decide("2025-03", false, kMapFavourEdition), FD::ask);
  EXPECT_EQ(decide("2025-04", false, kMapFavourEdition), FD::not_closed);
  // The map is closed and no question waits, so the decision gets as far as the sessions.
  EXPECT_EQ(decide("2025-03", false, kMapFavourEdition, one_round_session), FD::run_live);

  // The front matter is left open on purpose: the two cards below end it with or without a pick-up
  // time.
  const std::string answered = "---\nasked_by: dreamer:growth-round\nstatus: answered\n";
  // An answer that no round has picked up yet still holds the ask back.
  card("scan", answered + "---\n");
  EXPECT_EQ(decide("2025-03", false, kMapFavourEdition), FD::not_closed);
  // Overwrites the same card, so the pick-up time is the only thing that changed when the decision
  // returns to `ask`.
  card("scan", answered + "picked_up_at: 2025-03-20T10:00:00Z\n---\n");
  EXPECT_EQ(decide("2025-03", false, kMapFavourEdition), FD::ask);
  // A favour card of the scan is never a question that holds the ask back.
  card("favour", "---\nasked_by: dreamer:map-scan\nkind: favour\nstatus: open\n---\n");
  EXPECT_EQ(decide("2025-03", false, kMapFavourEdition), FD::ask);
  card("open", "---\nasked_by: dreamer:map-scan\nstatus: open\n---\n");
  EXPECT_EQ(decide("2025-03", false, kMapFavourEdition), FD::not_closed);
  // The open question gives `not_closed`, which is one of the codes `force` lifts.
  EXPECT_EQ(decide("2025-03", true, kMapFavourEdition), FD::ask);
}

TEST_F(FavourAskVault, TheCloseRunDecisionReadsTheRunOfThePeriod) {
  const auto run = [&](const std::string& period, std::string_view header) {
    write("Notes/bookkeeping/" + period + "/run.md",
          std::string("---\nperiod: ") + period + "\n" + std::string(header) + "---\n");
  };
  // Both done and closed outside: the expected `closed_outside` shows that the way of closing is
  // looked at before the status.
  run("2025-01", "status: done\nclosed_via: outside\n");
  run("2025-02", "status: done\n");
  run("2025-03", "status: review\n");
  // The last period has no run file at all and ends as `not_closed`, like the one still in review.
  const std::pair<std::string_view, FD> cases[] = {{"2025-01", FD::closed_outside},
                                                   {"2025-02", FD::ask},
                                                   {"2025-03", FD::not_closed},
                                                   {"2025-04", FD::not_closed}};
  for (const auto& [period, decision] : cases) {
    SCOPED_TRACE(period);
    EXPECT_EQ(decide(period, false, kCloseRunFavourEdition), decision);
    EXPECT_EQ(decide(period, true, kCloseRunFavourEdition), FD::ask);
  }
  // Run on the period that is done, because only a closed period gets as far as the session check.
  EXPECT_EQ(decide("2025-02", false, kCloseRunFavourEdition, one_round_session), FD::run_live);
}

TEST(AcceptedPeriods, ListItemsAfterLeadingBlanksTheirFirstWordOnly) {
  // The second and third texts hold near misses: no blank after the hyphen, an item without words,
  // a bare hyphen and another bullet sign. The fourth mixes a tab, a carriage return, extra blanks
  // and a last line without a newline, and all three of its periods must come out bare.
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"  - 2025-03 extra words\n", {"2025-03"}},
      {"-2025-03\n", {}},
      {"- \n-\n*  2025-04\n", {}},
      {"\t- 2025-05\r\n-   2025-06\n- 2025-07", {"2025-05", "2025-06", "2025-07"}},
      {"# Accepted\n\nSome text - 2025-08\n- 2025-09\n", {"2025-09"}},
  };
  for (const auto& [text, periods] : cases) {
    EXPECT_EQ(accepted_periods(text), periods) << text;
    for (const auto& p : periods) EXPECT_TRUE(period_is_accepted(p, text));
  }
  EXPECT_FALSE(period_is_accepted("2025-03", "-2025-03\n"));
  // A prefix of an accepted period is not accepted; the comparison is with the whole word.
  EXPECT_FALSE(period_is_accepted("2025-0", "- 2025-03\n"));
}

TEST_F(FavourAskVault, ThePendingPeriodIsTheGreatestByStringOrderUnlessAlreadyAsked) {
  // No accepted list exists yet; the next step has one without items. Both must give none.
  EXPECT_EQ(pending_money_favour_period(vault_), std::nullopt);
  accept("no list here\n");
  EXPECT_EQ(pending_money_favour_period(vault_), std::nullopt);
  accept("- 2025-10\n- 2025-02\n");
  EXPECT_EQ(pending_money_favour_period(vault_), "2025-10");
  // By calendar 2025-10 would be the later month, but at the sixth character '9' is greater than
  // '1', so 2025-9 is expected.
  accept("- 2025-02\n- 2025-9\n- 2025-10\n");
  EXPECT_EQ(pending_money_favour_period(vault_), "2025-9");
  // The newest was asked about: an older period never asked about is not proposed.
  ledger({false, {}, {}, {favour_entry("2025-9")}});
  EXPECT_EQ(pending_money_favour_period(vault_), std::nullopt);
  // An accepted list reached through a link is not the books' own.
  const auto outside = root_ / "accepted-elsewhere.md";
  // This period would be the greatest and is not in the ledger, so it would be proposed if the
  // link were followed.
  tavrin::testing::write_file(outside, "- 2031-01\n");
  fs::remove(vault_ / "Notes/money/accepted.md");
  fs::create_symlink(outside, vault_ / "Notes/money/accepted.md");
  EXPECT_EQ(pending_money_favour_period(vault_), std::nullopt);

  EXPECT_EQ(pending_map_favour_period(vault_), std::nullopt);
  // The map names two months, and the later one, from the last scan, is the one proposed.
  write("Notes/brimlo/maps/acme/map.md", "---\nfirst_scan: done 2025-03-14\nlast_scan: 2025-05-02\n---\n");
  EXPECT_EQ(pending_map_favour_period(vault_), "2025-05");
  // Replaces the whole ledger, so the entry for 2025-9 is gone and only the map's month counts as
  // asked.
  ledger({false, {}, {}, {favour_entry("2025-05")}});
  EXPECT_EQ(pending_map_favour_period(vault_), std::nullopt);
}

TEST_F(FavourAskVault, TheBooksFactsCountRowsAndMoneyRoundQuestions) {
  const std::string header = "| Date | Payee | Amount |\n|-----|-----|-----|\n";
  // In the first text the header and three rows begin with a bar and a blank, while the rule and
  // "|no blank|" do not: 4 less 1 is 3. A header alone gives 1 less 1, and so does the lone "| ".
  const std::pair<std::optional<std::string>, std::int64_t> rows[] = {
      {header + "| 03-01 | Rent | 900 |\n| 03-02 | Power | 80 |\r\n| 03-09 | Bread | 4 |\n\n|no blank|\n", 3},
      {header, 0},
      {std::string("| "), 0},
      {std::nullopt, 0},
  };
  for (const auto& [text, count] : rows) {
    SCOPED_TRACE(text.value_or("(no file)"));
    // Clears the file of the case before, so that the last case really runs without one.
    fs::remove(vault_ / "Notes/money/rows/2026-03.md");
    if (text) write("Notes/money/rows/2026-03.md", *text);
    EXPECT_EQ(money_close_facts(vault_, "2026-03").transactions, count);
  }
  // A period that would name a file outside the rows folder reads none.
  write("Notes/money/escape.md", header + "| a | b | c |\n");
  // The file written above is where rows/../escape.md leads. Reading it would give 1, two matching
  // lines less the header, so the 0 shows that the period was refused.
  EXPECT_EQ(money_close_facts(vault_, "../escape").transactions, 0);

  card("a", "---\nasked_by: dreamer:money-round\nstatus: open\n---\n");
  // The asking round is named below the front matter here, and the card is still counted.
  card("b", "---\nstatus: answered\n---\nasked_by: dreamer:money-round\n");
  card("favour", "---\nasked_by: dreamer:money-round\nkind: favour\n---\n");
  card("other", "---\nasked_by: dreamer:growth-round\n---\n");
  const Facts facts = money_close_facts(vault_, "2026-03");
  // Two questions, cards a and b: the favour card and the one from the growth round are left out.
  // The rows are 0 because the loop's last case removed the file for 2026-03.
  EXPECT_EQ(facts, (Facts{std::nullopt, 2, 0, 0, 0, 0, std::nullopt}));
}

TEST_F(FavourAskVault, TheMapFactsCountPartiesAndScanQuestions) {
  EXPECT_EQ(map_close_facts(vault_), Facts{});
  write("Notes/brimlo/maps/acme/parties/ada.md", "x");
  write("Notes/brimlo/maps/acme/parties/bo.md", "x");
  write("Notes/brimlo/maps/acme/parties/notes.txt", "x");
  // A folder below parties is not entered, so this file must not count.
  write("Notes/brimlo/maps/acme/parties/old/c.md", "x");
  write("Notes/brimlo/maps/zed/parties/d.md", "x");
  // A map without a parties folder adds nothing and must not fail the count.
  write("Notes/brimlo/maps/empty/map.md", "x");
  card("g", "asked_by: dreamer:growth-round\n");
  card("m", "asked_by: dreamer:map-scan\n");
  card("f", "asked_by: dreamer:map-scan\nkind: favour\n");
  // The parties are ada and bo in one map and d in the other, which makes 3. The questions are one
  // from each kind of scan, which makes 2, as the favour card is left out.
  EXPECT_EQ(map_close_facts(vault_), (Facts{std::nullopt, 2, 3, 0, 0, 0, std::nullopt}));
}

TEST(RoundSessionLive, AnyRoundOrAFailedListingCounts) {
  EXPECT_FALSE(round_session_live(no_round_sessions));
  EXPECT_TRUE(round_session_live(one_round_session));
  // A listing that fails must count as a live round, not as an empty list.
  EXPECT_TRUE(round_session_live(unlistable_sessions));
}

// Follows the sentence that names the period, which differs by edition, so the expected briefs put
// that sentence in front of it.
constexpr std::string_view kBriefOpening =
    ". These are the only figures you may use. They are what the app is showing them on screen right now, so "
    "a "
    "number of yours that disagrees is a number that makes the app look like it is lying.\n\n";

TEST_F(FavourAskVault, TheBriefHoldsTheBooksFactsAndTheSixNewestEarlierAsks) {
  Ledger l;
  for (int month = 1; month <= 8; ++month) {
    auto e = favour_entry("2025-0" + std::to_string(month));
    // March gets no text, so that its line has to show "(not recorded)".
    if (month != 3) e.what = "Asked " + std::to_string(month);
    if (month == 8) e.outcome = "Said yes";
    l.asks.push_back(e);
  }
  // Placed between April and May, inside the stretch the brief walks through. It must be skipped
  // without taking a place: August down to March still makes six lines, and only February and
  // January fall off.
  l.asks.insert(l.asks.begin() + 4, favour_entry("2026-05", "this one", std::nullopt,
                                                 Facts{std::nullopt, 2, 41, 0, 1, 0, std::nullopt}));
  ledger(l);
  EXPECT_EQ(
      after_close_brief(vault_, "2026-05"),
      std::string("## This close\n\nThe person has just confirmed that **2026-05** is accounted for") +
          std::string(kBriefOpening) +
          "- Days from first activity to close: unknown (do not guess, and do not mention a duration)\n"
          "- Times it stopped and asked you: 2\n"
          "- Transactions in the ledger: 41\n"
          "- Rows whose evidence came off the camera roll: 0\n"
          "- Rows that went over with no supporting document: 1\n"
          "- Candidates you were shown and dropped: 0\n"
          "- Has answered from their phone: unknown (NOT a no — never tell them they have no companion)\n\n"
          "## Already asked — do not repeat any of these\n\n"
          "- **2025-08**: Asked 8 — Said yes\n"
          "- **2025-07**: Asked 7 — no answer\n"
          "- **2025-06**: Asked 6 — no answer\n"
          "- **2025-05**: Asked 5 — no answer\n"
          "- **2025-04**: Asked 4 — no answer\n"
          "- **2025-03**: (not recorded) — no answer\n");

  // Known figures, and the map form of another edition.
  ledger(
      {false, {}, {}, {favour_entry("2026-06", std::nullopt, std::nullopt, Facts{12, 1, 5, 2, 0, 3, true})}});
  // The ledger's single entry is the period itself, so there are no earlier asks and the closing
  // sentence says so.
  EXPECT_EQ(after_close_brief(vault_, "2026-06"),
            std::string("## This close\n\nThe person has just confirmed that **2026-06** is accounted for") +
                std::string(kBriefOpening) +
                "- Days from first activity to close: 12\n- Times it stopped and asked you: 1\n"
                "- Transactions in the ledger: 5\n- Rows whose evidence came off the camera roll: 2\n"
                "- Rows that went over with no supporting document: 0\n"
                "- Candidates you were shown and dropped: 3\n"
                "- Has answered from their phone: yes — a spoken answer has arrived from a device\n\n"
                "You have never asked this person for anything before.\n");
  // The same stored facts in the map's form: 5 is now the people and organisations, 1 the scan's
  // questions, and the recorded 12 days do not appear.
  EXPECT_EQ(after_close_brief(vault_, "2026-06", kMapFavourEdition),
            std::string(
                "## This close\n\nWork was done on the person's map in **2026-06**: the first scan, a "
                "refresh, research or drafts (it may be an empty map: somebody with only an idea has nobody "
                "on it yet)") +
                std::string(kBriefOpening) +
                "- People and organisations on the map: 5\n- Times the scan stopped and asked them: 1\n"
                "- Duration: unknown (do not guess, and do not mention a duration)\n\n"
                "You have never asked this person for anything before.\n");
}

TEST_F(FavourAskVault, WithoutFactsOrConfigurationTheBriefSaysSo) {
  const std::string no_facts =
      "*(No fact block was recorded. Do not invent one — describe the close without figures.)*\n\n"
      "You have never asked this person for anything before.\n";
  // No ledger has been written at this point, so the brief has no entry to take facts from.
  EXPECT_EQ(
      after_close_brief(vault_, "2026-07", kCloseRunFavourEdition),
      "## This close\n\nThe user has just marked **2026-07** closed" + std::string(kBriefOpening) + no_facts);
  // Now there is an entry, but without facts, and the text must be the same as with no entry.
  ledger({false, {}, {}, {favour_entry("2026-07")}});
  // With the configuration unreadable, even the money-books edition falls back to the neutral
  // opening sentence.
  break_configuration();
  EXPECT_EQ(
      after_close_brief(vault_, "2026-07"),
      "## This close\n\nThe user has just marked **2026-07** closed" + std::string(kBriefOpening) + no_facts);
}

}  // namespace
}  // namespace tavrin::workers
