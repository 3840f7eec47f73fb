/*
 * Pins, word for word, the English texts that ask_text.h builds, and the small label helpers
 * beside them. Each expected text is put together from the same parts as the real one: a head that
 * depends on the screen, a middle that depends on the input, and a fixed tail. Full strings are
 * compared, so a changed space or full stop fails a test. The cases share no state and can run in
 * any order.
 */
#include "decisions/money_round/ask_text.h"

#include <gtest/gtest.h>

#include "decisions/money_round/ledger_rows.h"

namespace tavrin::decisions {
namespace {

// Starts with a blank because it follows a finished sentence directly. With no words given, the
// head's own blank stays too, so that case expects two blanks in a row.
constexpr std::string_view kHomeTail =
    " Answer them where the answer belongs (`round.md`, the report, the rows' own files) and mark the ask "
    "done in "
    "`asks/`; anything that changes something is a judgment card first.";
constexpr std::string_view kDetailsTail =
    " Answer into the rows' own files (`rows/`, `evidence/`, `lines/`, `axes.md`) and mark the ask done in "
    "`asks/`; "
    "anything that changes something is a judgment card first.";

// Only the id and the name vary. An empty name leaves the "named …" part out of the text for a
// single row.
MoneyRow ask_row(std::string id, std::string name) {
  MoneyRow row;
  row.id = std::move(id);
  row.date = "2026-08-22";
  row.bank_text = "PAYMENT SERVICE AB";
  // U+2212, the minus sign, in UTF-8. The literal is split because a hex escape takes in every hex
  // digit after it: unsplit, "\x92118" would be one escape.
  row.amount_text =
      "\xE2\x88\x92"
      "118.00";
  row.name = std::move(name);
  return row;
}

// The verb alone does not choose the form. "said" gives the home text only with no rows and no
// subject at all; an empty subject or a row moves it to the details text. "said about a payment"
// with an empty item falls back to the details text as well, since there is no item file to name.
TEST(AskTextTest, FormsOfTheAsk) {
  using Words = std::optional<std::string>;
  struct Case {
    const char* verb;
    std::vector<MoneyRow> rows;
    Words subject;
    Words words;
    std::string text;
  };
  const Case cases[] = {
      {"said",
       {},
       std::nullopt,
       "can we cut costs",
       "From the home screen, in the person's own words: can we cut costs." + std::string(kHomeTail)},
      {"said",
       {},
       std::nullopt,
       " why? ",
       "From the home screen, in the person's own words: why?" + std::string(kHomeTail)},
      {"said",
       {},
       std::nullopt,
       std::nullopt,
       "From the home screen, in the person's own words: " + std::string(kHomeTail)},
      {"said",
       {},
       "Fun",
       "hm",
       "From the details screen: **said** on the group *Fun*. In their words: hm." +
           std::string(kDetailsTail)},
      {"said", {}, "", std::nullopt, "From the details screen: **said**." + std::string(kDetailsTail)},
      {"said about a payment",
       {},
       "streaming",
       "cancel it",
       "From the page of one payment, `items/streaming.md`, in the person's own words: cancel it. \"It\" and "
       "\"this\" "
       "mean that payment; keeping it or cancelling it means that one. Answer them where the answer belongs "
       "(the "
       "item's file, the ledger, `round.md`) and mark the ask done in `asks/`; anything that changes "
       "something is a "
       "judgment card first."},
      {"said about a payment",
       {},
       "",
       "x",
       "From the details screen: **said about a payment**. In their words: x." + std::string(kDetailsTail)},
      {"asked for another set",
       {},
       std::nullopt,
       "ignored",
       "From the menu, *Add finances\xE2\x80\xA6*: the person wants to keep another set of finances in this "
       "vault "
       "beside the household (typically their own company). Ask them on one card what to call it and what "
       "belongs to "
       "it (its accounts, cards, portals), then create it with `create_set` and mark the ask done in "
       "`asks/`. The "
       "household's files in `Notes/money/` stay where they are."},
      {"Not right",
       {ask_row("r1", ""), ask_row("r2", "")},
       std::nullopt,
       std::nullopt,
       "From the details screen: **Not right** on 2 rows: `r1`, `r2`." + std::string(kDetailsTail)},
      {"Not right",
       {ask_row("r1", "Spotify")},
       std::nullopt,
       "  it is music  ",
       "From the details screen: **Not right** on the row `r1` (2026-08-22, PAYMENT SERVICE AB, \xE2\x88\x92"
       "118.00, "
       "named Spotify). In their words: it is music." +
           std::string(kDetailsTail)},
      {"said",
       {ask_row("r1", "")},
       std::nullopt,
       "  ",
       "From the details screen: **said** on the row `r1` (2026-08-22, PAYMENT SERVICE AB, \xE2\x88\x92"
       "118.00)." +
           std::string(kDetailsTail)},
  };
  for (const Case& c : cases) EXPECT_EQ(money_ask_text(c.verb, c.rows, c.subject, c.words), c.text) << c.verb;

  // Besides ".", "!" and "?", these cover the ellipsis, the ideographic and full-width marks,
  // closing quotes and a closing bracket. Each must come back unchanged, without a second full
  // stop.
  for (const char* ended :
       {"ok.", "ok!", "ok?", "ok\xE2\x80\xA6", "ok\xE3\x80\x82", "ok\xEF\xBC\x81", "ok\xEF\xBC\x9F", "\"ok\"",
        "'ok'", "\xE2\x80\x9Cok\xE2\x80\x9D", "\xE2\x80\x98ok\xE2\x80\x99", "(ok)"})
    EXPECT_EQ(with_sentence_end(ended), ended);
  EXPECT_EQ(with_sentence_end("  "), "");
}

TEST(AskTextTest, CatchUpTexts) {
  // Begins with the full stop that closes whatever came before, so the heads and the id lists end
  // without one.
  const std::string tail =
      ". Add each id to `skill_changes:` in `round.md` the moment its work is done, and mark the ask "
      "done in `asks/`.";
  const std::string all =
      "After an update, the person pressed *Update now* on the catch-up card. Do the entries this "
      "vault has not had, from the skill's \"After an update\" list";
  const std::string reports =
      "After an update, the person pressed *Just the reports, no sign-in* on the catch-up card. "
      "Do only the entries that rewrite from what is already here, from the skill's \"After an "
      "update\" list";
  // With reports only, the fetch ids are still named, as waiting, rather than silently dropped.
  EXPECT_EQ(catch_up_ask_text({"a"}, {"b"}, true),
            reports +
                ", reshape first: `a`. Sign in nowhere and read no source again; `b` wait for another time" +
                tail);
  // Without reshape ids the list opens with a colon; with both kinds, "then" joins them in order.
  EXPECT_EQ(catch_up_ask_text({}, {"b", "c"}, false),
            all + ": fetch: `b`, `c`, asking for each sign-in as a round always does" + tail);
  EXPECT_EQ(
      catch_up_ask_text({"a"}, {"b"}, false),
      all + ", reshape first: `a`; then fetch: `b`, asking for each sign-in as a round always does" + tail);
  // With no ids at all, the head meets the tail with no list between them.
  EXPECT_EQ(catch_up_ask_text({}, {}, false), all + tail);
  EXPECT_EQ(catch_up_ask_text({}, {}, true), reports + tail);
}

TEST(AskTextTest, RegularPaymentTexts) {
  const UiLocale en{"en", std::nullopt};
  const UiLocale de{"de", std::nullopt};
  // A lone separator before three digits groups thousands in a phrase people read.
  EXPECT_EQ(amount_phrase_label("€1,200 a year", en), "€1,200 a year");
  EXPECT_EQ(amount_phrase_label("€1200 a year", en), "€1,200 a year");
  // A comma before two digits is a decimal mark, so 12,50 becomes 12.50, while 1,200 above stays
  // twelve hundred. The year is found in any case.
  EXPECT_EQ(amount_phrase_label("€12,50 a Year", en), "€12.50 a year");
  // Words around the figure are dropped, and a monthly period is not kept; the yearly one is.
  EXPECT_EQ(amount_phrase_label("about 40 per month", en), "€40");
  EXPECT_EQ(amount_phrase_label("no figure", en), "no figure");
  // Digits that do not read as one amount leave the phrase as it was.
  EXPECT_EQ(amount_phrase_label("1.2.3", en), "1.2.3");
  // The locale shapes only the output: "1,200" is still read as twelve hundred, then written with
  // a German "." and the sign after a no-break space.
  EXPECT_EQ(amount_phrase_label("1,200 yearly", de),
            "1.200\xC2\xA0€ a year");  // German falls back to English words

  EXPECT_EQ(text_after_label("cost: €12 a month", "Cost: €12 a month", "cost"), "€12 a month");
  EXPECT_EQ(text_after_label("cost: x", "Cost: x!", "cost"), "x");  // lengths differ: the searched text
  EXPECT_EQ(text_after_label("cost", "Cost", "price"), "");
  // The blank, middle dot and colon after the label go together, in whatever order they stand.
  EXPECT_EQ(strip_leading_label("Cost \xC2\xB7: €12", "cost"), "€12");
  EXPECT_EQ(strip_leading_label("Price: €12", "cost"), "Price: €12");
  // An empty label removes nothing.
  EXPECT_EQ(strip_leading_label("Price", ""), "Price");
  // U+0130 takes two bytes, but its lower-case form, an "i" with a combining dot, takes three.
  // Offsets found in the lower-cased copy would not fit the original, so the text is left alone.
  EXPECT_EQ(strip_leading_label("\xC4\xB0x: 1", "i"), "\xC4\xB0x: 1");  // lower-casing changes the length
}

}  // namespace
}  // namespace tavrin::decisions
