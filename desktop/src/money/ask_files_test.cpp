/*
 * Checks the ask files byte for byte, then runs the app commands against a scratch vault where no
 * service answers. The builder tests call the functions directly with a fixed time. The command
 * tests go through call_app_command inside an AskVault, so an accepted ask leaves its file on disk
 * and still returns kNoService. The last tests cover the round client's reply parsing, the start
 * command and the table of money words.
 */
#include "money/ask_files.h"

#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "decisions/i18n/catalog_table.h"
#include "decisions/money_round/ask_text.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/command_test_support.h"
#include "desktop/test_support.h"
#include "money/catch_up.h"
#include "money/round_client.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::desktop::money {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::Answer;
using testing::ScopedEnv;
using testing::TempDir;

// The builders take the time as text, so the expected files can be written out in full without the
// clock.
constexpr std::string_view kAskedAt = "2026-05-01T12:00:00Z";

// Only the id reaches the front matter; the other fields give money_ask_text a filled row to work
// with.
decisions::MoneyRow row(std::string id) {
  decisions::MoneyRow r;
  r.id = std::move(id);
  r.date = "2026-04-30";
  r.bank_text = "GROCER";
  r.amount_text = "-12.00";
  return r;
}

// Spells out the front matter in full but takes the body from money_ask_text, so a change of
// wording there doesn't break this test, while a change in keys, order or spacing does.
TEST(AskFiles, OrdinaryAskFilesByteForByte) {
  struct Case {
    AskRequest ask;
    std::vector<decisions::MoneyRow> rows;
    std::string front;
  };
  // In the last case CR and LF each become a blank and so does the escape character, which gives
  // "a  b " with two blanks and then one. The two-byte U+0085 in the period becomes a single
  // blank.
  const Case cases[] = {
      {{.verb = "said \"yes\"", .words = "can we cut costs"},
       {},
       "---\nstatus: open\nasked_at: 2026-05-01T12:00:00Z\nverb: \"said 'yes'\"\n---\n\n"},
      // A blank period is kept; only an empty one is left out.
      {{.verb = "Not right", .group = "Fun", .period = "  "},
       {row("r1"), row("r2")},
       "---\nstatus: open\nasked_at: 2026-05-01T12:00:00Z\nverb: \"Not right\"\nperiod:   \ngroup: \"Fun\"\n"
       "rows:\n  - r1\n  - r2\n---\n\n"},
      {{.verb = "said about a payment", .group = "streaming", .words = "cancel it", .period = ""},
       {},
       "---\nstatus: open\nasked_at: 2026-05-01T12:00:00Z\nverb: \"said about a payment\"\nitem: "
       "streaming\n---\n\n"},
      // A value from the page cannot add keys to the agent's front matter; the words keep their lines.
      {{.verb = "said\nstatus: done",
        .group = "a\r\nb\x1b",
        .words = "two\nlines",
        .period = "2026-05\u0085x"},
       {},
       "---\nstatus: open\nasked_at: 2026-05-01T12:00:00Z\nverb: \"said status: done\"\nperiod: 2026-05 x\n"
       "group: \"a  b \"\n---\n\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ordinary_ask_file(kAskedAt, c.ask, c.rows),
              c.front + decisions::money_ask_text(c.ask.verb, c.rows, c.ask.group, c.ask.words) + "\n")
        << c.ask.verb;
}

// Both modes use one offer with two reshape changes and one fetch change. Mode all lists "a, b, f"
// and mode reports lists "a, b", but the fetch id is passed to the ask text in both, with the last
// argument telling the modes apart.
TEST(AskFiles, CatchUpAskFilesByteForByte) {
  const CatchUp offer{
      "0.3.0",
      {{"a", SkillChangeKind::reshape, "0.2.0", "A"}, {"b", SkillChangeKind::reshape, "0.3.0", "B"}},
      {{"f", SkillChangeKind::fetch, "0.3.0", "F"}}};
  EXPECT_EQ(
      catch_up_ask_file(kAskedAt, offer, decisions::RoundMode::all),
      "---\nstatus: open\nasked_at: 2026-05-01T12:00:00Z\nverb: \"catch up\"\nmode: all\nrelease: 0.3.0\n"
      "skill_changes: a, b, f\n---\n\n" +
          decisions::catch_up_ask_text({"a", "b"}, {"f"}, false) + "\n");
  EXPECT_EQ(
      catch_up_ask_file(kAskedAt, offer, decisions::RoundMode::reports),
      "---\nstatus: open\nasked_at: 2026-05-01T12:00:00Z\nverb: \"catch up\"\nmode: reports\nrelease: 0.3.0\n"
      "skill_changes: a, b\n---\n\n" +
          decisions::catch_up_ask_text({"a", "b"}, {"f"}, true) + "\n");
}

TEST(AskFiles, Stamps) {
  // The all-zero stamp passes because only the form is checked, not whether the digits make a real
  // date.
  for (std::string_view good : {"2026-05-01-120000", "0000-00-00-000000"})
    EXPECT_TRUE(is_ask_stamp(good)) << good;
  // In turn: a letter in the last place, a T where the third dash belongs, one digit too many, one
  // too few, and nothing.
  for (std::string_view bad :
       {"2026-05-01-12000x", "2026-05-01T120000", "2026-05-01-1200000", "2026-05-01-12000", ""})
    EXPECT_FALSE(is_ask_stamp(bad)) << bad;
  EXPECT_EQ(ask_stamp_at(1'777'636'800), "2026-05-01-120000");
}

// The current vault with no service: every ask is written and then fails to reach the round.
struct AskVault {
  // Members are initialised in this order, and the later ones use `scratch` and `vault`, so both
  // must stay declared above them.
  TempDir scratch;
  fs::path vault = scratch.path() / "vault";
  fs::path asks = vault / "Notes" / "money" / "asks";
  ScopedEnv vault_env{"QUOBEL_VAULT", vault.string()};
  ScopedEnv data_env{"XDG_DATA_HOME", (scratch.path() / "data").string()};
  ScopedEnv home_env{"HOME", (scratch.path() / "home").string()};

  AskVault() {
    pick_money_set("", {});
    // The put-off releases are held by the process, not the vault, so they are cleared before and
    // after each use to keep one test from hiding another's offer.
    clear_put_off_releases();
  }
  ~AskVault() { clear_put_off_releases(); }
  void write(const fs::path& path, std::string_view text) const {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  std::vector<std::string> ask_names() const {
    std::vector<std::string> names;
    // With the error code a missing asks folder gives an empty list instead of an exception. The
    // names are sorted below because directory order is unspecified.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(asks, ec))
      names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
  }
};

// Goes through the command by name with JSON arguments, so reading the arguments is tested along
// with money_ask_body.
Answer ask(const json& args) {
  return testing::call_app_command("money_ask", args.dump());
}

// The answer once everything before the hand-over to the round has worked. In these tests it
// therefore means that the ask was accepted and its file written.
const Answer kNoService{false, "no daemon port file"};

TEST(MoneyAsk, WritesTheAskThenTriesTheRound) {
  AskVault v;
  // Words of nothing but whitespace count as no words, the same as leaving them out. Both asks are
  // refused before the asks folder is made.
  EXPECT_EQ(ask({{"verb", "said"}, {"rows", json::array()}, {"words", " \n\t "}}),
            (Answer{false, "nothing was said"}));
  EXPECT_EQ(ask({{"verb", "said"}, {"rows", json::array()}}), (Answer{false, "nothing was said"}));
  EXPECT_FALSE(fs::exists(v.asks));

  v.write(
      v.vault / "Notes/money/rows/2026-04.md",
      "| id | date | amount |\n|---|---|---|\n| r1 | 2026-04-02 | -5.00 |\n| r2 | 2026-04-03 | -7.00 |\n");
  // "nowhere" matches no row in the file above, so only r2 may appear under rows.
  const json args = {{"verb", "Not right"}, {"rows", {"r2", "nowhere"}}, {"stamp", "2026-05-01-120000"}};
  EXPECT_EQ(ask(args), kNoService);
  const std::string written = testing::read_all(v.asks / "2026-05-01-120000.md");
  EXPECT_THAT(written, HasSubstr("\nrows:\n  - r2\n---\n")) << written;
  EXPECT_TRUE(written.starts_with("---\nstatus: open\nasked_at: 20")) << written;
  // The same second again: the next free second's name, the first file kept.
  EXPECT_EQ(ask(args), kNoService);
  // A different ask with the same stamp finds 120000 and 120001 taken and lands on 120002.
  EXPECT_EQ(ask({{"verb", "said"}, {"rows", {"nowhere"}}, {"words", "hi"}, {"stamp", "2026-05-01-120000"}}),
            kNoService);
  EXPECT_EQ(v.ask_names(), (std::vector<std::string>{"2026-05-01-120000.md", "2026-05-01-120001.md",
                                                     "2026-05-01-120002.md"}));
  // Compared with the text read before the two later asks, to show that neither of them touched
  // the first file.
  EXPECT_EQ(testing::read_all(v.asks / "2026-05-01-120000.md"), written);
  // An id was asked for but none was found, so the rows key is left out altogether.
  EXPECT_THAT(testing::read_all(v.asks / "2026-05-01-120002.md"), Not(HasSubstr("rows:")));
  // A stamp not of the form gives way to the clock's.
  fs::remove_all(v.asks);
  // This stamp has the right length but ends in a letter, so the ask is accepted and named after
  // the current time.
  EXPECT_EQ(ask({{"verb", "said"}, {"rows", json::array()}, {"words", "hi"}, {"stamp", "2026-05-01-12000x"}}),
            kNoService);
  ASSERT_EQ(v.ask_names().size(), 1u);
  EXPECT_TRUE(is_ask_stamp(v.ask_names()[0].substr(0, 17))) << v.ask_names()[0];
  EXPECT_NE(v.ask_names()[0], "2026-05-01-12000x.md");
  // With no round to take it the ask starts one, and says so in the round log.
  EXPECT_THAT(testing::read_all(app_log_path()),
              HasSubstr("[round] starting a money round: an ask, and no round was running "
                        "to take it"));

  // An asks folder that cannot be made.
  fs::remove_all(v.asks);
  // A plain file at the folder's path makes the write fail. The answer must then be the write
  // error and not kNoService, which shows that the round is not tried, and the file must keep its
  // content.
  v.write(v.asks, "a file where the folder belongs");
  const Answer refused = ask({{"verb", "said"}, {"rows", json::array()}, {"words", "hi"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.text.starts_with("asks/: ")) << refused.text;
  EXPECT_EQ(testing::read_all(v.asks), "a file where the folder belongs");
}

TEST(MoneyAsk, CatchUpChoices) {
  AskVault v;
  // "again" succeeds even with nothing to offer, while "later" needs an offer to put off. The text
  // "null" is the answer when the command has no words for the page.
  EXPECT_EQ(ask({{"verb", ""}, {"rows", json::array()}, {"catchUp", "again"}}), (Answer{true, "null"}));
  EXPECT_EQ(ask({{"verb", ""}, {"rows", json::array()}, {"catchUp", "later"}}),
            (Answer{false, "there is nothing new to catch up on"}));

  // Sets up an offer of one reshape and one fetch change, both in release 0.2.0. The bytes C2 B7
  // are the middle dot between the fields of a line.
  v.write(v.vault / ".claude/skills/money-act/SKILL.md",
          "# Money\n<!-- skill-changes: begin -->\n- `0.2.0-late-fees` \xC2\xB7 reshape \xC2\xB7 0.2.0 "
          "\xC2\xB7 Fees\n"
          "- `0.2.0-what-you-own` \xC2\xB7 fetch \xC2\xB7 0.2.0 \xC2\xB7 Holdings\n<!-- skill-changes: end "
          "-->\n");
  // The choice is checked only after an offer is found, so this wording can be reached only now
  // that the skill file exists.
  EXPECT_EQ(ask({{"verb", ""}, {"rows", json::array()}, {"catchUp", "everything"}}),
            (Answer{false, "everything is not a catch-up choice"}));
  EXPECT_FALSE(fs::exists(v.asks));

  // "later" hides the release for this process only; "again" brings it back.
  EXPECT_EQ(ask({{"verb", ""}, {"rows", json::array()}, {"catchUp", "later"}}), (Answer{true, "null"}));
  // The third argument decides whether put-off releases are left out: with true the offer is gone,
  // with false it is still found.
  EXPECT_EQ(catch_up_offer(true, false, true), std::nullopt);
  EXPECT_NE(catch_up_offer(true, false, false), std::nullopt);
  EXPECT_EQ(ask({{"verb", ""}, {"rows", json::array()}, {"catchUp", "later"}}),
            (Answer{false, "there is nothing new to catch up on"}));
  EXPECT_EQ(ask({{"verb", ""}, {"rows", json::array()}, {"catchUp", "again"}}), (Answer{true, "null"}));
  ASSERT_NE(catch_up_offer(true, false, true), std::nullopt);

  // A reports-only answer covers the fetch change too, so nothing is offered after it.
  EXPECT_EQ(
      ask({{"verb", ""}, {"rows", json::array()}, {"catchUp", " reports "}, {"stamp", "2026-05-01-120000"}}),
      kNoService);
  const std::string written = testing::read_all(v.asks / "2026-05-01-120000.md");
  EXPECT_THAT(
      written,
      HasSubstr("\nverb: \"catch up\"\nmode: reports\nrelease: 0.2.0\nskill_changes: 0.2.0-late-fees\n---\n"))
      << written;
  // Only the file was written, as the round couldn't be reached, and that alone is enough to end
  // the offer.
  EXPECT_EQ(catch_up_offer(true, false, true), std::nullopt);
}

TEST(RoundClient, ReadsTheSessionsReply) {
  struct Case {
    std::string_view reply;
    std::optional<RoundSessions> want;
  };
  // In the first case waiting entries without a text session are dropped and a missing question
  // reads as empty. A list of the wrong type reads as empty, and one number among the sessions
  // empties that whole list. Unless `ok` is the boolean true in an object, there is no result at
  // all, which differs from a result with empty lists.
  const Case cases[] = {
      {R"({"ok":true,"sessions":["qbl-a","qbl-b"],
           "waiting":[{"session":"qbl-a","question":"Which bank?"},{"session":"qbl-b"},{"question":"x"},7,
                      {"session":3}],
           "limits":[{"session":"qbl-a","resets_at":"2026-06-01T16:00:00Z"},{"session":"qbl-b","resets_at":null}]})",
       RoundSessions{{"qbl-a", "qbl-b"},
                     {{"qbl-a", "Which bank?"}, {"qbl-b", ""}},
                     {{"qbl-a", "2026-06-01T16:00:00Z"}, {"qbl-b", std::nullopt}}}},
      {R"({"ok":true,"sessions":"qbl-a","waiting":{},"limits":null})", RoundSessions{}},
      {R"({"ok":true,"sessions":["qbl-a",1]})", RoundSessions{}},
      {R"({"ok":false,"sessions":["qbl-a"]})", std::nullopt},
      {R"({"ok":"true"})", std::nullopt},
      {R"([{"ok":true}])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(round_sessions_from_reply(c.reply), c.want) << c.reply;

  // Of the two money rounds the one ending in 200 is wanted. The "money-rounds" session has a
  // higher number but another name, so it guards against matching on a looser prefix.
  const RoundSessions live{{"qbl-dreamer-money-round-v1-100", "qbl-dreamer-money-round-v1-200",
                            "qbl-dreamer-money-rounds-v1-900", "qbl-dreamer-narrative-v1-999"}};
  EXPECT_EQ(running_money_round(live), "qbl-dreamer-money-round-v1-200");
  EXPECT_EQ(running_money_round(RoundSessions{{"qbl-dreamer-narrative-v1-1"}}), std::nullopt);
}

TEST(RoundClient, WithoutTheServiceTheStartFailsAndTheHandoverIsKept) {
  AskVault v;
  EXPECT_EQ(testing::call_app_command("money_start", R"({"handover":false})"), kNoService);
  // Taken just before the call, so that the stored instant can be shown to come from this start
  // and not from an earlier one.
  const auto before = std::chrono::system_clock::now();
  EXPECT_EQ(testing::call_app_command("money_start", R"({"handover":true})"), kNoService);
  // The hand-over is recorded even though the start itself failed.
  ASSERT_NE(handover_instant(), std::nullopt);
  EXPECT_GE(*handover_instant(), before);
  // The money screen sends no arguments: a start without the hand-over.
  EXPECT_EQ(testing::call_app_command("money_start", "{}"), kNoService);
  // Each start logs its reason before failing, so both reasons are found in the log without a
  // service.
  const std::string log = testing::read_all(app_log_path());
  EXPECT_THAT(log, HasSubstr("[round] starting a money round: the start button")) << log;
  EXPECT_THAT(log, HasSubstr("[round] starting a money round: first run handed over")) << log;
}

TEST(MoneyWords, EveryEnglishMoneyKeyAndTheLanguage) {
  AskVault v;
  // The region is dropped, so fi-FI is reported as fi.
  const Answer answer = testing::call_app_command("money_words", R"({"locale":"fi-FI"})");
  ASSERT_TRUE(answer.ok) << answer.text;
  const json words = json::parse(answer.text);
  EXPECT_EQ(words["_language"], "fi");
  // The {amount} placeholder comes through unfilled; this command returns the wording only.
  EXPECT_EQ(words["sets_saved_all"], "All together: {amount} saved");
  // The one extra entry is `_language`, which is not a catalog key.
  EXPECT_EQ(words.size(), decisions::i18n_catalog_keys("money").size() + 1);
}

}  // namespace
}  // namespace tavrin::desktop::money
