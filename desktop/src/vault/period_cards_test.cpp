/*
 * Checks the cards by parsing their JSON text back, and in a few places by comparing the raw text.
 * The first test feeds small Markdown plans to delivery_json through a helper; the second covers
 * the door, the next period and the empty books with literal dates and counts. A recursive check
 * of key order is run on the free-form cards. No disk or index is touched, as the inputs are all
 * written out here.
 */
#include "vault/period_cards.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tavrin::desktop::vault {
namespace {

using nlohmann::ordered_json;

// An absent card becomes JSON null, so that the tests can index the result directly.
ordered_json delivery(std::string_view status, std::string_view plan) {
  const auto text = delivery_json(status, plan);
  return text ? ordered_json::parse(*text) : ordered_json(nullptr);
}

// Free-form cards keep their keys in ascending order at every depth except inside a step card,
// which keeps its declared order.
void expect_sorted(const ordered_json& j) {
  // An array has no keys of its own; its elements are checked and the next test then returns.
  if (j.is_array())
    for (const auto& v : j) expect_sorted(v);
  // The key "go_ahead_request" is what marks a step card; the walk stops there, so nothing inside
  // it is checked either.
  if (!j.is_object() || j.contains("go_ahead_request")) return;
  // Starts empty because the empty string sorts below every other key, so the first comparison
  // holds.
  std::string last;
  for (const auto& [key, value] : j.items()) {
    EXPECT_LT(last, key) << j.dump();
    last = key;
    expect_sorted(value);
  }
}

TEST(PeriodCards, DeliveryPlan) {
  // The heading carries the kind, the target and the status between middle dots; the quoted line
  // below it supplies the card's title.
  const std::string upload_done = "## Upload · the portal · done\n> The May files\n";
  ordered_json d = delivery("review", upload_done);
  expect_sorted(d);
  EXPECT_EQ(d["delivered"], ordered_json::parse(R"({"button":"That's delivered",
      "line":"Everything above is done. Tell me it's with them and I'll watch for their reply."})"));
  EXPECT_EQ(d["has_email"], false);
  EXPECT_EQ(d["material"], true);
  ASSERT_EQ(d["record"].size(), 1u);
  EXPECT_EQ(d["record"][0]["title"], "The May files");
  EXPECT_EQ(d["items"][0]["kind"], "card");
  EXPECT_EQ(d["items"][0]["sent_card"], nullptr);
  // The same finished plan loses its button once the run is "sent" or "done", while "Done" keeps
  // it, because the match is exact.
  EXPECT_EQ(delivery("sent", upload_done)["delivered"], nullptr);
  EXPECT_EQ(delivery("done", upload_done)["delivered"], nullptr);
  EXPECT_NE(delivery("Done", upload_done)["delivered"], nullptr);

  const std::string ready = "## Book · a call with Ledger · ready\nBody.\n";
  // Two steps: a ready booking that is an ordinary card, then an email still being written. The
  // line "Attachments: none" is what makes `material` true.
  d = delivery("review", ready + "## Email · the accountant · doing\nAttachments: none\n");
  expect_sorted(d);
  EXPECT_EQ(d["has_email"], true);
  EXPECT_EQ(d["material"], true);
  EXPECT_EQ(d["delivered"], nullptr);
  ASSERT_EQ(d["items"].size(), 2u);
  EXPECT_EQ(d["items"][0]["card"]["go_ahead_sent"], false);
  // Steps are counted from one in the text, so the email at index 1 is called step 2.
  EXPECT_EQ(d["items"][0]["card"]["then_line"], "Then: step 2, email the accountant");
  EXPECT_EQ(d["items"][0]["sent_card"]["go_ahead_sent"], true);
  // The record holds the same booking, but its "then" line is null.
  EXPECT_EQ(d["record"][0]["then_line"], nullptr);
  EXPECT_EQ(d["items"][1],
            ordered_json::parse(
                R"({"kind":"letter","waiting":"I'll finish this letter once the step above is done."})"));
  // "I've sent it": the letter is gone, whatever the plan still says of it.
  for (const char* gone : {"sent", "done"})
    EXPECT_EQ(
        delivery(gone,
                 ready + "## Email · the accountant · doing\nAttachments: none\n")["items"][1]["waiting"],
        nullptr)
        << gone;

  // Without an attachments line `material` is false. The only step is an email, so the record is
  // an empty array, not null.
  d = delivery("review", "## Email · the accountant · ready\n");
  EXPECT_EQ(d["material"], false);
  EXPECT_EQ(d["items"][0]["waiting"], nullptr);
  EXPECT_EQ(d["record"], ordered_json::array());
  EXPECT_EQ(delivery("review", "## Email · x · draft\n")["items"][0]["waiting"],
            "I'll finish this letter once the step above is done.");

  // An empty plan and a plan of plain prose both parse to no steps, and so to no card.
  EXPECT_EQ(delivery_json("review", ""), std::nullopt);
  EXPECT_EQ(delivery_json("review", "Just words, no step.\n"), std::nullopt);
}

TEST(PeriodCards, DoorNextUpAndEmptyBooks) {
  EXPECT_EQ(
      ordered_json::parse(door_json(2, 3)),
      ordered_json::parse(
          R"({"body":"I cast a wide net on purpose. Have a look and drop the ones that aren't — I only read closely the ones you include.",
      "button":"Show me the 2","heading":"2 photos look like receipts to me","kind":"card"})"));
  // One photo is counted in the singular, a large count grouped.
  const auto one = ordered_json::parse(door_json(1, 0));
  EXPECT_EQ(one["heading"], "1 photo looks like a receipt to me");
  EXPECT_EQ(one["button"], "Show it to me");
  EXPECT_EQ(ordered_json::parse(door_json(1234, 0))["heading"], "1,234 photos look like receipts to me");
  // Compared as raw text, which also pins the key order and the absence of spaces.
  EXPECT_EQ(door_json(0, 3), R"({"kind":"quiet","label":"3 left out of the books"})");
  EXPECT_EQ(door_json(0, 1234), R"({"kind":"quiet","label":"1,234 left out of the books"})");
  EXPECT_EQ(door_json(0, 0), R"({"kind":"none"})");

  // April is the last month to have ended by 14 May, and no run covers it.
  EXPECT_EQ(ordered_json::parse(*next_up_json({2026, 5, 14}, {})),
            ordered_json::parse(R"({"button":"Start April","heading":"Where to start",
      "line":"April has just ended, so I'd start there. Say the word if it should be a different month, a quarter, or a year — or somewhere further back.",
      "period":"2026-04"})"));
  // With March and April taken, the month in progress is proposed; from the 14th to the 31st is 17
  // days.
  const auto closes = ordered_json::parse(*next_up_json({2026, 5, 14}, {"2026-03", "2026-04"}));
  EXPECT_EQ(closes["heading"], "Next up");
  EXPECT_EQ(closes["period"], "2026-05");
  EXPECT_EQ(closes["line"], "May closes in 17 days. Start it whenever you're ready.");
  // April has 30 days, so this date doesn't exist and no period is proposed.
  EXPECT_EQ(next_up_json({2026, 4, 31}, {}), std::nullopt);

  const auto empty = ordered_json::parse(empty_books_json({0, 0}));
  expect_sorted(empty);
  EXPECT_EQ(empty["verdict"], "no_books_yet");
  EXPECT_EQ(empty["offers_demo"], true);
  EXPECT_EQ(empty["shape"].size(), 5u);
  // Either count alone moves the verdict, which is why each is tried with the other at zero.
  EXPECT_EQ(ordered_json::parse(empty_books_json({3, 0}))["verdict"], "brand_new");
  EXPECT_EQ(ordered_json::parse(empty_books_json({0, 1}))["verdict"], "brand_new");
  // The counts 4 and 2 differ so that swapped arguments would show.
  EXPECT_EQ(empty_books_log_line("shop", "2026-05", {4, 2}),
            "showing for shop/2026-05 — verdict=BrandNew indexAvailable=true runsInTheseBooks=0 "
            "hasRunForThisPeriod=false materialsInThisPeriod=0 runsAnywhere=4 booksFileCount=2");
}

}  // namespace
}  // namespace tavrin::desktop::vault
