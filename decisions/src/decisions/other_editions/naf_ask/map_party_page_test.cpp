/*
 * Checks the rows and the page of a party against a small map built in memory. The notes go
 * through load_growth_map, analyse_growth_map and placed_parties before the screen functions see
 * them, so the expected rings, days and last touches also depend on those steps. The label, talk
 * flag and log line tests need no map and call their functions directly.
 */
#include "decisions/other_editions/naf_ask/map_party_page.h"

#include <gtest/gtest.h>

#include "decisions/other_editions/naf_records/placed_parties.h"

namespace tavrin::decisions {
namespace {

const UiLocale kEnglishScreen{"en", std::nullopt};

// Ana asked for a price (Considering) and has a late call to make; Bo is only identified, with
// nothing said about pay, owner or last touch.
NotesSnapshot party_page_notes() {
  // The file names under `parties` supply the slugs `ana` and `bo` that the tests look up. Ana's
  // shown name comes from the `who` note her card points to.
  NotesSnapshot notes;
  notes.files["Notes/brimlo/maps/acme/map.md"] = "---\nrecord: map\nname: Acme\n---\n";
  notes.files["Notes/brimlo/who/ana.md"] = "---\nrecord: who\ntype: person\nname: Ana Lima\n---\n";
  notes.files["Notes/brimlo/maps/acme/parties/ana.md"] =
      "---\nrecord: party\nwho: ana\nkind: customer\nsector: partner_sales\nowner: mika\nvalue: paying\n"
      "next_step: Call them\nnext_step_talk: yes\ndue: 2026-05-01\n---\n\n## Log\n\n"
      "- 2026-04-02 · met · at the fair — source: said: Bo\n"
      "- 2026-04-20 · asked_price · for the team plan — source: mail: thread with Ana\n";
  notes.files["Notes/brimlo/maps/acme/parties/bo.md"] =
      "---\nrecord: party\nkind: tester\nsector: organic\n---\n\n## Log\n\n"
      "- 2026-03-01 · identified · on a list — source: said: Ana\n";
  return notes;
}

MapAnalysis party_page_analysis() {
  // ASSERT_TRUE cannot be used here, because it returns without a value and this function has to
  // return one.
  const auto loaded = load_growth_map(party_page_notes(), "acme");
  EXPECT_TRUE(loaded);
  return analyse_growth_map(*loaded);
}

TEST(MapLabels, SectorAndKindWords) {
  // `partner_sales` is missing from the table on purpose: as a sector it gets its built-in word,
  // as a kind just its key in title case.
  const MapLabelTable labels{{"paid", "Ads"}, {"other", ""}};
  struct Case {
    const char* key;
    const char* sector;
    const char* kind;
  };
  const Case cases[] = {
      {"partner_sales", "Partner sales", "Partner Sales"},
      {"direct_mail", "Direct Mail", "Direct Mail"},
      {"paid", "Ads", "Ads"},
      {"other", "", "Other"},  // an empty map label counts for sectors only
      {"éTÉ_hiver", "Été Hiver", "Été Hiver"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map_sector_label(c.key, labels), c.sector) << c.key;
    EXPECT_EQ(map_label_or_words(c.key, labels), c.kind) << c.key;
  }
}

TEST(MapTalkFlag, WordsQuotesAndCase) {
  const std::pair<std::optional<std::string_view>, TalkFlag> cases[] = {
      {std::nullopt, TalkFlag::unknown}, {" 'Yes' ", TalkFlag::yes},
      {"\"TRUE\"", TalkFlag::yes},       {"no", TalkFlag::no},
      {"'false", TalkFlag::no},          {"maybe", TalkFlag::unknown},
      {"", TalkFlag::unknown},
  };
  for (const auto& [text, flag] : cases) EXPECT_EQ(parse_talk_flag(text), flag) << text.value_or("(none)");
}

TEST(MapRingRows, FiltersSubtitleNextAndBadges) {
  const MapAnalysis analysis = party_page_analysis();
  const auto placed = placed_parties(analysis, "2026-05-14");
  ASSERT_EQ(placed.size(), 2u);
  // The ring's number, the same as its position in the page's ring list further down.
  const std::uint64_t considering = 3;
  const std::vector<std::string> waiting{"ana"};

  // Late because the due date 2026-05-01 sorts before 2026-05-14. The last touch is the date of
  // Ana's second log line, and the empty labels make kind and sector fall back to their own words.
  const auto rows = map_ring_rows(placed, considering, std::nullopt, std::nullopt, waiting, "2026-05-14", {});
  ASSERT_EQ(rows.size(), 1u);
  const std::string hint =
      "This move means a meeting: a call, a video call, a demo, a visit or an event. Writing to people (a "
      "mail, a "
      "reply, a chat, a comment) is not a meeting.";
  EXPECT_EQ(
      rows[0],
      (RingRow{
          "ana",
          "Ana Lima",
          "Customer · Partner sales · last touch 2026-04-20",
          "Call them · Mika · 2026-05-01",
          {{"needs_you", "needs you", std::nullopt}, {"late", "late", std::nullopt}, {"talk", "talk", hint}},
          true,
          true,
          TalkFlag::yes}));

  // On the due day itself the step is not late yet.
  EXPECT_FALSE(map_ring_rows(placed, considering, std::nullopt, std::nullopt, {}, "2026-05-01", {})[0].late);
  // Ana is the one party in this ring and she is a customer in partner sales, so either filter
  // alone must empty the list.
  EXPECT_TRUE(map_ring_rows(placed, considering, "tester", std::nullopt, {}, "2026-05-14", {}).empty());
  EXPECT_TRUE(map_ring_rows(placed, considering, std::nullopt, "paid", {}, "2026-05-14", {}).empty());
  // Only the kinds table has an entry, so `tester` reads `Beta` while the sector keeps its own
  // word. Bo has no next step, which leaves `next` unset and no badges.
  const auto first_ring =
      map_ring_rows(placed, 0, "tester", std::nullopt, {}, "2026-05-14", {{}, {{"tester", "Beta"}}});
  ASSERT_EQ(first_ring.size(), 1u);
  EXPECT_EQ(first_ring[0].subtitle, "Beta · Organic · last touch 2026-03-01");
  EXPECT_EQ(first_ring[0].next, std::nullopt);
  EXPECT_TRUE(first_ring[0].badges.empty());
}

TEST(MapPartyLog, LinesWithAndWithoutADate) {
  // The third dot belongs to the text, the blanks around the line are trimmed, and the kind is put
  // in upper case.
  EXPECT_EQ(parse_party_log_line(kEnglishScreen, "  - 2026-05-03 · call · Talked · agreed — source: phone "),
            (PartyLogLine{"2026-05-03", "CALL", "Talked · agreed", "source: phone"}));
  EXPECT_EQ(parse_party_log_line(kEnglishScreen, "- 2026-05-03 · note · prefers mail"),
            (PartyLogLine{"2026-05-03", "NOTE", "prefers mail", std::nullopt}));
  // In turn: no separators, a date of eight characters, a star as the bullet, ten characters that
  // do not start with a digit, and one separator where two are needed.
  for (const char* refused :
       {"- note without date", "- 2026-5-3 · met · short date", "* 2026-05-03 · met · star",
        "- someday 10 · met · words", "- 2026-05-03 · met"})
    EXPECT_FALSE(parse_party_log_line(kEnglishScreen, refused)) << refused;
}

TEST(MapPartyPage, FactsRingsLogAndAsk) {
  const MapAnalysis analysis = party_page_analysis();
  EXPECT_FALSE(map_party_page(analysis, "nobody", std::nullopt, "2026-05-14", {}, kEnglishScreen));

  // The log is handed in apart from the analysis. Its middle line must vanish from the page, and
  // its last entry has no line break but must still be read.
  const std::string log =
      "- 2026-04-02 · met · at the fair — source: said: Bo\nnot a log line\n"
      "- 2026-04-20 · asked_price · for the team plan — source: mail: thread with Ana";
  const auto page = map_party_page(analysis, "ana", log, "2026-05-14", {}, kEnglishScreen);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->eyebrow, "CUSTOMER · PARTNER SALES · MIKA");
  EXPECT_EQ(page->name, "Ana Lima");
  EXPECT_EQ(page->back, "‹ Back");
  EXPECT_EQ(page->log_title, "Log");
  EXPECT_EQ(page->nothing_logged, "Nothing logged yet.");
  EXPECT_EQ(page->ask, (AskButton{"Ask about this", "Ana Lima", "About Ana Lima: "}));
  const std::vector<std::pair<std::string, std::string>> facts{
      {"Where it stands", "Considering, 24 days"},
      {"Why", "20 Apr · asked_price — for the team plan · mail: thread with Ana"},
      {"Pays", "paying"},
      {"Last touch", "2026-04-20"},
      {"Owner", "Mika"},
  };
  EXPECT_EQ(page->facts, facts);
  ASSERT_EQ(page->rings.size(), 9u);
  // One ring from each side of the current one: a lower number is passed, a higher one is neither
  // passed nor current.
  EXPECT_EQ(page->rings[2], (PartyRing{"Engaged", false, true}));
  EXPECT_EQ(page->rings[3], (PartyRing{"Considering", true, false}));
  EXPECT_EQ(page->rings[4], (PartyRing{"Invested", false, false}));
  ASSERT_EQ(page->log.size(), 2u);
  // The entry written last comes first, so `asked_price` stands above the meeting at the fair.
  EXPECT_EQ(page->log[0].kind, "ASKED_PRICE");
  EXPECT_EQ(page->log[1].date, "2026-04-02");
  EXPECT_EQ(page->log[1].source_line, "source: said: Bo");

  const auto bo = map_party_page(analysis, "bo", std::nullopt, "2026-05-14", {}, kEnglishScreen);
  ASSERT_TRUE(bo);
  // Index 2 holds only while Bo has a `Why` fact; his `identified` line supplies it. Without that
  // fact, `Pays` would move up to index 1.
  EXPECT_EQ(bo->facts[2], (std::pair<std::string, std::string>{"Pays", "unknown"}));
  EXPECT_EQ(bo->facts.back(), (std::pair<std::string, std::string>{"Owner", "unknown"}));
  // No log text was passed, so the list stays empty although Bo's note has an entry.
  EXPECT_TRUE(bo->log.empty());
}

}  // namespace
}  // namespace tavrin::decisions
