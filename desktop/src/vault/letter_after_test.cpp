/*
 * Checks the JSON from after_json against one fixed moment, so gaps and day labels come out the
 * same on each run. entry writes the log, sent_view the period view, and after parses the result
 * so that tests compare values and not text. The cases cover the follow-up after a week, the
 * silence that settles after three days, the cut of a long thread, the lead and the closing
 * question. Times are written as distances back from kNow: 8 days before 20 April is the "12
 * April" of the expectations.
 */
#include "vault/letter_after.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "time/rfc3339.h"
#include "vault/period_view.h"

namespace tavrin::desktop::vault {
namespace {

using nlohmann::json;

// 2026-04-20T12:00:00Z.
constexpr std::int64_t kNow = 1776686400;
constexpr std::int64_t kDay = 86400;

std::string at(std::int64_t secs) {
  return timefmt::format_rfc3339(timefmt::Instant{secs, 0});
}

// One log entry: a heading with kind and time joined by a middle dot, a blank line, then the text.
// An entry without a time has to be written by hand, as the thread test does.
std::string entry(std::string_view kind, std::int64_t when, std::string_view text) {
  return "## " + std::string(kind) + " · " + at(when) + "\n\n" + std::string(text) + "\n";
}

// The stage follows from the status: "done" gives "filed" and other values, "Sent" included, give
// "sent". A test can so spoil the status the follow-up needs while the stage stays put. updated_at
// is not set here, so a log without a sent entry leaves the letter undated.
PeriodView sent_view(std::string status = "sent", std::size_t missing = 0) {
  PeriodView v;
  v.period = "2026-03";
  v.status = std::move(status);
  v.stage = v.status == "done" ? "filed" : "sent";
  v.recipient = "Ledger Partners · Helsinki office";
  // The lead counts attachments that have waiting_for set, so each one added here is one missing
  // transaction.
  for (std::size_t i = 0; i < missing; ++i)
    v.attachments.push_back({i + 1, std::nullopt, "A receipt", "still looking"});
  return v;
}

// json::parse throws on malformed text, so broken output fails the test before a value is
// compared.
json after(const PeriodView& v, const std::string& log, std::int64_t now = kNow) {
  return json::parse(after_json(v, log, now, {}));
}

TEST(LetterAfter, EightDaysOfSilenceAsksWhetherItArrived) {
  // The extra minute puts the gap just past eight days, and whole-day division still says 8. The
  // title line ahead of the entry must not become part of the thread, which the comparison of the
  // whole thread below confirms.
  const std::string log = "# Accountant correspondence — 2026-03\n" +
                          entry("Sent to accountant", kNow - 8 * kDay - 60, "> Marked as sent.");
  const json a = after(sent_view(), log);
  EXPECT_EQ(a["follow_up"], json({{"title", "Ledger hasn't said March arrived."},
                                  {"body",
                                   "You sent it 8 days ago, and nothing has come back. Mail can go missing "
                                   "without a bounce."},
                                  {"ask", "Ask if it arrived"},
                                  {"have_it", "They have it"}}));
  EXPECT_EQ(a["empty_line"], "Nothing back yet. A few quiet days are normal.");
  // The stock text is left out here, though the thread below still shows it as a line.
  EXPECT_EQ(a["how_it_went"], nullptr);
  EXPECT_EQ(a["lead"], "March's done. Everything has a document behind it.");
  EXPECT_EQ(a["sent_row"], "the letter you sent, 12 April");
  EXPECT_EQ(a["thread_heading"], "Since you sent it");
  EXPECT_EQ(a["thread"], json::parse(R"([{"attribution":"sent","day":"12 April","line":"Marked as sent.",
      "voice":"accountant"}])"));
  EXPECT_EQ(a["finished"], json({{"title", "Is March finished?"},
                                 {"body", "Only you can say so — I never close a month myself."},
                                 {"button", "Yes, that's filed"},
                                 {"activity", "Books closed — accountant satisfied"}}));
  // Not for a run the service has not marked "sent" exactly, nor once a reply came.
  EXPECT_EQ(after(sent_view("Sent"), log)["follow_up"], nullptr);
  // The letter is still over a week old; the reply after it is what switches the follow-up off.
  EXPECT_EQ(after(sent_view(), log + entry("Accountant reply", kNow - kDay, "Got it"))["follow_up"], nullptr);
  PeriodView nameless = sent_view();
  // No readable name comes out of this recipient, so the title takes the fallback words.
  nameless.recipient = " (accountant) ";
  EXPECT_EQ(after(nameless, log)["follow_up"]["title"], "Your accountant hasn't said March arrived.");
}

TEST(LetterAfter, SilenceAfterSixAndTwoDays) {
  struct Case {
    std::int64_t days;
    const char* empty_line;
  };
  // Neither gap reaches the 604800 seconds of the follow-up. Six days is 518400, past the 259200
  // at which silence settles; two days is 172800, short of it.
  for (const Case c : {Case{6, "Nothing back yet. A few quiet days are normal."},
                       Case{2, "Nothing back yet. It has only just gone."}}) {
    SCOPED_TRACE(c.days);
    const json a =
        after(sent_view(), entry("Sent to accountant", kNow - c.days * kDay, "Sent it from Gmail."));
    EXPECT_EQ(a["follow_up"], nullptr);
    EXPECT_EQ(a["empty_line"], c.empty_line);
    EXPECT_EQ(a["empty_hint"], "When they answer, paste their reply below and I'll take it from there.");
    EXPECT_EQ(a["how_it_went"], "Sent it from Gmail.");
  }
  // Without a sent entry the run's time counts; without either nothing is settled.
  PeriodView v = sent_view();
  // Four days is past the three-day mark, so this time alone settles the silence, and it gives the
  // day in the sent row too.
  v.updated_at = at(kNow - 4 * kDay);
  EXPECT_EQ(after(v, "")["empty_line"], "Nothing back yet. A few quiet days are normal.");
  EXPECT_EQ(after(v, "")["sent_row"], "the letter you sent, 16 April");
  EXPECT_EQ(after(sent_view(), "")["sent_row"], "the letter you sent");
  EXPECT_EQ(after(sent_view(), "")["empty_line"], "Nothing back yet. It has only just gone.");
}

TEST(LetterAfter, TheThreadShowsTheNewestSixOfALongLog) {
  // Writes n entries a day apart, placed so that a tenth would fall on kNow; entry 4 is six days
  // back, on 14 April. After the first, the kind goes by i % 3: entry 4 is "Note", 5 is "Checked"
  // and 6 is "You said", so the first three shown of nine differ in attribution.
  const auto log_of = [](int n) {
    std::string log;
    for (int i = 1; i <= n; ++i) {
      const char* kind = i == 1       ? "Sent to accountant"
                         : i % 3 == 0 ? "You said"
                         : i % 3 == 1 ? "Note"
                                      : "Checked";
      log += entry(kind, kNow - (10 - i) * kDay, "entry " + std::to_string(i));
    }
    return log;
  };
  json a = after(sent_view(), log_of(9));
  EXPECT_EQ(a["thread_hidden"], 3);
  ASSERT_EQ(a["thread"].size(), 6u);
  EXPECT_EQ(a["thread"][0]["line"], "entry 4");
  EXPECT_EQ(a["thread"][5]["line"], "entry 9");
  EXPECT_EQ(a["thread"][0],
            json({{"attribution", "me"}, {"day", "14 April"}, {"line", "entry 4"}, {"voice", "agent"}}));
  EXPECT_EQ(a["thread"][1]["attribution"], "Checked");
  EXPECT_EQ(a["thread"][2],
            json({{"attribution", "you"}, {"day", "16 April"}, {"line", "entry 6"}, {"voice", "user"}}));
  // Seven is one below the length at which the log is cut.
  a = after(sent_view(), log_of(7));
  EXPECT_EQ(a["thread_hidden"], 0);
  EXPECT_EQ(a["thread"].size(), 7u);
  // The received mark is attributed as their reply, and the heading without a time gives a null
  // day.
  a = after(sent_view(), entry("Received by accountant", kNow, "> Marked as received in the app.") +
                             "## Note\n\nno time\n");
  EXPECT_EQ(a["thread"], json::parse(R"([{"attribution":"you pasted their reply in","day":"20 April",
      "line":"Marked as received in the app.","voice":"accountant"},
      {"attribution":"me","day":null,"line":"no time","voice":"agent"}])"));
}

TEST(LetterAfter, LeadFinishedAndFiled) {
  EXPECT_EQ(
      after(sent_view("sent", 1), "")["lead"],
      "March's done. Everything has a document behind it except 1 transaction — flagged as missing rather "
      "than guessed at.");
  EXPECT_EQ(
      after(sent_view("sent", 3), "")["lead"],
      "March's done. Everything has a document behind it except 3 transactions — flagged as missing rather "
      "than guessed at.");
  PeriodView worded = sent_view();
  // The blanks around the word are trimmed before it goes into the sentence.
  worded.recipient_word = " our accountant ";
  EXPECT_EQ(after(worded, "")["finished"]["activity"], "Books closed — our accountant satisfied");
  const std::string log = entry("Sent to accountant", kNow - 9 * kDay, "> Marked as sent.");
  // Nine days of silence would bring the follow-up for a sent letter. With status "done" and stage
  // "filed" both cards are null, while the thread stays.
  const json filed = after(sent_view("done"), log);
  EXPECT_EQ(filed["finished"], nullptr);
  EXPECT_EQ(filed["follow_up"], nullptr);
  EXPECT_EQ(filed["thread"].size(), 1u);
  std::vector<std::string> keys;
  // Pins the whole key set for a filed view, where null parts still keep their key. Iteration runs
  // in sorted key order.
  for (const auto& [key, value] : filed.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"empty_hint", "empty_line", "finished", "follow_up", "how_it_went",
                                      "lead", "sent_row", "thread", "thread_heading", "thread_hidden"}));
}

}  // namespace
}  // namespace tavrin::desktop::vault
