/*
 * Checks the run briefs at three depths: the whole narrative brief and its tail word for word, the
 * opening and ending of other cadences, and then the choices inside, such as the month, the era,
 * the maps and the order of added sections. The expected tail is spelled out here instead of being
 * taken from the embedded texts, so a change of wording must be made in both places. The last test
 * compares assembled briefs with stored files. Most tests start from the same fixed time, date,
 * vault and app name, which keeps their results independent of the clock.
 */
#include "workers/dreamer/run_briefs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "services/config_folder_test_fixture.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;

// The app name is given explicitly, so the default that looks it up in the process is not used.
BriefStart fixed_brief_start() {
  return BriefStart{"2025-04-01T23:00:04.512301+02:00", "2025-04-01", "/home/ada/Vault", "Quobel"};
}

// Counts matches that do not overlap, since the search resumes after the end of the last one.
// `part` must not be empty: an empty part matches again at the same position and the loop would
// not end.
std::size_t occurrences(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The tools section and the attribution, written out again here so a change to either shows.
constexpr std::string_view kToolsSectionText =
    "### The app's tools\nEvery app tool named here or in a skill (`ask_question`, `query_assets`, …) is a "
    "command: "
    "`quobeld tool <name> key=value …`. For any prose (a question, a note, a letter) first write the "
    "arguments as "
    "one JSON object to your own arguments file (named at the end of this prompt; other rounds share "
    "`.tmp/`) with "
    "the Write tool, then run `quobeld tool <name> @<that file>`. Never put JSON, a heredoc or a `$` on the "
    "command "
    "line: the shell check refuses those even though this command is allowed. `quobeld tool help <name>` "
    "shows its "
    "arguments; `quobeld tool` lists them all. A refusal prints why and exits 1: read it and fix the call "
    "rather "
    "than retrying it unchanged.";

// Expects the wire name in `word`. The result has no line break at either end, so each test adds
// the blank lines and closing text that its brief puts around the tail.
std::string expected_tail(std::string_view word, std::string_view app) {
  return std::string(kToolsSectionText) +
         "\n\n### Question attribution (required)\nWhenever you raise a question for the user — via "
         "`ask_question` "
         "OR by writing a question file directly — you MUST set `asked_by` to exactly `dreamer:" +
         std::string(word) + "` — never omit it. This is how " + std::string(app) +
         " routes the user's answer back into your live session and shows the right status in the app. "
         "Questions "
         "without it are effectively orphaned.";
}

TEST(RunBrief, CronFrameNarrativeBodyAndTailAreExact) {
  BriefStart start = fixed_brief_start();
  // A name other than the default shows that both the frame and the tail take it from the start,
  // as a fixed "Quobel" in either would break the comparison.
  start.app_name = "Ledgerly";
  const std::string expected =
      "It is 2025-04-01T23:00:04.512301+02:00.\n\nYou are running as the Ledgerly *dreamer* cron (cadence: "
      "Narrative).\nThis is NOT the hourly utility cron — the utility cron handles per-item\ntriage, "
      "skill-relevance tagging, and orientation-board refreshing. Your\njob is the slower, "
      "narrative-oriented pass "
      "described below.\n\nVault path: /home/ada/Vault\nToday: 2025-04-01\n\n## Narrative pass "
      "(daily)\n\nRead "
      "recently-modified entities, rollups, and assets. Weave short narrative\nfragments: what seems to be "
      "an "
      "emerging story, a pattern reasserting itself,\na relationship getting more airtime. Update "
      "`Notes/life/current-context.md`\nif the active threads have shifted. Write small — you'll have "
      "another "
      "pass\ntomorrow.\n\n" +
      expected_tail("narrative", "Ledgerly") +
      "\n\nWork through the instructions in CLAUDE.md. Keep changes focused and\nreversible — the user "
      "reviews your "
      "diffs.\n";
  // Full equality also pins the blank lines between frame, body and tail, which the prefix and
  // suffix checks of the next test see only in part.
  EXPECT_EQ(build_run_brief(DreamerCadence::narrative, start), expected);
  EXPECT_EQ(app_tools_brief_section(), kToolsSectionText);
}

TEST(RunBrief, EachBriefOpensAndEndsAsItsCadenceSays) {
  const BriefStart start = fixed_brief_start();
  // This sentence belongs to the frames. The cron, first-chapter and monthly briefs end with it
  // after the tail, whereas the money, growth and studio briefs end with the tail itself.
  const std::string work_through =
      "\n\nWork through the instructions in CLAUDE.md. Keep changes focused and\nreversible — the user "
      "reviews your "
      "diffs.\n";
  // Used by the biography row alone; the other rows pass null.
  const SelectedEra era{"era-3", "Lund years", "2012", "2016", {"Lund"}, {"Bo"}};
  struct Case {
    DreamerCadence cadence;
    const SelectedEra* era;
    std::string opening;
    std::string ending;
  };
  // Each row pins the start and the end and leaves the body between them free. The nightly row
  // shows the two spellings of a cadence, "NightlyCheck" in the opening and "nightly-check" in the
  // tail. The monthly row has no chosen month, so 2025-04-01 leads to 2025-03.
  const Case cases[] = {
      {DreamerCadence::detective, nullptr,
       "It is 2025-04-01T23:00:04.512301+02:00.\n\nYou are running as the Quobel *dreamer* cron (cadence: "
       "Detective).\n",
       expected_tail("detective", "Quobel") + work_through},
      {DreamerCadence::nightly_check, nullptr,
       "It is 2025-04-01T23:00:04.512301+02:00.\n\nYou are running as the Quobel *dreamer* cron (cadence: "
       "NightlyCheck).\n",
       expected_tail("nightly-check", "Quobel") + work_through},
      {DreamerCadence::biography, &era,
       "It is 2025-04-01T23:00:04.512301+02:00.\n\nYou are running as the Quobel *dreamer* — the "
       "first-chapter "
       "(biography)\npass. The user picked a specific era to write; your whole job this run is that\none "
       "chapter "
       "plus the clarifying questions that make it better.\n\nVault path: /home/ada/Vault\nToday: "
       "2025-04-01\n\n## First chapter — \"Lund years\"  (2012 → 2016)\n\nThe user opened their Life Book "
       "and "
       "chose to write the chapter for **Lund years**.",
       expected_tail("biography", "Quobel") + work_through},
      {DreamerCadence::monthly, nullptr,
       "It is 2025-04-01T23:00:04.512301+02:00.\n\nYou are running as the Quobel *dreamer*: the monthly "
       "pass, which "
       "writes one month of the person's life as\nan entry they will read, fix and keep.\n\nVault path: "
       "/home/ada/Vault\nToday: 2025-04-01\n\n## A month, written as an entry: 2025-03\n\n",
       expected_tail("monthly", "Quobel") + work_through},
      {DreamerCadence::first_run, nullptr,
       "## First run — what they told you (2025-04-01T23:00:04.512301+02:00)\n\nToday is 2025-04-01. The "
       "vault is "
       "at `/home/ada/Vault`.\n\n",
       "Then stop. Writing the file IS the whole job."},
      {DreamerCadence::money_round, nullptr,
       "## Money round (2025-04-01T23:00:04.512301+02:00)\n\nToday is 2025-04-01. The vault is at "
       "`/home/ada/Vault`. You are running unattended from the\nQuobel app; there is no terminal in front of "
       "anyone. "
       "**Every question goes\nthrough the `ask_question` tool**, and when you\nhave asked one you end your "
       "turn and "
       "wait.\n\n",
       "\n\n" + expected_tail("money-round", "Quobel")},
      {DreamerCadence::growth_round, nullptr,
       "## Map scan (2025-04-01T23:00:04.512301+02:00)\n\nToday is 2025-04-01. The vault is at "
       "`/home/ada/Vault`. "
       "You are running unattended from the\napp; there is no terminal in front of anyone. **Every question "
       "goes "
       "through the\n`ask_question` tool**, and when you have asked one you\nend your turn and wait.\n\n",
       "\n\n" + expected_tail("growth-round", "Quobel")},
      {DreamerCadence::studio, nullptr,
       "## Studio session (2025-04-01T23:00:04.512301+02:00)\n\nToday is 2025-04-01. The vault is at "
       "`/home/ada/Vault`. You are running unattended from the\napp; there is no terminal in front of "
       "anyone. "
       "**Every question goes through the\n`ask_question` tool**, and when you have asked one you end your "
       "turn and "
       "wait.\n\n",
       "\n\n" + expected_tail("studio", "Quobel")},
  };
  for (const Case& c : cases) {
    // Names the cadence in a failure message, since the rows share the same checks.
    SCOPED_TRACE(std::string(cadence_wire_name(c.cadence)));
    const std::string brief = build_run_brief(c.cadence, start, c.era);
    EXPECT_TRUE(brief.starts_with(c.opening)) << brief;
    EXPECT_TRUE(brief.ends_with(c.ending)) << brief;
  }
  // The first-run brief is one text: neither the tools nor the attribution.
  const std::string first_run = build_run_brief(DreamerCadence::first_run, start);
  // The suffix check above cannot show that these sections are absent from the middle of the text.
  EXPECT_THAT(first_run, Not(HasSubstr("### The app's tools")));
  EXPECT_THAT(first_run, Not(HasSubstr("### Question attribution")));
}

TEST(RunBrief, MonthlyUsesOnlyAWholeMonthNotAfterToday) {
  struct Case {
    const char* today;
    std::optional<std::string_view> period;
    const char* month;
    bool chosen;
  };
  // Each row gives today, the period asked for, the month expected and whether it counts as
  // chosen. A refused period must give the same month as none at all: 2031-01 asked for on
  // 2026-12-15 yields 2026-11. The padded " 2026-02 " passes because it is trimmed before its
  // length is checked, and "soon" shows that an unreadable today gives an empty month.
  const Case cases[] = {
      {"2026-04-15", "2025-13", "2026-03", false},  // "2025-13-01" is no date
      {"2026-12-15", "2031-01", "2026-11", false},  // a future month
      {"2026-04-15", "2025-3", "2026-03", false},   // not seven bytes
      {"2026-01-10", std::nullopt, "2025-12", false}, {"2026-04-15", " 2026-02 ", "2026-02", true},
      {"2026-04-15", "2026-04", "2026-04", true},  // begins before today
      {"2026-04-15", "2026-05", "2026-03", false},    {"soon", std::nullopt, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.today) + " " + std::string(c.period.value_or("(none)")));
    const BriefMonth month = brief_month(c.today, c.period);
    EXPECT_EQ(month.month, c.month);
    EXPECT_EQ(month.chosen, c.chosen);
    BriefStart start = fixed_brief_start();
    // Only the date is changed. `now` keeps its fixed value, which the choice of month does not
    // look at.
    start.today = c.today;
    const std::string brief = month_brief(start, c.period);
    // The lead is checked as well as the flag, so a brief cannot name the right month and still
    // give the wrong reason for it. The "soon" row gets the default lead too, with no month to
    // name.
    const std::string lead = c.chosen ? "The person chose **" + std::string(c.month) + "**. Write that month"
                                      : "Nobody chose a month, so this is the pass after a month ended";
    EXPECT_THAT(brief, HasSubstr(lead)) << brief;
  }
  BriefStart january = fixed_brief_start();
  january.today = "2026-01-10";
  const std::string brief = month_brief(january, std::nullopt);
  // Year and month number go into the path separately, so this catches a wrong split of "2025-12"
  // as well as a wrong step back from January.
  EXPECT_THAT(brief, HasSubstr("### Write `Notes/life/months/2025/12.md`")) << brief;
  EXPECT_THAT(brief, HasSubstr("write **2025-12**, unless its entry already exists"));
  // The braces must come out single, although the month text is itself a format string.
  EXPECT_THAT(brief, HasSubstr("`month_timeline {\"month\": \"2025-12\"}`"));
  // The general entry point must give the same text as month_brief without a period.
  EXPECT_EQ(build_run_brief(DreamerCadence::monthly, january), brief);
}

TEST(RunBrief, FirstChapterListsTheEraOrSaysNoneWasDetected) {
  // Places has two entries and people has none, so one brief shows both the joined list and the
  // sentence used for an empty one.
  const SelectedEra era{"e1", "Early work", "2009-06", "2011-08", {"Turku", "Åbo harbour"}, {}};
  const std::string brief = build_run_brief(DreamerCadence::biography, fixed_brief_start(), &era);
  EXPECT_THAT(
      brief,
      HasSubstr("\n- Span: 2009-06 to 2011-08\n- Recurring places: Turku, Åbo harbour\n- Recurring people: "
                "(none detected — discover them by querying the span)\n"))
      << brief;
  // The era's start is used a second time, inside a sample question.
  EXPECT_THAT(brief, HasSubstr("in the 2009-06 photos?"));
  // Without an era the biography pass is the cron's.
  EXPECT_THAT(build_run_brief(DreamerCadence::biography, fixed_brief_start()),
              HasSubstr("(cadence: Biography).\n"));
}

// Covers the three replacements made in the after-close text: the heading, the opening sentence
// and the path of the ledger.
TEST(RunBrief, AfterCloseSpeaksOfThisEditionsCloseAndFavoursLedger) {
  const std::string brief = build_run_brief(DreamerCadence::after_close, fixed_brief_start());
  EXPECT_THAT(
      brief,
      HasSubstr(
          "\n\n## After the close (Quobel — the favour ask)\n\nThe person has just confirmed a month is "
          "accounted for — its report written, every row the round could name named, nothing waiting "
          "on them, and they said it looks right. That is Quobel's close, and where this prompt says "
          "close it means that."))
      << brief;
  // The exact count shows that both mentions of the path were changed. The zero counts below make
  // sure that neither the old path nor the old heading is left.
  EXPECT_EQ(occurrences(brief, "Notes/money/favours.md"), 2u);
  EXPECT_EQ(occurrences(brief, "Notes/bookkeeping/asks.md"), 0u);
  EXPECT_EQ(occurrences(brief, "Kovrix"), 0u);
  // The tail must carry the wire name with a hyphen, as answers are routed by it.
  EXPECT_THAT(brief, HasSubstr("`dreamer:after-close`"));
}

TEST(RunBrief, AppNameFallsBackToQuobelWhenTheVariableIsEmpty) {
  // The name is read once per process; ctest runs each test in a process of its own.
  tavrin::testing::ScopedEnv empty("TAVRIN_APP_NAME", std::string());
  // Three values are given, so app_name takes its default, which is worked out when the struct is
  // built. The variable must therefore be set before this line.
  const BriefStart start{"2025-04-01T23:00:04+02:00", "2025-04-01", "/v"};
  EXPECT_EQ(start.app_name, "Quobel");
  const std::string brief = build_run_brief(DreamerCadence::weekly, start);
  EXPECT_THAT(brief, HasSubstr("You are running as the Quobel *dreamer* cron (cadence: Weekly)."));
  EXPECT_THAT(brief, HasSubstr("This is how Quobel routes"));
}

TEST(RunBrief, MapScanNamesWhereEachMapsTeamWorksWhenThereAreMaps) {
  // A real folder is needed here because the growth round reads map notes from the vault.
  tavrin::testing::TempDir vault("quobel-brief");
  BriefStart start = fixed_brief_start();
  start.vault = vault.path();
  const std::string tail = expected_tail("growth-round", "Quobel");
  // The vault is still empty, so this brief shows the case without a team section: one blank line
  // between body and tail.
  const std::string without = build_run_brief(DreamerCadence::growth_round, start);
  EXPECT_TRUE(without.ends_with("none fits.\n\n" + tail)) << without;

  fs::create_directories(vault.path() / "Notes/brimlo/maps/acme");
  // The stream is a temporary and closes at the end of this statement, so the note is on disk
  // before the second brief is built.
  std::ofstream(vault.path() / "Notes/brimlo/maps/acme/map.md")
      << "---\nrecord: map\nname: Acme\nshared: [none]\n---\n";
  const std::string with = build_run_brief(DreamerCadence::growth_round, start);
  // Pins the place of the section: right after the body's last words, with one blank line on each
  // side.
  const auto at = with.find(
      "none fits.\n\n**Where the team keeps its work** (`shared:` in each `map.md`):\n- Acme: "
      "none, so the team's work stays in the vault\n\n");
  // ASSERT stops here, so the check of the ending runs only when the section was found.
  ASSERT_NE(at, std::string::npos) << with;
  EXPECT_TRUE(with.ends_with(".\n\n" + tail)) << with;
}

TEST(RunBrief, AssemblyAddsLanguageMapBriefAndPeriodInOrder) {
  // A chosen locale with the language sv and the region FI; the language section is expected to
  // name `sv`.
  const decisions::LocaleSettingState swedish{decisions::LocaleSettingState::Kind::chosen, {"sv", {"FI"}}};
  RunBriefRequest request;
  request.cadence = DreamerCadence::period_close;
  request.start = fixed_brief_start();
  // The padding around the instructions and around the period below must be gone from the finished
  // brief.
  request.brief = "\n  Start with the bank.  \n";
  request.period = " 2025-03 ";
  request.map = "acme-shop";  // a period close has no map line
  const std::string brief = assemble_run_brief(request, swedish);
  // Built separately, so the test looks at what assembly adds and does not repeat the body.
  const std::string base = build_run_brief(DreamerCadence::period_close, request.start);
  ASSERT_TRUE(brief.starts_with(base + "\n\n**Language: `sv` (ISO 639-1) — the person chose it.**")) << brief;
  // The suffix fixes the order of the last two sections, the caller's instructions before the
  // period. It also shows that the trimmed period is used both in bold and as the slug.
  EXPECT_TRUE(
      brief.ends_with("\n\nStart with the bank.\n\n## The period\n\nThe person chose to close **2025-03** "
                      "(the app has already "
                      "written its `run.md`). Close 2025-03: do NOT ask which period, and use `2025-03` "
                      "verbatim as the period slug "
                      "everywhere."))
      << brief;

  // A period and instructions of nothing but whitespace count as not given.
  request.period = "  ";
  request.brief = " \n ";
  EXPECT_THAT(assemble_run_brief(request, swedish), Not(HasSubstr("## The period")));
  // With both left out the language section is the last one, so the brief ends with its closing
  // words and no extra blank lines.
  EXPECT_TRUE(assemble_run_brief(request, swedish).ends_with("the Mac and the phone switch with it."));
}

class RunBriefLocaleTest : public tavrin::testing::ConfigFolderTest {
 protected:
  RunBriefLocaleTest() : ConfigFolderTest("brief-locale") {}
};

// The language section follows the configuration as it is when the round starts.
TEST_F(RunBriefLocaleTest, LanguageComesFromTheConfigurationOrSaysItCouldNotBeRead) {
  using Kind = decisions::LocaleSettingState::Kind;
  // Nothing has been saved yet: a missing choice is not_chosen, not unreadable.
  EXPECT_EQ(configured_locale_state().kind, Kind::not_chosen);
  // The stored form "sv|FI" holds the language before the bar and the region after it, as the next
  // check shows.
  ASSERT_TRUE(services::update_app_config([](models::AppConfig& c) { c.locale = "sv|FI"; }));
  EXPECT_EQ(configured_locale_state(), (decisions::LocaleSettingState{Kind::chosen, {"sv", {"FI"}}}));
  auto path = services::app_config_file_path();
  ASSERT_TRUE(path);
  std::ofstream(*path, std::ios::binary) << "{ not json";
  // The file was changed behind the service's back, so the cached configuration must be dropped or
  // the lookup could still answer with the earlier one.
  services::invalidate_app_config_cache();
  EXPECT_EQ(configured_locale_state().kind, Kind::unreadable);
}

// One assembled brief per cadence, compared byte for byte with its file under testdata/.
// QUOBEL_REWRITE_FIXTURES=1 writes the files instead, to be read over before they are committed.
TEST(RunBrief, AssembledBriefsMatchTheirGoldenFiles) {
  using Kind = decisions::LocaleSettingState::Kind;
  // Three locale states are spread over the rows below, so the stored files cover each form of the
  // language section.
  const decisions::LocaleSettingState not_chosen{Kind::not_chosen, {}};
  const decisions::LocaleSettingState unreadable{Kind::unreadable, {}};
  const decisions::LocaleSettingState swedish{Kind::chosen, {"sv", {"FI", "SE"}}};
  // The trailing members have defaults, so a row can stop after its last value of interest.
  struct Case {
    const char* file;
    DreamerCadence cadence;
    decisions::LocaleSettingState locale;
    std::optional<std::string> period{};
    std::optional<std::string> map{};
    std::optional<std::string> brief{};
    bool era = false;
  };
  // Some rows set a value that must have no effect: after-close and money-round carry a period but
  // get no period section, and "Acme Shop" is not a slug, so its growth brief has no map line. The
  // monthly row asks for 2025-02 because the default for the fixed date would be 2025-03.
  // Biography appears twice, without and with an era.
  const Case cases[] = {
      {"narrative.md",
       DreamerCadence::narrative,
       not_chosen,
       {},
       {},
       "  \n Look at the garden photos first.\n\n "},
      {"detective.md", DreamerCadence::detective, not_chosen},
      {"weekly.md", DreamerCadence::weekly, swedish},
      {"monthly.md", DreamerCadence::monthly, not_chosen, "2025-02"},
      {"biography.md", DreamerCadence::biography, not_chosen},
      {"biography-first-chapter.md", DreamerCadence::biography, not_chosen, {}, {}, {}, true},
      {"first-run.md", DreamerCadence::first_run, not_chosen},
      {"period-close.md", DreamerCadence::period_close, swedish, " 2025-03 "},
      {"after-close.md", DreamerCadence::after_close, not_chosen, "2025-03"},
      {"nightly-check.md", DreamerCadence::nightly_check, unreadable},
      {"money-round.md", DreamerCadence::money_round, swedish, "2025-03"},
      {"growth-round-acme-shop.md", DreamerCadence::growth_round, not_chosen, {}, "acme-shop"},
      {"growth-round-not-a-slug.md", DreamerCadence::growth_round, not_chosen, {}, "Acme Shop"},
      {"studio-content.md", DreamerCadence::studio, not_chosen, {}, "content"},
  };
  const char* root = std::getenv("QUOBEL_SOURCE_DIR");
  // Without the variable the path is relative to the working directory, which must then be the
  // root of the source tree.
  const fs::path dir = fs::path(root ? root : ".") / "service/src/workers/dreamer/testdata";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    RunBriefRequest request;
    request.cadence = c.cadence;
    request.start = fixed_brief_start();
    request.period = c.period;
    request.map = c.map;
    request.brief = c.brief;
    // People is left empty, so the stored first chapter also holds the sentence for an empty list.
    if (c.era) request.era = SelectedEra{"era-2", "The Lund years", "2012", "2016", {"Lund", "Malmö"}, {}};
    const std::string brief = assemble_run_brief(request, c.locale);
    const fs::path file = dir / (std::string("run-brief-") + c.file);
    // Being set is enough, whatever the value, so "0" also rewrites. Such a run compares nothing
    // and says nothing about whether the briefs are right.
    if (std::getenv("QUOBEL_REWRITE_FIXTURES")) {
      // Binary mode here and in the read below keeps line endings as they are, which a byte
      // comparison needs.
      std::ofstream(file, std::ios::binary) << brief;
      continue;
    }
    std::ifstream in(file, std::ios::binary);
    std::stringstream stored;
    stored << in.rdbuf();
    // A missing file reads as an empty string, so a new row fails here until its file has been
    // written.
    EXPECT_EQ(stored.str(), brief) << file;
  }
}

}  // namespace
}  // namespace tavrin::workers
