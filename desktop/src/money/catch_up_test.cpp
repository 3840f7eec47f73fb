/*
 * Follows an offer from the skill file's text to the words on the screen. Small helpers build the
 * change lines, the skill file around them and earlier asks, so the block reader, the release
 * comparison and the offer are tested on strings alone. The last test looks up the screen text of
 * single change ids.
 */
#include "money/catch_up.h"

#include <gtest/gtest.h>

#include "money/ask_files.h"

namespace tavrin::desktop::money {
namespace {

using K = SkillChangeKind;

// The well-formed `late` line after the end marker carries the highest release in these tests, so
// a reader that ran past the block would turn the offers into 9.0.0 ones.
std::string skill_file(std::string_view lines) {
  return "# Acting on money\n\nSome prose.\n<!-- skill-changes: begin -->\n" + std::string(lines) +
         "<!-- skill-changes: end -->\n- `late` \xC2\xB7 reshape \xC2\xB7 9.0.0 \xC2\xB7 after the block\n";
}

std::string change(std::string_view id, std::string_view kind, std::string_view release,
                   std::string_view text) {
  return "- `" + std::string(id) + "` \xC2\xB7 " + std::string(kind) + " \xC2\xB7 " + std::string(release) +
         " \xC2\xB7 " + std::string(text) + "\n";
}

// A catch-up ask as money_ask writes it.
std::string asked(std::string_view release, std::vector<SkillChange> reshape, std::vector<SkillChange> fetch,
                  decisions::RoundMode mode) {
  return catch_up_ask_file("2026-05-01T12:00:00Z",
                           CatchUp{std::string(release), std::move(reshape), std::move(fetch)}, mode);
}

TEST(CatchUp, ReadsTheSkillChangesBlock) {
  // The first four lines show what is kept: a separator inside the text, two leading spaces,
  // blanks around an id, and file order. The rest are skipped for three fields, an unknown kind, a
  // part that is no number, an empty id, words after the id and an unclosed backtick.
  const std::string skill =
      skill_file(change("a", "reshape", "0.2.0", "Fees get a group \xC2\xB7 of their own") + "  " +
                 change(" b ", "fetch", "0.2.0", "Holdings") + change("c", "reshape", "0.10.0", "Charts") +
                 "- `three` \xC2\xB7 reshape \xC2\xB7 0.2.0\n" + change("kind", "rewrite", "0.2.0", "x") +
                 change("ver", "reshape", "0.2.x", "x") + change("", "reshape", "0.2.0", "x") +
                 "- `lead` text \xC2\xB7 reshape \xC2\xB7 0.2.0 \xC2\xB7 x\n- `open \xC2\xB7 reshape "
                 "\xC2\xB7 0.2.0 \xC2\xB7 x\n");
  EXPECT_EQ(skill_changes_block(skill),
            (std::vector<SkillChange>{{"a", K::reshape, "0.2.0", "Fees get a group \xC2\xB7 of their own"},
                                      {"b", K::fetch, "0.2.0", "Holdings"},
                                      {"c", K::reshape, "0.10.0", "Charts"}}));
  EXPECT_TRUE(skill_changes_block(change("a", "reshape", "0.2.0", "x")).empty());
  EXPECT_TRUE(
      skill_changes_block("<!-- skill-changes: begin -->\n" + change("a", "reshape", "0.2.0", "x")).empty());

  struct Order {
    std::string_view a, b;
    std::optional<int> want;
  };
  // As text "0.10.0" would sort below "0.2.0"; by number 10 beats 2. The twenty nines do not fit
  // in 64 bits, so parts cannot be compared by reading them into an integer.
  const Order orders[] = {
      {"0.10.0", "0.2.0", 1},
      {"0.2", "0.2.0", -1},
      {"1.0", "1.0", 0},
      {"007", "7", 0},
      {"0.2.x", "0.1", {}},
      {"", "0.1", {}},
      {"99999999999999999999", "9", 1},
      {"1..2", "1", {}},
  };
  for (const Order& o : orders) EXPECT_EQ(compare_releases(o.a, o.b), o.want) << o.a << " vs " << o.b;
}

TEST(CatchUp, TheOfferLeavesOutWhatIsDoneOrAsked) {
  // Each release has one change of each kind, so a wrong rule for either shows in the result.
  const SkillChange a{"a", K::reshape, "0.2.0", "A"}, b{"b", K::fetch, "0.2.0", "B"},
      c{"c", K::reshape, "0.10.0", "C"}, d{"d", K::fetch, "0.10.0", "D"};
  const std::string skill =
      skill_file(change("a", "reshape", "0.2.0", "A") + change("b", "fetch", "0.2.0", "B") +
                 change("c", "reshape", "0.10.0", "C") + change("d", "fetch", "0.10.0", "D"));
  using Mode = decisions::RoundMode;
  struct Case {
    const char* what;
    CatchUpSources sources;
    std::vector<std::string> put_off;
    std::optional<CatchUp> want;
  };
  // An ask for 0.3.0 that names nothing drops a and b (0.2.0) and keeps c and d (0.10.0). The
  // reports ask for 0.10.0 drops both fetch changes and the named c; only a is left, so the
  // offer's release falls to 0.2.0. Putting off counts against the offer's newest release only.
  const Case cases[] = {
      {"everything, the newest release by number", {skill, {}, {}}, {}, CatchUp{"0.10.0", {a, c}, {b, d}}},
      {"no skill file", {{}, {}, {}}, {}, std::nullopt},
      {"done in round.md, whatever its release",
       {skill, "---\nskill_changes: [c, 'a']\n---\n", {}},
       {},
       CatchUp{"0.10.0", {}, {b, d}}},
      {"an ask naming no changes covers its release and below",
       {skill, {}, {asked("0.3.0", {}, {}, Mode::all)}},
       {},
       CatchUp{"0.10.0", {c}, {d}}},
      {"a reports ask covers its fetch changes, and the reshape ones it names",
       {skill, {}, {asked("0.10.0", {c}, {}, Mode::reports)}},
       {},
       CatchUp{"0.2.0", {a}, {}}},
      {"an ask of a lower release covers nothing",
       {skill, {}, {asked("0.1.9", {a, c}, {}, Mode::all)}},
       {},
       CatchUp{"0.10.0", {a, c}, {b, d}}},
      {"all covered", {skill, "---\nskill_changes: a, b, c, d\n---\n", {}}, {}, std::nullopt},
      {"put off", {skill, {}, {}}, {"0.10.0"}, std::nullopt},
      {"another release put off", {skill, {}, {}}, {"0.2.0"}, CatchUp{"0.10.0", {a, c}, {b, d}}},
  };
  for (const Case& c : cases) EXPECT_EQ(catch_up_from(c.sources, c.put_off), c.want) << c.what;
}

TEST(CatchUp, KnownChangesHaveScreenTexts) {
  const decisions::UiLocale en{};
  EXPECT_EQ(catch_up_item_text(en, "0.2.0-late-fees"),
            "Reminder fees and late-payment interest now get a group of their own in your reports.");
  // The longer texts are checked by their opening words, so their endings can change freely.
  EXPECT_TRUE(catch_up_item_text(en, "0.2.0-bills")->starts_with("There is a new Bills page"));
  EXPECT_TRUE(
      catch_up_item_text(en, "0.2.0-what-you-own")->starts_with("There is a new screen for what you own"));
  EXPECT_EQ(catch_up_item_text(en, "0.3.0-anything"), std::nullopt);
}

}  // namespace
}  // namespace tavrin::desktop::money
