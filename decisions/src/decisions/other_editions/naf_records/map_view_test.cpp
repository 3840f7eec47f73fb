/*
 * Builds small sets of notes in memory and checks what the map screens and text blocks derive from
 * them. The map view, graph view and team work block start from notes, so their cases go through
 * `acme_notes`; the agent step cases skip loading and edit an analysis directly. The last tests
 * feed plain text or a single asset record to small helpers.
 */
#include "decisions/other_editions/naf_records/map_view.h"

#include <gtest/gtest.h>

#include "decisions/other_editions/naf_records/map_board.h"
#include "decisions/other_editions/naf_records/map_screen_test_support.h"
#include "decisions/other_editions/naf_records/placed_parties.h"

namespace tavrin::decisions {
namespace {

using namespace screen_tests;

// Gives a map folder `acme` with one party, whose single log event decides its ring. The party
// file has no `who:` key, so its slug `ana` is what leads to `who/ana.md` and the name in it. The
// caller supplies `map.md` and can vary its keys alone.
NotesSnapshot acme_notes(std::string map_text) {
  NotesSnapshot notes;
  notes.files["Notes/brimlo/maps/acme/map.md"] = std::move(map_text);
  notes.files["Notes/brimlo/maps/acme/parties/ana.md"] =
      "---\nrecord: party\nkind: customer\nsector: organic\n---\n\n## Log\n\n"
      "- 2025-02-01 · replied · to our mail — source: mail: inbox\n";
  notes.files["Notes/brimlo/who/ana.md"] = "---\nrecord: who\ntype: person\nname: Ana Lima\n---\n";
  return notes;
}

const std::string kAcmeMap = "---\nrecord: map\nname: Acme\nteam: [ana]\n---\n";

TEST(MapView, PresentOnlyForAMapAndADate) {
  const NotesSnapshot notes = acme_notes(kAcmeMap);
  EXPECT_FALSE(growth_map_view(notes, "other", "2025-03-01", 14)) << "no map.md";
  EXPECT_FALSE(growth_map_view(notes, "acme", "today", 14));
  const auto screen = growth_map_view(notes, "acme", "2025-02-30", 14);
  ASSERT_TRUE(screen) << "a day past the month's end counts on";
  EXPECT_EQ(screen->summary.as_of, "2025-02-30");
  EXPECT_EQ(screen->board.today, "2025-02-30");
  // 2025-02-30 counts as 2 March, and 14 days before that is 16 February.
  EXPECT_EQ(screen->board.past.from, "2025-02-16");
  ASSERT_EQ(screen->summary.parties.size(), 1u);
  EXPECT_EQ(screen->summary.parties[0].name, "Ana Lima");
  EXPECT_EQ(screen->summary.parties[0].placement.ring, 2u);
  EXPECT_EQ(screen->summary.name, "Acme");

  // The view is the summary and board built straight from the analysis.
  const auto analysis = analyse_growth_map(*load_growth_map(notes, "acme"));
  EXPECT_EQ(screen->summary, build_map_summary(analysis, "2025-02-30"));
  EXPECT_EQ(screen->board, build_board(analysis, "2025-02-30", 14));

  // Names go to rings by position, so index 2 takes the third, "C".
  const std::vector<std::string> names{"A", "B", "C", "D", "E", "F", "G", "H", "I"};
  const auto named = build_map_view(growth_map_scheme(), notes, "acme", "2025-03-01", 14, names);
  ASSERT_TRUE(named);
  EXPECT_EQ(named->summary.rings[2].name, "C");
}

TEST(MapGraphView, ChecksItsWindowThenHandsTheAnalysisOn) {
  const NotesSnapshot notes = acme_notes(kAcmeMap);
  // Returning a string puts the window and the party count in one value, so a row shows both that
  // the dates passed through unchanged and that the analysis held its one party.
  auto graph = [](const MapAnalysis& a, std::string_view first, std::string_view last) {
    return std::string(first) + ".." + std::string(last) + ":" + std::to_string(a.parties.size());
  };
  struct Case {
    std::string map, first, last;
    std::optional<std::string> result;
  };
  // A single-day window is accepted. A window that runs backwards, an end that is no date and a
  // folder with no map file give no value at all.
  const Case cases[] = {
      {"acme", "2025-01-01", "2025-01-01", "2025-01-01..2025-01-01:1"},
      {"acme", "2025-01-01", "2025-03-01", "2025-01-01..2025-03-01:1"},
      {"acme", "2025-03-01", "2025-01-01", std::nullopt},
      {"acme", "2025-01-01", "soon", std::nullopt},
      {"other", "2025-01-01", "2025-03-01", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(growth_map_graph_view(notes, c.map, c.first, c.last, graph), c.result)
        << c.first << " " << c.last;
}

// The first row meets every condition and each refused row breaks one of them. Today itself counts
// as due: with 2025-06-01 as today, a step due that day is given and one due 2025-06-02 is not.
TEST(DueAgentSteps, OnlyTheAgentsStepsDueByToday) {
  struct Case {
    std::string_view name;
    std::optional<std::string> by;
    std::optional<std::string> step;
    std::optional<std::string> due;
    bool gives;
  };
  const Case cases[] = {
      {"due today", "agent", "write to Ana", "2025-06-01", true},
      {"due yesterday", "agent", "write to Ana", "2025-05-31", true},
      {"due tomorrow", "agent", "write to Ana", "2025-06-02", false},
      {"no step", "agent", std::nullopt, "2025-06-01", false},
      {"the person's", "person", "write to Ana", "2025-06-01", false},
      {"no due", "agent", "write to Ana", std::nullopt, false},
  };
  for (const Case& c : cases) {
    MapAnalysis a = growth_analysis();
    PartyRecord& p = add_party(a, "ana");
    p.who = "ana-lima";
    p.next_step_by = c.by;
    p.next_step = c.step;
    p.due = c.due;
    const auto steps = due_agent_next_steps(a, "2025-06-01");
    // ASSERT stops the test on a wrong count, so `steps[0]` below is not read from an empty list.
    ASSERT_EQ(steps.size(), c.gives ? 1u : 0u) << c.name;
    if (c.gives) {
      // The step is labelled with the party's `who`, set to `ana-lima` so that it differs from
      // `ana` and a mix-up would fail.
      EXPECT_EQ(steps[0], (AgentStep{a.parties[0].file, "ana-lima", *c.step, *c.due})) << c.name;
    }
  }
  MapAnalysis a = growth_analysis();
  // Unlike `party_next_actions`, which takes steps from open deals alone, this reader also returns
  // the step of a lost deal.
  OpportunityRecord& lost = add_deal(a, "pilot", {}, "lost");
  lost.next_step_by = "agent";
  lost.next_step = "ask why";
  lost.due = "2025-05-31";
  const auto steps = due_agent_next_steps(a, "2025-06-01");
  EXPECT_EQ(steps, (std::vector<AgentStep>{{a.opportunities[0].file, "Deal pilot", "ask why", "2025-05-31"}}))
      << "a closed deal's step still counts";
  EXPECT_TRUE(due_agent_next_steps(a, "today").empty());
}

TEST(TeamWorkBlock, OneLinePerGrowthMap) {
  EXPECT_EQ(team_work_block(NotesSnapshot{}), "");
  struct Case {
    std::string shared_line;
    std::string line;
  };
  // `[none]` and a missing `shared:` differ: the first is an answer and is reported as one, the
  // second is still open, so the line says how to fill it in. Listed places appear as written,
  // bracketed notes included.
  const Case cases[] = {
      {"shared: [none]\n", "- Acme: none, so the team's work stays in the vault"},
      {"",
       "- Acme: not in `map.md` yet. If the person's note, a brief or the setup answer names a folder or a "
       "repo, that is it: write it as `shared:` and work there, with no card to confirm it. Ask once, with a "
       "card, only when nothing names one (law 14)"},
      {"shared: [~/work, G:\\Shared (drive)]\n", "- Acme: ~/work, G:\\Shared (drive)"},
  };
  for (const Case& c : cases) {
    const NotesSnapshot notes = acme_notes("---\nrecord: map\nname: Acme\n" + c.shared_line + "---\n");
    const std::string block = team_work_block(notes);
    // Just the two ends of the block are compared, so the wording between them can change without
    // failing here.
    EXPECT_TRUE(block.starts_with("**Where the team keeps its work** (`shared:` in each `map.md`):\n" +
                                  c.line + "\n\nKeep the team's work there: "))
        << block;
    EXPECT_TRUE(block.ends_with("leave it and write yours beside it.")) << block;
  }
  EXPECT_EQ(map_shared_paths("---\nshared: [~/work, G:\\Shared (drive)]\n---\n"),
            (std::vector<std::string>{"~/work", "G:\\Shared"}));
  // Bracketed notes are dropped from paths, and `Google Drive (shared)` and `none` yield no path,
  // so one entry of three is left.
  EXPECT_EQ(map_shared_paths("---\nshared: [~/clients/acme (the repo), Google Drive (shared), none]\n---\n"),
            (std::vector<std::string>{"~/clients/acme"}));
}

TEST(FirstScanDoneDate, ReadsTheFrontmatterLine) {
  struct Case {
    std::string text;
    std::optional<std::string> date;
  };
  // The date is checked for shape alone, so `2025-13-99` passes and `2025-4-30` does not. The
  // closing fence may be missing, but the key must start its line, and the first `first_scan` line
  // decides: `pending` hides a later `done`.
  const Case cases[] = {
      {"---\nfirst_scan: done 2025-04-30\n---\n", "2025-04-30"},
      {"---\r\nname: x\r\nfirst_scan: \"done 2025-04-30\"\r\n---\r\n", "2025-04-30"},
      {"---\nfirst_scan: 'done 2025-04-30'\n", "2025-04-30"},
      {"---\nfirst_scan: done 2025-13-99\n---\n", "2025-13-99"},
      {"---\n first_scan: done 2025-04-30\n---\n", std::nullopt},
      {"---\nfirst_scan: pending\nfirst_scan: done 2025-04-30\n---\n", std::nullopt},
      {"---\nfirst_scan: done 2025-4-30\n---\n", std::nullopt},
      {"---\n---\nfirst_scan: done 2025-04-30\n", std::nullopt},
      {"first_scan: done 2025-04-30\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(first_scan_done_date(c.text), c.date) << c.text;
}

TEST(Slugify, KeepsAsciiLettersAndDigits) {
  // A run of other characters becomes one dash, and dashes at the ends go. In the first row é and
  // the space after it give one dash, ñ gives another, and the final dot leaves nothing. Text
  // without ASCII letters or digits gives an empty slug.
  const std::pair<std::string_view, std::string_view> cases[] = {{"Café Niño & Co.", "caf-ni-o-co"},
                                                                 {"--Acme  Studio--", "acme-studio"},
                                                                 {"ÅÄÖ", ""},
                                                                 {"", ""},
                                                                 {"a_b", "a-b"}};
  for (const auto& [text, slug] : cases) EXPECT_EQ(slugify(text), slug) << text;
}

TEST(AssetPiecesNode, OnlyForCountedPieces) {
  AssetRecord asset;
  asset.slug = "blog";
  EXPECT_FALSE(asset_pieces_node(asset));
  // The count's last value, 7, is not part of the node expected below, whose id is `a:` plus the
  // slug.
  asset.pieces = PiecesCount{12, "posts", Citation{"url", "blog", "2025-01-01"}, 7};
  EXPECT_EQ(asset_pieces_node(asset),
            (AssetPiecesNode{"a:blog", 12, "posts", Citation{"url", "blog", "2025-01-01"}}));
}

}  // namespace
}  // namespace tavrin::decisions
