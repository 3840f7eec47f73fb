#include "services/other_editions/naf_review/review_pass.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "utils/files/paths.h"

#include "services/config_folder_test_fixture.h"
#include "services/config_service.h"
#include "services/vault/vault_test_support.h"
#include "testing/pid_namespace.h"
#include "testing/scoped_env.h"
#include "testing/stand_in.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Ends in a slash because put appends the file name directly.
constexpr std::string_view kMap = "Notes/brimlo/maps/acme/";
// Follows a log entry to say where it comes from; the logged meetings of ana and optco both carry
// it.
constexpr std::string_view kCite = " \u2014 source: said: Bo";
const std::string kDraft = "Notes/brimlo/maps/acme/drafts/intro.md";
// The outgoing message stands above the Facts heading. Tests that expect an untouched record
// compare the file with this text byte for byte.
const std::string kIntro =
    "---\nrecord: draft\nparty: ana\n---\nHello Ana, the spring menu is out.\n\n## Facts\n- menu\n";

// A file that does not exist reads as an empty string, which lets the log be counted before any
// agent has written to it.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using testing::ScopedEnv;

// A growth map "acme" with the fake agents first on PATH, as `claude` and `codex`.
class ReviewPassTest : public testing::ConfigFolderTest {
 protected:
  ReviewPassTest() : ConfigFolderTest("naf-review-pass") {}

  void SetUp() override {
    ConfigFolderTest::SetUp();
    bin_ = root_ / "bin";
    fs::create_directories(bin_);
    const char* source = std::getenv("QUOBEL_SOURCE_DIR");
    const fs::path fake = fs::path(source ? source : ".") / "tests/common/fakes/fake_review_agent.py";
    ASSERT_TRUE(fs::exists(fake)) << fake;
    testing::install_stand_in(fake, bin_ / "claude");
    testing::install_stand_in(fake, bin_ / "codex");
    path_.emplace("PATH",
                  bin_.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
    script_.emplace("FAKE_REVIEW_SCRIPT", (root_ / "script.json").string());
    // The stand-in writes its log in the app's own Claude Code home, which its sandbox keeps
    // writable.
    fs::create_directories(root_ / "data/Quobel/engines/claude/check");
    home_.emplace("HOME", (root_ / "home").string());
    log_.emplace("FAKE_REVIEW_LOG", (root_ / "data/Quobel/engines/claude/check/agent-log.jsonl").string());
    options_.engines.claude_dir = root_ / "claude-config";

    put("map.md", "---\nrecord: map\nname: Acme\nteam: [ana, bo]\nproduct: Acme\n---\n");
    put_who("ana", "");
    put_who("dnc", "do_not_contact: 2025-01-01\n");
    put_who("newbie", "");
    // This logged meeting is what sets ana apart from newbie. A draft to ana gets past the
    // first-touch check, and one to newbie, whose log is empty, is blocked there.
    put("parties/ana.md", party("ana", fmt::format("- 2025-01-01 \u00B7 met \u00B7 lunch{}\n", kCite)));
    put("parties/dnc.md", party("dnc", ""));
    put("parties/newbie.md", party("newbie", ""));
    put("drafts/intro.md", kIntro);
  }
  void TearDown() override {
    log_.reset();
    script_.reset();
    path_.reset();
    ConfigFolderTest::TearDown();
  }

  // The log text is appended at the very end, so callers pass complete lines with their newlines.
  static std::string party(std::string_view who, std::string_view log) {
    return fmt::format(
        "---\nrecord: party\nkind: customer\nsector: organic\nidentity: ours\nwho: {}\n---\n## Log\n{}", who,
        log);
  }
  void put(std::string_view relative, const std::string& text) {
    write(fmt::format("{}{}", kMap, relative), text);
  }
  // The keys land inside the frontmatter just before its closing line, so each needs its own
  // newline; an empty string adds nothing.
  void put_who(std::string_view slug, std::string_view keys) {
    write(fmt::format("Notes/brimlo/who/{}.md", slug),
          fmt::format("---\nrecord: who\ntype: person\nname: W\n{}---\n", keys));
  }
  // Paths are taken from the vault's root, and ../outside.md therefore lands beside the vault. The
  // stream is a temporary, closed at the end of the statement, so the content is on disk when the
  // function returns.
  void write(const std::string& relative, const std::string& text) {
    const fs::path file = vault_ / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // Replaces the whole script; nothing from an earlier one remains.
  void script(const json& value) { std::ofstream(root_ / "script.json") << value.dump(); }
  // One JSON object per line, oldest first. The log is not cleared between passes of one test, so
  // the newest run is the last element. No log file means no runs.
  std::vector<json> agent_runs() {
    std::vector<json> runs;
    std::ifstream in(root_ / "data/Quobel/engines/claude/check/agent-log.jsonl");
    for (std::string line; std::getline(in, line);) runs.push_back(json::parse(line));
    return runs;
  }
  // Puts a line of prose ahead of the JSON, so the pass has to find the answer inside the agent's
  // chatter. The checked list has one entry because an answer that checked nothing is refused.
  static std::string answer(const json& doubts) {
    return "Thinking done.\n" +
           json{{"checked",
                 {{{"what", "their site"}, {"source", "url:https://ana.example (read 2025-06-01)"}}}},
                {"doubts", doubts}}
               .dump() +
           "\n";
  }
  // The pass, with the record changed from outside while the engine's turn runs (as the person
  // may): once the engine has started (its log line), `find` becomes `replace` in the record, and
  // only then does the engine answer.
  Result<std::string> pass_while_the_person_edits(const std::string& record, json turn,
                                                  const std::string& find, const std::string& replace) {
    const fs::path log = root_ / "data/Quobel/engines/claude/check/agent-log.jsonl";
    const fs::path go = log.parent_path() / "edited";
    fs::remove(go);
    const auto lines = [&] {
      const std::string text = read_file(log);
      return std::count(text.begin(), text.end(), '\n');
    };
    // The log may already hold earlier runs, so the wait below is for the count to change and not
    // for the first line to appear.
    const auto before = lines();
    turn["wait_for"] = go.string();
    script(turn);
    // std::launch::async is needed: a deferred call would not start until get, and the loop below
    // would wait its full minute for an engine that is not running. The lambda captures by
    // reference, which holds because get is called before this function returns.
    auto pass = std::async(std::launch::async, [&] { return review_pass_run(vault_, record, options_); });
    // Nothing announces the engine's start but its log line.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Looks every 20 milliseconds for up to 60 seconds. After that the edit and the signal still
    // happen, so the pass can finish and the test fails on its own checks.
    while (lines() == before && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The pass accepts backslashes in a record path, but opening the file here needs forward
    // slashes.
    std::string relative = record;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const fs::path file = vault_ / relative;
    std::string text = read_file(file);
    if (const auto at = text.find(find); at != std::string::npos) text.replace(at, find.size(), replace);
    // The edit must be complete before the signal file exists. Each stream closes at the end of
    // its own statement, which gives that order.
    std::ofstream(file, std::ios::binary) << text;
    std::ofstream(go) << "";
    return pass.get();
  }
  // Changes the stored configuration, which the pass loads anew on each run; the options carry no
  // choice of agent.
  void use_codex() {
    ASSERT_TRUE(
        update_app_config([](models::AppConfig& c) { c.agent_harness = models::AgentHarnessKind::codex; }));
  }

  fs::path bin_;
  // Optional because the overrides are set up in SetUp, once the folders they name are known, and
  // can be ended early in TearDown.
  std::optional<ScopedEnv> path_, script_, home_, log_;
  ReviewPassOptions options_;
};

// Walks through the two ways a pass ends without an agent: a blocked result, which is a success
// with a reason, and an error. In both the record must keep its bytes and the agent log must stay
// empty.
TEST_F(ReviewPassTest, RefusalsBeforeAnyAgentLeaveTheRecordAlone) {
  put("drafts/stop.md", "---\nrecord: draft\nparty: dnc\n---\nHi there\n");
  // Naming a party and an asset at once leaves the subject undecided, so this is an error and not
  // a block.
  put("drafts/both.md", "---\nrecord: draft\nparty: ana\nasset: blog\n---\nHi there\n");
  // Nothing stands above the Facts heading, so there are no outgoing words to review.
  put("drafts/empty.md", "---\nrecord: draft\nparty: ana\n---\n## Facts\n");
  put("drafts/first.md", "---\nrecord: draft\nparty: newbie\n---\nHi there\n");
  // An organisation whose own company note says it wants no marketing.
  write("Notes/brimlo/who/optco.md",
        "---\nrecord: who\ntype: organisation\nname: Opt Co\nmarket: SE\nregistry_id: 123\n---\n");
  // The note is tied to the organisation by market and registry id, SE and 123 in both files.
  write("Notes/brimlo/companies/optco.md",
        "---\nmarket: SE\nregistry_id: 123\nmarketing_opt_out: true\n---\n");
  // The logged meeting takes optco past the first-touch check, which runs earlier and would
  // otherwise block the draft for a different reason.
  put("parties/optco.md", party("optco", fmt::format("- 2025-01-01 \u00B7 met \u00B7 fair{}\n", kCite)));
  put("drafts/optco.md", "---\nrecord: draft\nparty: optco\n---\nHi there\n");
  // The path has the right shape, but no map.md was written for this map.
  write("Notes/brimlo/maps/gone/drafts/x.md", "---\nrecord: draft\nparty: ana\n---\nHi\n");
  // What no review reads: a record linked out of the vault, a FIFO (which would hang the read)
  // and one over the map notes' limit (sparse).
  write("../outside.md", "---\nrecord: draft\nparty: ana\n---\nHi there\n");
  fs::create_symlink(vault_ / "../outside.md", vault_ / kMap / "drafts/linked.md");
  ASSERT_EQ(::mkfifo((vault_ / kMap / "drafts/pipe.md").c_str(), 0600), 0);
  put("drafts/huge.md", "---\nrecord: draft\nparty: ana\n---\nHi there\n");
  // 1 << 30 bytes is 1 GiB. The file is extended without writing data, so it takes almost no room
  // on disk.
  fs::resize_file(vault_ / kMap / "drafts/huge.md", std::uintmax_t{1} << 30);
  script({{"stdout", answer(json::array())}});
  struct Case {
    std::string record;
    bool blocked;
    std::string text;  // the blocked reason or the error
  };
  const std::vector<Case> cases = {
      {"Notes/brimlo/maps/acme/drafts/stop.md", true, "`dnc` is do_not_contact"},
      {"Notes/brimlo/maps/acme/drafts/first.md", true,
       "a first touch to `newbie` needs a `## Business case` on its party file first (growth-research writes "
       "it)"},
      {"Notes/brimlo/maps/acme/drafts/optco.md", true,
       "Opt Co has opted out of marketing, so no message goes to `optco`"},
      {"Notes/brimlo/maps/acme/drafts/both.md", false,
       "the record names both `party:` and `asset:`; a draft is for one"},
      {"Notes/brimlo/maps/gone/drafts/x.md", false, "no map `gone`"},
      {"Notes/brimlo/maps/acme/drafts/missing.md", false,
       "cannot read Notes/brimlo/maps/acme/drafts/missing.md"},
      {"Notes/brimlo/maps/acme/drafts/linked.md", false,
       "cannot read Notes/brimlo/maps/acme/drafts/linked.md"},
      {"Notes/brimlo/maps/acme/drafts/pipe.md", false, "cannot read Notes/brimlo/maps/acme/drafts/pipe.md"},
      {"Notes/brimlo/maps/acme/drafts/huge.md", false, "cannot read Notes/brimlo/maps/acme/drafts/huge.md"},
      {"Notes/brimlo/maps/acme/parties/ana.md", false,
       "`Notes/brimlo/maps/acme/parties/ana.md` is not a draft, campaign, booking or crm_write "
       "(maps/<map>/drafts|campaigns|bookings|crm-writes/<file>.md)"},
  };
  for (const auto& c : cases) {
    // symlink_status looks at the link itself and does not follow it. Opening the FIFO with
    // read_file would hang, so it must not count as plain, and neither does a file of 1 MiB or
    // more. For a missing file the size is not asked for, and both comparisons see an empty
    // string.
    const fs::path file = vault_ / c.record;
    // The link, the FIFO and the huge file are checked after the table.
    const bool plain = fs::is_regular_file(fs::symlink_status(file)) && fs::file_size(file) < (1 << 20);
    const std::string before = plain ? read_file(file) : "";
    const auto result = review_pass_run(vault_, c.record, options_);
    if (c.blocked) {
      ASSERT_TRUE(result) << result.error().to_string();
      EXPECT_EQ(*result, json({{"blocked", c.text}, {"status", "blocked"}}).dump()) << c.record;
    } else {
      ASSERT_FALSE(result) << c.record;
      // Only the outermost message is compared; the cause inside it, such as the system's reason
      // for a failed read, is left open.
      EXPECT_EQ(result.error().outermost(), c.text) << c.record;
    }
    EXPECT_EQ(plain ? read_file(file) : "", before) << c.record;
  }
  EXPECT_TRUE(fs::is_symlink(vault_ / kMap / "drafts/linked.md"));
  EXPECT_EQ(read_file(vault_ / "../outside.md"), "---\nrecord: draft\nparty: ana\n---\nHi there\n");
  EXPECT_TRUE(fs::is_fifo(vault_ / kMap / "drafts/pipe.md"));
  // Kept out of the table, as only the failure itself is checked here and not its wording.
  const auto empty = review_pass_run(vault_, "Notes/brimlo/maps/acme/drafts/empty.md", options_);
  ASSERT_FALSE(empty);
  EXPECT_TRUE(agent_runs().empty()) << "no agent started";
}

// Follows one good review from end to end: the JSON result, the record on disk, and then the exact
// command the agent was started with.
TEST_F(ReviewPassTest, DoubtFreeAnswerIsWrittenIntoTheRecord) {
  script({{"stdout", answer(json::array())}});
  const auto result = review_pass_run(vault_, kDraft, options_);
  ASSERT_TRUE(result) << result.error().to_string();
  const json got = json::parse(*result);
  EXPECT_EQ(got["status"], "ok");
  EXPECT_TRUE(got["blocked"].is_null());
  EXPECT_EQ(got["doubts"], json::array());
  EXPECT_EQ(got["card_note"], "Reviewed: nothing doubtful.");
  EXPECT_EQ(got["checked"],
            json::array({{{"source", "url:https://ana.example (read 2025-06-01)"}, {"what", "their site"}}}));
  // The digest of the outgoing words is 12 characters long, and the same value must appear in the
  // record's frontmatter.
  EXPECT_EQ(got["words"].get<std::string>().size(), 12u);
  // Parsing into json sorts the keys, so the second dump matches the original text only if that
  // was sorted already.
  EXPECT_EQ(*result, got.dump()) << "keys in ascending order";

  const std::string text = read_file(vault_ / kDraft);
  EXPECT_THAT(text, HasSubstr("review: ok")) << text;
  EXPECT_THAT(text, HasSubstr("reviewed_at: ")) << text;
  EXPECT_THAT(text, HasSubstr("reviewed_words: " + got["words"].get<std::string>())) << text;
  EXPECT_THAT(text, HasSubstr("## Review")) << text;
  // The new text is first written to a temporary beside the record and renamed over it. After a
  // good pass the folder must hold the record alone.
  for (const auto& entry : fs::directory_iterator(vault_ / kMap / "drafts"))
    EXPECT_EQ(entry.path().filename(), "intro.md") << "no temporary file left";

  const auto runs = agent_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["program"], "claude");
  EXPECT_EQ(runs[0]["cwd"], vault_.string());
  // The agent gets no input at all; the prompt reaches it as an argument.
  EXPECT_EQ(runs[0]["stdin"], "");
  const auto args = runs[0]["args"].get<std::vector<std::string>>();
  // Guards the indexing below. Positions 0 to 4 are fixed flags, 5 is the settings file, 6 is -p
  // and 7 the prompt.
  ASSERT_GE(args.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 5),
            (std::vector<std::string>{"--permission-mode", "auto", "--setting-sources", "project,local",
                                      "--settings"}));
  // The session's own settings file, named by its content, in the service's cache.
  EXPECT_EQ(fs::path(args[5]).parent_path(), utils::brand_cache_dir());
  EXPECT_TRUE(fs::path(args[5]).filename().string().starts_with("claude-session-settings-")) << args[5];
  EXPECT_EQ(args[6], "-p");
  const std::string& prompt = args[7];
  EXPECT_TRUE(prompt.starts_with("You are reviewing one message before the person approves it.")) << prompt;
  EXPECT_THAT(prompt, HasSubstr("The record is `" + kDraft + "`"));
  EXPECT_THAT(prompt, HasSubstr("`Notes/brimlo/maps/acme/parties/ana.md`"));
  EXPECT_THAT(prompt, HasSubstr("the map is `Notes/brimlo/maps/acme`"));
  EXPECT_THAT(prompt, HasSubstr("`moves` is `conversation_free_first`"));
  EXPECT_THAT(prompt, Not(HasSubstr("{{"))) << "every placeholder filled";
  // The default backend adds no variables of its own.
  EXPECT_TRUE(runs[0]["env"].empty());
}

// Killed between writing the reviewed record and renaming it into place: the record stays as it
// was, and the temporary file left behind is never committed by the vault sync.
TEST_F(ReviewPassTest, APassKilledBeforeItsRenameLeavesNothingTheSyncCommits) {
  script({{"stdout", answer(json::array())}});
  // The pass has no result to look at here, so its return value is dropped and only the files it
  // left behind are checked.
  ASSERT_TRUE(vault::testing::killed_before_rename(vault_ / kDraft,
                                                   [&] { (void)review_pass_run(vault_, kDraft, options_); }));
  EXPECT_EQ(read_file(vault_ / kDraft), kIntro);
  const std::string left = vault::testing::temporaries_in(vault_);
  // The temporary's name is the record's path, a dot and more.
  EXPECT_TRUE(left.starts_with(kDraft + ".")) << left;
  const std::string committed = vault::testing::next_sync_commits(vault_);
  // The newline and the dot tell the two apart: the path followed by a newline is the record
  // itself, the path followed by a dot would be the temporary.
  EXPECT_THAT(committed, HasSubstr(kDraft + "\n")) << committed;
  EXPECT_THAT(committed, Not(HasSubstr(kDraft + "."))) << committed;
}

TEST_F(ReviewPassTest, LocalBackendsReachTheAgentThroughItsEnvironment) {
  ASSERT_TRUE(update_app_config([](models::AppConfig& c) {
    c.claude_backend = models::ClaudeBackend::swiftlm_local;
    c.claude_swiftlm_model = "mlx-small";
  }));
  script({{"stdout", answer(json::array())}});
  ASSERT_TRUE(review_pass_run(vault_, kDraft, options_));
  const auto runs = agent_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["env"],
            json({{"ANTHROPIC_BASE_URL", "http://127.0.0.1:5413"}, {"CLAUDE_LOCAL_MODEL", "mlx-small"}}));
}

TEST_F(ReviewPassTest, BookingSkipsFirstTouchAndNonZeroExitWithAnswerStillCounts) {
  put("bookings/table.md",
      "---\nrecord: booking\nparty: newbie\n---\nA note.\n\n## Outgoing\nA table for two on Friday.\n");
  const json doubt = {{"about", "\"A table for two\""},
                      {"why", "they close on Fridays"},
                      {"source", "url:https://n.example (read 2025-06-01)"}};
  script({{"stdout", answer(json::array({doubt}))}, {"exit", 1}});
  const auto result = review_pass_run(vault_, "Notes/brimlo/maps/acme/bookings/table.md", options_);
  ASSERT_TRUE(result) << result.error().to_string();
  const json got = json::parse(*result);
  EXPECT_EQ(got["status"], "doubts");
  // Objects compare by key and value, so the order in which the doubt was written down does not
  // matter.
  EXPECT_EQ(got["doubts"], json::array({doubt}));
  EXPECT_THAT(read_file(vault_ / kMap / "bookings/table.md"), HasSubstr("review: doubts"));
}

// Each case must end in an error and leave no Review section in the record, whether the answer,
// the run or the record's own words were at fault.
TEST_F(ReviewPassTest, UnusableAnswersAndRunsWriteNothing) {
  struct Case {
    std::string name;
    json script;
    std::string error;
    bool edited = false;  // the person changes the words while the turn runs
  };
  const std::vector<Case> cases = {
      {"checked nothing",
       {{"stdout", json({{"checked", json::array()}, {"doubts", json::array()}}).dump()}},
       "the review pass checked nothing, so it is not a review"},
      {"failed quietly",
       {{"stdout", "  \n"}, {"stderr", "  not signed in\n"}, {"exit", 3}},
       "the review pass failed: not signed in"},
      {"words edited meanwhile",
       {{"stdout", answer(json::array())}},
       kDraft + " changed while it was being reviewed; review it again",
       true},
  };
  // The draft is put back before each case, since the edited one changes its words.
  for (const auto& c : cases) {
    put("drafts/intro.md", kIntro);
    script(c.script);
    // For the edited case the helper writes the script again with the wait added, which replaces
    // the one written just above.
    const auto result = c.edited ? pass_while_the_person_edits(kDraft, c.script, "spring menu", "summer menu")
                                 : review_pass_run(vault_, kDraft, options_);
    ASSERT_FALSE(result) << c.name;
    // In the quiet failure standard output holds only blanks, so the message comes from standard
    // error with its surrounding spaces trimmed.
    EXPECT_EQ(result.error().outermost(), c.error) << c.name;
    EXPECT_THAT(read_file(vault_ / kDraft), Not(HasSubstr("## Review"))) << c.name;
  }
}

// The added key lies outside the outgoing words, so the comparison after the turn still finds them
// equal. Both the note and the review must be in the file: the note would be lost if the review
// were written into the text read before the turn.
TEST_F(ReviewPassTest, EditingOnlyTheFrontmatterDuringTheTurnIsFine) {
  // Given with backslashes, as an agent on Windows may name it.
  const auto result = pass_while_the_person_edits("Notes\\brimlo\\maps\\acme\\drafts\\intro.md",
                                                  {{"stdout", answer(json::array())}}, "party: ana\n",
                                                  "party: ana\nnote: x\n");
  ASSERT_TRUE(result) << result.error().to_string();
  const std::string text = read_file(vault_ / kDraft);
  EXPECT_THAT(text, HasSubstr("note: x"));
  EXPECT_THAT(text, HasSubstr("## Review"));
}

// The engine's turn only reads the vault: what it tries to write there (the record it reviews, a
// note of its own) is refused by its sandbox, and only the service writes the review in.
TEST_F(ReviewPassTest, TheEngineCannotWriteTheVault) {
  // Two targets: the record under review, which exists, and a new file.
  for (const std::string& target : {kDraft, std::string("Notes/planted.md")}) {
    // The first round writes its review into the draft, so the second starts again from the clean
    // text.
    put("drafts/intro.md", kIntro);
    script({{"stdout", answer(json::array())}, {"write", target}});
    const auto result = review_pass_run(vault_, kDraft, options_);
    ASSERT_TRUE(result) << result.error().to_string();
    const auto runs = agent_runs();
    ASSERT_FALSE(runs.empty());
    // The log holds the runs of both rounds; the last one belongs to this target.
    EXPECT_EQ(runs.back().value("refused", ""), target) << runs.back().dump();
    // This is the system's text for a read-only mount, so the refusal comes from the sandbox's
    // view of the vault and not from file permissions.
    EXPECT_EQ(runs.back().value("error", ""), "Read-only file system") << runs.back().dump();
    EXPECT_FALSE(fs::exists(vault_ / "Notes/planted.md"));
    const std::string text = read_file(vault_ / kDraft);
    EXPECT_THAT(text, Not(HasSubstr("the engine's own words"))) << text;
    EXPECT_THAT(text, HasSubstr("## Review")) << "the service wrote the review in";
  }
}

// The same draft is reviewed through Codex, and then once more after its program has been removed.
TEST_F(ReviewPassTest, CodexHarnessRunsCodexReadOnlyOrSaysItIsMissing) {
  use_codex();
  script({{"stdout", answer(json::array())}});
  ASSERT_TRUE(review_pass_run(vault_, kDraft, options_));
  auto runs = agent_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["program"], "codex");
  const auto args = runs[0]["args"].get<std::vector<std::string>>();
  // Codex gets neither a settings file nor a -p flag: four fixed words with the read-only mode,
  // then the prompt.
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 4),
            (std::vector<std::string>{"exec", "--skip-git-repo-check", "-s", "read-only"}));
  EXPECT_TRUE(args[4].starts_with("You are reviewing one message")) << args[4];

  put("drafts/intro.md", kIntro);
  fs::remove(bin_ / "codex");
  const auto missing = review_pass_run(vault_, kDraft, options_);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().outermost(), "Codex is not installed, so the review cannot run");
  // Still the single run from before. With Codex chosen, a missing program does not make the pass
  // fall back to claude, which is still on PATH.
  EXPECT_EQ(agent_runs().size(), 1u);
}

TEST_F(ReviewPassTest, TurnPastTheLimitIsEndedWithEverythingItStarted) {
  script({{"hang", true}});
  // Long enough for the fake to start on a loaded machine and report the process it started.
  options_.time_limit = std::chrono::seconds(12);
  const auto result = review_pass_run(vault_, kDraft, options_);
  ASSERT_FALSE(result);
  // Only the start of the message is compared, which leaves the number of minutes out.
  EXPECT_TRUE(result.error().outermost().starts_with("the review pass took more than "))
      << result.error().to_string();
  EXPECT_EQ(read_file(vault_ / kDraft), kIntro);
  std::optional<json> hung;
  // Takes the last entry that reports a wait; the log may also hold lines without one.
  for (const auto& run : agent_runs())
    if (run.contains("hung")) hung = run;
  ASSERT_TRUE(hung) << "the fake reached its wait before the limit";
  // It ran in the agents' sandbox, a process namespace of its own: its pids are that
  // namespace's, so what must be gone is every process in it.
  const std::string its_ns = (*hung)["pidns"].get<std::string>();
  // If the two were the same, the next check would be waiting for the namespace of the test itself
  // to empty, which cannot happen while it runs.
  EXPECT_NE(its_ns, testing::pid_namespace_of());
  // Ended processes may take a moment to disappear, so this waits up to 10 seconds instead of
  // looking once.
  EXPECT_TRUE(testing::wait_pid_namespace_empty(its_ns, std::chrono::seconds(10)));
}

// Where the agents' sandbox cannot run, the engine is not run outside it: the pass is refused
// with the reason.
TEST_F(ReviewPassTest, WithoutTheSandboxNoEngineRuns) {
  // Stands in for the sandbox program: it prints one line on standard error and exits with 1.
  const fs::path broken = root_ / "bwrap-refused";
  { std::ofstream(broken) << "#!/bin/sh\necho 'bwrap: no user namespaces here' >&2\nexit 1\n"; }
  // The block above closes the stream first. Linux refuses to execute a file that is still open
  // for writing, and that would give a different error from the one expected.
  fs::permissions(broken, fs::perms::owner_all);
  const ScopedEnv bwrap("QUOBEL_BWRAP", broken.string());
  const auto refused = review_pass_run(vault_, kDraft, options_);
  ASSERT_FALSE(refused);
  // The message names the program that was tried and carries the line it printed, so the reason
  // reaches the person.
  EXPECT_EQ(refused.error().outermost(),
            "the agents' sandbox cannot run here, so the review pass was not run: bubblewrap (" +
                broken.string() +
                ") cannot make the agents' sandbox on this machine: bwrap: no user namespaces here");
  EXPECT_TRUE(agent_runs().empty());
  EXPECT_EQ(read_file(vault_ / kDraft), kIntro);
}

// A person's record path, a channel the agent wrote or a date is put into the prompt as it
// stands: braces in it are not placeholders, and nothing in it is filled a second time.
TEST(ReviewPrompts, ValuesComeThroughAsTheyStand) {
  // The search goes on behind the inserted text. Otherwise a value that contains the searched word
  // would be replaced again and the loop might not end.
  const auto swapped = [](std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
    return text;
  };
  // Rendered once with plain markers; the expected texts are then made by swapping a marker for
  // the value. The markers must be words the templates do not contain themselves, or the swap
  // would change template text as well.
  const std::string message = message_review_prompt("drafts/X.md", "P.md", "M", "meetings", "2025-04-01");
  const std::string listing = listing_review_prompt("drafts/X.md", "A.md", "CHANNEL", "M", "2025-04-01");
  // Covers the names of real placeholders, doubled and single braces, and the format forms {:>9}
  // and {0}. With {today} as the record, the prompt must show drafts/{today}.md and not a date.
  for (const std::string value :
       {"{today}", "{{today}}", "{", "}", "{{", "}}", "{record}{map_dir}", "{:>9}", "{0}"}) {
    SCOPED_TRACE(value);
    const std::string record = "drafts/" + value + ".md";
    EXPECT_EQ(message_review_prompt(record, "P.md", "M", "meetings", "2025-04-01"),
              swapped(message, "drafts/X.md", record));
    EXPECT_EQ(message_review_prompt("drafts/X.md", "P.md", "M", "meetings", value),
              swapped(message, "2025-04-01", value));
    EXPECT_EQ(listing_review_prompt("drafts/X.md", "A.md", value, "M", "2025-04-01"),
              swapped(listing, "CHANNEL", value));
    EXPECT_EQ(listing_review_prompt(record, "A.md", "CHANNEL", "M", "2025-04-01"),
              swapped(listing, "drafts/X.md", record));
  }
}

}  // namespace
}  // namespace tavrin::services
