/*
 * Checks the merging rules of the overview against invented answers, with no daemon, tmux or vault
 * involved. A table test covers decide_engine_state by itself; the others change fields of a
 * World, call overview() and compare the JSON that comes back. World also records which paths were
 * asked and how often the books were listed, so the tests can show that needless calls are not
 * made. The expected sentences are the English catalog's, so rewording an entry there means
 * changing it here too.
 */
#include "desktop/sessions/sessions_overview.h"

#include <map>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/engine/engine_account.h"

namespace tavrin::desktop::sessions {
namespace {

using json = nlohmann::json;
using Reply = Result<std::string>;

// A failed Result, as opposed to a successful reply with an unreadable body such as "<html>". Both
// have to end in the same place: unknown for the engine, nothing to show for runs and takes.
const Reply kNoAnswer = fail(std::string("no daemon port file"));

// The label fills the first two fields, since these cases tell tools apart by label alone.
Tool tool(const char* label, const char* status, const char* hint = "") {
  return {label, label, status, hint};
}

// Walks the order of precedence: a missing tool, then anything that cannot be read, then the two
// flags. Most cases spoil one input and leave the other good, so a wrong answer points at one
// rule.
TEST(SessionsOverview, EngineStates) {
  using K = EngineStateKind;
  const std::vector<Tool> fine = {tool("Claude Code CLI", "installed"), tool("tmux", "installed")};
  const Reply ready = R"({"file_present":true,"onboarding_complete":true,"oauth_present":true})";
  struct Case {
    const char* what;
    std::optional<std::vector<Tool>> tools;
    Reply setup;
    EngineState want;
  };
  // The second case puts an unknown tool before two missing ones: the answer is B, so missing
  // outranks unknown and the first missing tool is named. The third pairs a missing tool with a
  // failed set-up reply, which must not turn the answer into unknown.
  const Case cases[] = {
      {"ready", fine, ready, {K::ready, ""}},
      {"first missing tool",
       std::vector<Tool>{tool("A", "unknown"), tool("B", "missing"), tool("C", "missing")},
       ready,
       {K::missing, "B"}},
      {"missing before an unreadable state",
       std::vector<Tool>{tool("B", "missing")},
       kNoAnswer,
       {K::missing, "B"}},
      {"an unknown tool",
       std::vector<Tool>{tool("A", "unknown"), tool("B", "installed")},
       ready,
       {K::unknown, ""}},
      {"no tool list", std::nullopt, ready, {K::unknown, ""}},
      {"no set-up state", fine, kNoAnswer, {K::unknown, ""}},
      {"set-up state not JSON", fine, Reply("<html>"), {K::unknown, ""}},
      {"set-up state no object", fine, Reply("[true,true]"), {K::unknown, ""}},
      {"onboarding absent", fine, Reply(R"({"oauth_present":true})"), {K::unknown, ""}},
      {"onboarding no boolean",
       fine,
       Reply(R"({"onboarding_complete":"yes","oauth_present":true})"),
       {K::unknown, ""}},
      {"onboarding unfinished, no sign-in flag",
       fine,
       Reply(R"({"onboarding_complete":false})"),
       {K::not_signed_in, ""}},
      {"onboarded, sign-in flag absent", fine, Reply(R"({"onboarding_complete":true})"), {K::unknown, ""}},
      {"onboarded, sign-in flag null",
       fine,
       Reply(R"({"onboarding_complete":true,"oauth_present":null})"),
       {K::unknown, ""}},
      {"onboarded, not signed in",
       fine,
       Reply(R"({"onboarding_complete":true,"oauth_present":false})"),
       {K::not_signed_in, ""}},
  };
  // The comparison includes `tool`, so a label left over in a state other than missing fails as
  // well. The case's name is printed, because the line number is the same for the whole table.
  for (const Case& c : cases) EXPECT_EQ(decide_engine_state(c.tools, c.setup), c.want) << c.what;
}

// The service and tmux as the overview sees them, with what was asked of them.
struct World {
  // The defaults describe a ready, idle engine: tool installed, signed in, no rows, no runs. A
  // test states only what differs from that. `ok`, `empty` and `now` are there to show that the
  // base view's own fields survive.
  json base =
      json{{"ok", true}, {"empty", "Nothing is running right now."}, {"now", 100}, {"rows", json::array()}};
  // Held as plain text, so the tool list and set-up replies are successful ones here; an empty
  // string stands for a body that cannot be read. `runs` and `takes` are a Reply because tests
  // also make those calls fail.
  std::string tools =
      R"({"tools":[{"id":"claude","label":"Claude Code CLI","status":"installed","install_hint":"x"}]})";
  std::string setup = R"({"file_present":true,"onboarding_complete":true,"oauth_present":true})";
  Reply runs = R"({"ok":true,"runs":[]})";
  Reply takes = kNoAnswer;
  std::set<std::string> alive;
  bool codex = false;
  // Grows over successive overview() calls, so a test that compares it has to clear it first.
  std::vector<std::string> asked;
  int book_lists = 0;

  // The sources are made anew on each call and read the World's fields through `this`, so a test
  // can change a field and call again to see the effect.
  json overview() {
    OverviewSources sources;
    sources.base_view = [this] { return base; };
    sources.get = [this](std::string_view path) -> Reply {
      asked.emplace_back(path);
      if (path == "/prerequisites") return tools;
      if (path == "/agent/setup-state") return setup;
      if (path == "/period-close/runs") return runs;
      if (path == "/dreamer/takes") return takes;
      // A path this fake does not know fails like a daemon that is away, so a newly added call
      // shows up as an unreadable answer until it is given a branch above.
      return kNoAnswer;
    };
    sources.step_alive = [this](const std::string& name) { return alive.contains(name); };
    sources.books = [this] {
      ++book_lists;
      return std::vector<vault::BookListing>{{"household", "The Household"}, {"shop", "The Shop"}};
    };
    sources.codex = codex;
    return build_sessions_overview(sources, decisions::parse_locale("en"));
  }
};

// Shortens comparisons of order and membership to the names. Rows must carry a `name`, since
// operator[] on a const json requires the key to exist.
json names_of(const json& rows) {
  json out = json::array();
  for (const json& r : rows) out.push_back(r["name"]);
  return out;
}

// What the service tells of rounds' takes reaches the screen in the person's words, with the
// round's paths; a kind the screen does not know, or a reply it cannot read, shows nothing.
TEST(SessionsOverview, RoundsTakesAreToldWithTheirPaths) {
  World world;
  // By default the takes call fails, so this first check covers the failed call; the unreadable
  // body is checked at the end.
  EXPECT_EQ(world.overview()["takes"], json::array());
  // Nine notices, of which eight come back: "something new" has no text and is dropped. It stands
  // last, so the indexes below match the order of the input.
  world.takes = R"({"ok":true,"takes":[
      {"session":"qbl-a","kind":"untaken","paths":[],"count":0,"reason":"its work could not be taken yet: no space left"},
      {"session":"qbl-a","kind":"left_out","paths":[".obsidian","Notes/link.md"],"count":3},
      {"session":"qbl-b","kind":"put_back","paths":["Notes/round.md"],"count":1},
      {"session":"qbl-c","kind":"waiting","paths":[],"count":0,"reason":"your vault is on no branch","at":17},
      {"session":"qbl-d","kind":"set_aside","paths":[],"count":0,"reason":"it names config as its branch"},
      {"session":"qbl-e","kind":"layer_full","paths":[],"count":0,"reason":"16 MiB"},
      {"session":"qbl-b","kind":"over_budget","paths":["Notes/huge.mov"],"count":1,"reason":"over the layer's budget"},
      {"session":"qbl-c","kind":"card_refused","paths":["Registry/ana/questions/pay.md"],"count":2,
       "reason":"it is the person's now, and no round changes it"},
      {"session":"qbl-b","kind":"something new","paths":[],"count":0}]})";
  const json takes = world.overview()["takes"];
  // An ASSERT, because the lines below index up to 7 and must not run on a shorter array.
  ASSERT_EQ(takes.size(), 8u);
  EXPECT_EQ(
      takes[0]["text"],
      "A round's work has not reached your notes: its work could not be taken yet: no space left. It is "
      "tried again by itself.");
  EXPECT_EQ(takes[1]["text"], "3 changes of a round's were left out: they were not the round's to make.");
  EXPECT_EQ(takes[1]["paths"], json::array({".obsidian", "Notes/link.md"}));
  // Three changes were counted and two paths named, so one is left to mention.
  EXPECT_EQ(takes[1]["more"], 1);
  EXPECT_EQ(takes[2]["text"], "A later commit took 1 of a round's notes out. It has been put back.");
  // Each keeps what names it to the service, for the person's "Got it".
  EXPECT_EQ(takes[3]["text"],
            "A round's work is waiting, and nothing of it is lost: your vault is on no branch.");
  // Only this notice has an `at`; it must come back unchanged, along with the session.
  EXPECT_EQ(takes[3]["at"], 17);
  EXPECT_EQ(takes[3]["session"], "qbl-c");
  EXPECT_EQ(takes[4]["text"],
            "A round's record could not be trusted, so it was put aside and nothing in it was done: it names "
            "config as its branch.");
  EXPECT_EQ(world.overview()["take_seen"], "Got it");
  EXPECT_EQ(takes[5]["text"],
            "A round filled the space of its own (16 MiB): it was told there was no space, and what it could "
            "not write is not in your notes.");
  // The notice carries a reason, yet the sentence does not use it: for this kind the count is all
  // the text takes in.
  EXPECT_EQ(takes[6]["text"], "1 file a round left was bigger than the room its work has, and was left out.");
  EXPECT_EQ(
      takes[7]["text"],
      "2 question cards of a round's were not filed. The last one: it is the person's now, and no round "
      "changes it.");
  // The count is 2 but one path is named. The path list is passed on as it came, not padded to the
  // count.
  EXPECT_EQ(takes[7]["paths"], json::array({"Registry/ana/questions/pay.md"}));
  world.takes = Reply("not json");
  EXPECT_EQ(world.overview()["takes"], json::array());
}

// A round's work lost with its space, and files left out as sparse or as ignored by the vault's
// git, are told in the catalog's words, counted where a count is given.
TEST(SessionsOverview, LostSparseAndIgnoredTakesAreTold) {
  struct Case {
    const char* notice;
    const char* text;
  };
  // The sparse pair checks singular and plural wording with counts 1 and 2. The lost notice has a
  // reason that must not appear in the text. The last ignored notice counts 5 but names two paths,
  // so the sentence has to follow `count` and not the length of the list.
  const Case cases[] = {
      {R"({"session":"qbl-a","kind":"lost","paths":[],"count":0,"reason":"its own space was gone"})",
       "A round's own space was gone before its work could be taken: what it had not yet handed back is "
       "lost."},
      {R"({"session":"qbl-b","kind":"sparse","paths":["Notes/disk.img"],"count":1,"reason":"a sparse file"})",
       "1 file a round left was left out: it was a sparse file, mostly empty space, not a note."},
      {R"({"session":"qbl-b","kind":"sparse","paths":["a.img","b.img"],"count":2})",
       "2 files a round left were left out: they were sparse files, mostly empty space, not notes."},
      {R"({"session":"qbl-c","kind":"ignored","paths":["build/out.o"],"count":1})",
       "1 file a round added was left out: your vault's ignore rules keep it out of git."},
      {R"({"session":"qbl-c","kind":"ignored","paths":["a.log","b.log"],"count":5})",
       "5 files a round added were left out: your vault's ignore rules keep them out of git."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.notice);
    // A fresh World per notice, so that the reply holds exactly one take.
    World world;
    world.takes = std::string(R"({"ok":true,"takes":[)") + c.notice + "]}";
    const json takes = world.overview()["takes"];
    ASSERT_EQ(takes.size(), 1u);
    EXPECT_EQ(takes[0]["text"], c.text);
    const json notice = json::parse(c.notice);
    EXPECT_EQ(takes[0]["kind"], notice["kind"]);
    EXPECT_EQ(takes[0]["paths"], notice["paths"]);
    // The expected value comes from the notice itself: 5 - 2 = 3 for the last case and 0 for the
    // others. This works without a floor at zero because no case names more paths than it counts.
    EXPECT_EQ(takes[0]["more"], notice["count"].get<std::int64_t>() - std::int64_t(notice["paths"].size()));
  }
}

// Goes through what a ready engine can report: nothing, stalled runs, a running session, and a
// runs reply that cannot be read.
TEST(SessionsOverview, ReadyAndIdleNamesTheRunsThatSayTheyAreWorking) {
  World world;
  json idle = world.overview();
  EXPECT_EQ(idle["what"], "nothing");
  EXPECT_EQ(idle["stopped"], json::array());
  EXPECT_EQ(idle["engine"],
            json::parse(
                R"({"state":"ready","can_run":true,"title":null,"line":null,"run_line":null,"step":null})"));
  EXPECT_EQ(idle["ok"], true);
  EXPECT_EQ(idle["now"], 100);
  // With no stalled run there is no title to build, so the vault is not asked for its books.
  EXPECT_EQ(world.book_lists, 0);

  // Each run tests one rule. 2026-09 comes before 2026-10, so the sort has work to do, and its
  // second interruption has no end, so it yields no attempt. "Running" with a capital and "review"
  // are not the running status and are left out. "nobody" is not a listed book, so its title has
  // the period alone.
  world.runs = R"({"ok":true,"runs":[
      {"period":"2026-09","books":"household","status":"running","interruptions":[{"started":"s1","stopped":"e1"},{"started":"s2","stopped":null}]},
      {"period":"2026-10","books":"household","status":"running"},
      {"period":"2026-08","books":"household","status":"Running"},
      {"period":"2026-07","books":"nobody","status":"running"},
      {"period":"2026-11","status":"review"}]})";
  json stalled = world.overview();
  EXPECT_EQ(stalled["what"], "stopped");
  EXPECT_EQ(stalled["rows"], json::array());
  const json want = json::parse(R"([
      {"period":"2026-10","books":"household","title":"October 2026 · The Household says it is working. Nothing is.",
       "open_label":"Open October 2026","attempts":[]},
      {"period":"2026-09","books":"household","title":"September 2026 · The Household says it is working. Nothing is.",
       "open_label":"Open September 2026","attempts":[["s1","e1"]]},
      {"period":"2026-07","books":"nobody","title":"July 2026 says it is working. Nothing is.",
       "open_label":"Open July 2026","attempts":[]}])");
  EXPECT_EQ(stalled["stopped"], want);
  // One listing serves all three stalled runs; it is not repeated per run.
  EXPECT_EQ(world.book_lists, 1);

  // Something running hides the stalled runs, and they are not even asked for.
  world.asked.clear();
  world.base["rows"] = json::array({json{{"name", "qbl-dreamer-weekly-1"}, {"title", "2026-10"}}});
  json busy = world.overview();
  EXPECT_EQ(busy["what"], "running");
  EXPECT_EQ(busy["stopped"], json::array());
  EXPECT_EQ(names_of(busy["rows"]), json::array({"qbl-dreamer-weekly-1"}));
  // An exact comparison: the order of the calls counts too, and "/period-close/runs" must not be
  // among them.
  EXPECT_EQ(world.asked,
            (std::vector<std::string>{"/prerequisites", "/agent/setup-state", "/dreamer/takes"}));

  // A runs reply that cannot be read is no stalled run.
  world.base["rows"] = json::array();
  // A failed call, a body that is not JSON, and `runs` as an object instead of an array. The
  // engine is still ready, so the verdict is "nothing" and not "cannot".
  for (const Reply& broken : {kNoAnswer, Reply("not json"), Reply(R"({"ok":true,"runs":{}})")}) {
    world.runs = broken;
    EXPECT_EQ(world.overview()["what"], "nothing");
  }
}

// A missing tool hides the service's rounds but not its set-up sessions, and keeps stalled runs
// out of the reply.
TEST(SessionsOverview, WhileTheEngineIsBlockedOnlySetUpSessionsCount) {
  World world;
  // The install hint sits on tmux, which is already installed, while the missing tool has none.
  // The null `line` below therefore also shows that an installed tool's hint is not offered.
  world.tools = R"({"tools":[{"id":"claude","label":"Claude Code CLI","status":"missing","install_hint":""},
                             {"id":"tmux","label":"tmux","status":"installed","install_hint":"sudo apt install tmux"}]})";
  world.base["rows"] = json::array({json{{"name", "qbl-dreamer-weekly-1"}}});
  json blocked = world.overview();
  EXPECT_EQ(blocked["what"], "cannot");
  EXPECT_EQ(blocked["rows"], json::array());
  // No hint: no line to run, but still the step that would run it.
  EXPECT_EQ(blocked["engine"], json::parse(R"({"state":"missing","can_run":false,
      "title":"Claude Code CLI is not installed, so nothing can run.","line":null,"run_line":null,"step":"quobel-install"})"));

  // The round from before is still in the base rows, so the result has to pick out the install row
  // and drop the other. The title is the service's own, which shows that its rows are passed on
  // unchanged.
  world.base["rows"].push_back(json{{"name", "quobel-install"}, {"title", "from the service"}});
  // The hint has a space at each end; the expected lines come without them.
  world.tools =
      R"({"tools":[{"id":"claude","label":"Claude Code CLI","status":"missing","install_hint":" curl -fsSL u | bash "}]})";
  // A run that would count as stalled under a ready engine. Here `stopped` must stay empty,
  // because the engine is blocked and a row is listed.
  world.runs = R"({"runs":[{"period":"2026-10","status":"running"}]})";
  json installing = world.overview();
  EXPECT_EQ(installing["what"], "running");
  EXPECT_EQ(installing["rows"], json::parse(R"([{"name":"quobel-install","title":"from the service"}])"));
  EXPECT_EQ(installing["engine"]["line"], "curl -fsSL u | bash");
  EXPECT_EQ(installing["engine"]["run_line"], "curl -fsSL u | bash");
  EXPECT_EQ(installing["stopped"], json::array());

  // The service cannot be asked: unknown, and its own refusal stays in the base view.
  world.base = json{{"ok", false},
                    {"empty", "Couldn't ask the daemon what's running, so this list is not an answer."}};
  world.tools = "";
  json unknown = world.overview();
  EXPECT_EQ(unknown["what"], "cannot");
  EXPECT_EQ(unknown["ok"], false);
  EXPECT_EQ(unknown["rows"], json::array());
  EXPECT_EQ(unknown["engine"]["state"], "unknown");
  // Unknown gets no title, since nothing has been found that could be named as the cause.
  EXPECT_EQ(unknown["engine"]["title"], nullptr);
}

// The step rows come from tmux and not from the service, so they have to appear while the engine
// is blocked, and they make the verdict "running".
TEST(SessionsOverview, AliveStepSessionsAreRowsWhateverTheEngine) {
  World world;
  // The second session is alive too but is not one of the two steps the overview asks about, so a
  // single row is expected.
  world.alive = {"quobel-signin", "quobel-claude-firstrun"};
  world.setup = R"({"file_present":true,"onboarding_complete":true,"oauth_present":false})";
  json signing_in = world.overview();
  EXPECT_EQ(signing_in["what"], "running");
  EXPECT_EQ(
      signing_in["rows"],
      json::parse(
          R"([{"name":"quobel-signin","title":"Signing in","detail":"","kind":"step","state":"setup"}])"));
  EXPECT_EQ(signing_in["engine"]["state"], "not_signed_in");
  EXPECT_EQ(signing_in["engine"]["title"], "Claude Code is not signed in, so nothing can run.");
  EXPECT_EQ(signing_in["engine"]["line"], "claude auth login");
  EXPECT_EQ(signing_in["engine"]["run_line"], agent_signin_line(false));
  EXPECT_EQ(signing_in["engine"]["step"], "quobel-signin");

  // Service rows first, then the steps; under Codex the words are Codex's, the lines its own.
  world.alive = {"quobel-install", "quobel-signin"};
  // The sign-in is still missing from the setup above. The plain "nothing can run" title expected
  // below means that this service row counts as a set-up session and not as a live round.
  world.base["rows"] = json::array({json{{"name", "qbl-browser-verify-1"}}});
  world.codex = true;
  json codex = world.overview();
  EXPECT_EQ(names_of(codex["rows"]),
            json::array({"qbl-browser-verify-1", "quobel-install", "quobel-signin"}));
  // Index 1 is the install step, after the one service row. Its title names Codex, while its name
  // in the list above is unchanged by the rewording.
  EXPECT_EQ(codex["rows"][1]["title"], "Installing Codex");
  EXPECT_EQ(codex["engine"]["title"], "Codex is not signed in, so nothing can run.");
  EXPECT_EQ(codex["engine"]["line"], "codex login");
  EXPECT_EQ(codex["engine"]["run_line"], agent_signin_line(true));
}

// The counterpart of the blocked case: with the sign-in merely not seen, a live round is listed
// and the title must not deny it.
TEST(SessionsOverview, RoundsThatRunAreListedThoughTheSignInLooksMissing) {
  World world;
  world.setup = R"({"file_present":true,"onboarding_complete":true,"oauth_present":false})";
  // A row that is no set-up session, so the base has one row against none picked out as steps, and
  // the round counts as live.
  world.base["rows"] = json::array({json{{"name", "qbl-money-round-1"}}});
  json running = world.overview();
  EXPECT_EQ(running["what"], "running");
  EXPECT_EQ(names_of(running["rows"]), json::array({"qbl-money-round-1"}));
  EXPECT_EQ(running["engine"]["state"], "not_signed_in");
  EXPECT_EQ(
      running["engine"]["title"],  // not "so nothing can run"
      "Rounds are running, though I can't see Claude Code's sign-in. If one of them asks for it, sign in "
      "here.");
  // Only the title changes; the command for signing in is still offered, since a round may ask for
  // it.
  EXPECT_EQ(running["engine"]["line"], "claude auth login");
  // With only set-up sessions of the service's the sentence stands.
  world.base["rows"] = json::array({json{{"name", "quobel-install"}}});
  EXPECT_EQ(world.overview()["engine"]["title"], "Claude Code is not signed in, so nothing can run.");
}

}  // namespace
}  // namespace tavrin::desktop::sessions
