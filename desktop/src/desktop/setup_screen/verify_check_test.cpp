#include "desktop/setup_screen/verify_check.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/app_paths.h"
#include "desktop/command_test_support.h"
#include "desktop/first_run_files.h"
#include "desktop/setup_screen/watched_post.h"

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using testing::Answer;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TestChild;

const decisions::UiLocale kEnglish{};

// A vault of its own whose service is the stand-in tests/common/fakes/fake_verify_service.py.
struct CheckVault {
  // Has to come first: members are initialised in the order they are declared, and the vault path
  // and the three environment settings are built from it.
  TempDir scratch;
  fs::path vault = scratch.path() / "vault";
  ScopedEnv vault_env{"QUOBEL_VAULT", vault.string()};
  ScopedEnv data_env{"XDG_DATA_HOME", (scratch.path() / "data").string()};
  ScopedEnv home_env{"HOME", (scratch.path() / "home").string()};
  fs::path port_file;

  CheckVault() {
    set_startup_vault(std::nullopt);
    fs::create_directories(vault / ".quobel");
    port_file = *gui_vault_cache_dir(vault) / "daemon.port";
    fs::create_directories(port_file.parent_path());
  }

  fs::path record(const std::string& name) const { return scratch.path() / (name + ".jsonl"); }

  // Starts a stand-in named `name` with `posts` as its POST answers (and `more` settings), and
  // returns once the port file names it.
  std::unique_ptr<TestChild> stand_in(const std::string& name, json posts, json more = json::object()) const {
    json settings = std::move(more);
    // These three are set after `more` is taken over, so they win over members of the same name in
    // it.
    settings["port_file"] = port_file.string();
    settings["record"] = record(name).string();
    settings["posts"] = std::move(posts);
    const fs::path script = scratch.path() / (name + ".json");
    // The temporary stream closes with this statement, so the settings are complete before the
    // child starts.
    std::ofstream(script) << settings.dump();
    auto child = std::make_unique<TestChild>(
        std::vector<std::string>{
            "/usr/bin/python3", std::string(QUOBEL_SOURCE_DIR) + "/tests/common/fakes/fake_verify_service.py",
            script.string()},
        true);
    const auto port = json::parse(child->first_line).at("port").get<std::uint16_t>();
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (read_vault_daemon_port(vault) != port && Clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(read_vault_daemon_port(vault), port);
    return child;
  }

  // The requests the stand-in `name` got, in order; with `method`, only those.
  std::vector<json> requests(const std::string& name, std::string_view method = "") const {
    std::vector<json> out;
    std::ifstream in(record(name));
    for (std::string line; std::getline(in, line);) {
      json r = json::parse(line);
      if (method.empty() || r["method"] == method) out.push_back(std::move(r));
    }
    return out;
  }
};

// One scripted POST answer: the body text, plus settings such as `delay_ms` or `status`.
json answer(std::string_view text, json more = json::object()) {
  more["text"] = text;
  return more;
}

VerifyTimings quick() {
  // The values are chosen against each other: a silent service is dropped after about 600 ms, far
  // below the 30 or 60 s limits the tests pass, and a reply that takes 2 s still outlasts that
  // silence. `installing_bound` keeps its default unless a test sets it.
  VerifyTimings t;
  t.slice = milliseconds(100);
  t.silence = milliseconds(600);
  t.backoff = milliseconds(50);
  t.budget = milliseconds(20'000);
  t.health_every = milliseconds(25);
  t.health_limit = milliseconds(300);
  return t;
}

// The trace's events, each with the time it came.
struct Trace {
  std::vector<std::pair<std::string, Clock::time_point>> events;
  // Optional; runs inside the event, so what it does is finished before the trace call returns.
  std::function<void(std::string_view)> also;
  // The hook holds `this`, so the Trace must outlive the post it is given to.
  WatchTrace hook() {
    return [this](std::string_view event) {
      // The time is taken before `also` runs, so starting a service there does not shift the event
      // it reacts to.
      events.emplace_back(std::string(event), Clock::now());
      if (also) also(event);
    };
  }
  // Matches by prefix: `failed` collects every kind of failure, `failed: the service went silent`
  // just that one.
  std::vector<Clock::time_point> times_of(std::string_view prefix) const {
    std::vector<Clock::time_point> out;
    for (const auto& [event, at] : events)
      if (event.starts_with(prefix)) out.push_back(at);
    return out;
  }
};

const json kBody = {{"language", "en"}, {"locale", "en"}};
constexpr std::string_view kVerdict =
    R"({"ok":true,"key":"verify_engine_ok","account_email":"ana@example.com"})";

TEST(WatchedPost, ASlowReplyIsWaitedForWhileTheServiceIsHealthyAndSentOnce) {
  CheckVault v;
  // Much longer than the silence limit: only the health answers keep the attempt alive.
  auto service = v.stand_in("slow", json::array({answer(kVerdict, {{"delay_ms", 2'000}})}));
  Trace trace;
  EXPECT_EQ(watched_daemon_post("/verify/engine", 30, kBody, quick(), trace.hook()), json::parse(kVerdict));
  const auto posts = v.requests("slow", "POST");
  ASSERT_EQ(posts.size(), 1U);
  EXPECT_EQ(posts[0]["path"], "/verify/engine");
  // The record keeps the body as text, so it is parsed before it is compared.
  EXPECT_EQ(json::parse(posts[0]["body"].get<std::string>()), kBody);
  // A wait of 2 s in slices of 100 ms has room for about 20 health requests; asking for 5 leaves
  // slack for a slow machine.
  EXPECT_GE(v.requests("slow", "GET").size(), 5U) << "health asked after each empty slice";
  EXPECT_TRUE(trace.times_of("failed").empty());
}

TEST(WatchedPost, AServiceThatComesLateIsReachedByARetry) {
  CheckVault v;
  std::unique_ptr<TestChild> service;
  Trace trace;
  // stand_in returns only once the port file names the new service, so the very next attempt finds
  // it: one failure, one POST. Testing `service` keeps a further failure from starting a second
  // one.
  trace.also = [&](std::string_view event) {
    if (event == "failed: no daemon port file" && !service)
      service = v.stand_in("late", json::array({answer(kVerdict)}));
  };
  EXPECT_EQ(watched_daemon_post("/verify/engine", 30, kBody, quick(), trace.hook()), json::parse(kVerdict));
  EXPECT_EQ(trace.times_of("failed").size(), 1U);
  EXPECT_EQ(v.requests("late", "POST").size(), 1U);
}

TEST(WatchedPost, AServiceGoneSilentEndsTheAttemptAndTheRequestGoesToItsNewPort) {
  CheckVault v;
  const fs::path silent = v.scratch.path() / "silent";
  // The POST is never answered, while /health is answered until `silent_file` exists. That lets
  // the test choose the moment the whole service falls silent.
  auto frozen = v.stand_in("frozen", json::array({json{{"hang", true}}}), {{"silent_file", silent.string()}});
  const auto frozen_port = read_vault_daemon_port(v.vault);
  std::unique_ptr<TestChild> back;
  Trace trace;
  // Two events drive the story. The first `post ` creates the silent file, and the exists() test
  // leaves the second `post ` alone. The failure that follows then starts the replacement before
  // the next attempt reads the port file.
  trace.also = [&](std::string_view event) {
    // The request is under way when its service stops answering /health too.
    if (event.starts_with("post ") && !fs::exists(silent)) std::ofstream(silent) << "";
    // The service comes back on a port of its own.
    if (event == "failed: the service went silent" && !back)
      back = v.stand_in("back", json::array({answer(kVerdict)}));
  };
  // The worker's own limit (60 s) is far beyond the silence limit.
  EXPECT_EQ(watched_daemon_post("/verify/engine", 60, kBody, quick(), trace.hook()), json::parse(kVerdict));
  ASSERT_TRUE(back);
  EXPECT_NE(read_vault_daemon_port(v.vault), frozen_port);
  const auto posted = trace.times_of("post ");
  const auto silenced = trace.times_of("failed: the service went silent");
  ASSERT_EQ(posted.size(), 2U);
  ASSERT_EQ(silenced.size(), 1U);
  // The 10 s lies between the 600 ms of silence and the 60 s request limit, so it tells the two
  // endings apart without depending on exact timing.
  EXPECT_LT(silenced[0] - posted[0], std::chrono::seconds(10))
      << "ended by the silence, not by the request's limit";
  EXPECT_EQ(v.requests("frozen", "POST").size(), 1U);
  const auto resent = v.requests("back", "POST");
  ASSERT_EQ(resent.size(), 1U);
  EXPECT_EQ(json::parse(resent[0]["body"].get<std::string>()), kBody);
}

TEST(WatchedPost, RepliesThatAreNotJsonOrAnErrorAreSentAgain) {
  CheckVault v;
  // The answers are used in turn: text that is not JSON, an empty body with status 200, good JSON
  // with status 500, then the verdict. The first three each count as a failure, which makes four
  // POSTs and three `failed` events.
  auto service =
      v.stand_in("odd", json::array({answer("<html>busy</html>"), answer("", {{"status", 200}}),
                                     answer(R"({"ok":true})", {{"status", 500}}), answer(kVerdict)}));
  Trace trace;
  EXPECT_EQ(watched_daemon_post("/verify/browser", 30, kBody, quick(), trace.hook()), json::parse(kVerdict));
  EXPECT_EQ(v.requests("odd", "POST").size(), 4U);
  EXPECT_EQ(trace.times_of("failed").size(), 3U);
}

TEST(WatchedPost, WithoutAPortFileTheAttemptsBackOffAndStopAtTheBudget) {
  CheckVault v;
  VerifyTimings t = quick();
  // Attempts start at 0, 50, 150, 350, 750 and 1550 ms; the next would start at 2350.
  t.budget = milliseconds(1'950);
  Trace trace;
  const auto started = Clock::now();
  EXPECT_EQ(watched_daemon_post("/verify/engine", 30, kBody, t, trace.hook()), std::nullopt);
  const auto failed = trace.times_of("failed: no daemon port file");
  // Must stop the test on a wrong count, because the loop below reads entries 0 to 5.
  ASSERT_EQ(failed.size(), 6U);
  const milliseconds pauses[] = {milliseconds(50), milliseconds(100), milliseconds(200), milliseconds(400),
                                 milliseconds(800)};
  // Only the lower bound of each pause is checked; a busy machine may make it longer but not
  // shorter.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_GE(failed[i + 1] - failed[i], pauses[i]) << "pause " << i;
  EXPECT_LT(failed.back() - started, t.budget);
  EXPECT_EQ(trace.events.back().first, "gave up");
}

TEST(VerifyCheck, ThreeInstallingRepliesThenAVerdictCostFourRequests) {
  CheckVault v;
  const std::string installing =
      R"({"ok":false,"skipped":false,"message":"Still installing","key":"verify_browser_installing"})";
  auto service = v.stand_in(
      "installing", json::array({answer(installing), answer(installing), answer(installing),
                                 answer(R"({"ok":true,"message":"ok","key":"verify_browser_works"})")}));
  const decisions::UiLocale austrian{"de", "AT"};
  // The reply's own message is `ok`, so the sentence expected here can only come from the text for
  // its key.
  EXPECT_EQ(verify_check("browser", austrian, quick()),
            json::parse(R"({"ok":true,"skipped":false,"message":"Browser automation is working","text":null,
                            "key":"verify_browser_works","account_email":null,"account_plan":null})"));
  const auto posts = v.requests("installing", "POST");
  ASSERT_EQ(posts.size(), 4U);
  for (const json& p : posts) {
    EXPECT_EQ(p["path"], "/verify/browser");
    // Compared as text, so the order of the two members counts as well.
    EXPECT_EQ(p["body"], R"({"language":"de","locale":"de-AT"})");
  }
}

TEST(VerifyCheck, AnInstallThatNeverEndsIsGivenUpAtTheBound) {
  CheckVault v;
  auto service = v.stand_in(
      "stuck", json::array({answer(R"({"key":"verify_browser_installing"})", {{"delay_ms", 50}})}));
  VerifyTimings t = quick();
  // At about 50 ms a reply, 700 ms leaves room for several requests; the test asks for no more
  // than two, to allow for a slow start.
  t.installing_bound = milliseconds(700);
  const auto started = Clock::now();
  // Giving up yields the unreached record: the last reply's `key` is absent and `reached_daemon`
  // is false.
  EXPECT_EQ(verify_check("browser", kEnglish, t), json::parse(R"({"ok":false,"skipped":false,
                            "message":"Couldn't run the browser check — the daemon didn't answer.","reached_daemon":false})"));
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
  EXPECT_GE(v.requests("stuck", "POST").size(), 2U);
}

TEST(VerifyCheck, TheCommandAsksTheCheckItNamesWithTheLocaleAndAnswersEveryKind) {
  CheckVault v;
  // `model` and `latency_ms` are there to be dropped: the record expected below has neither.
  auto service = v.stand_in("command", json::array({answer(R"({"ok":true,"skipped":false,"text":"4",
      "message":"Asked it something trivial and got the right answer back.","model":"m","latency_ms":12,
      "key":"verify_engine_ok","account_email":"ana@example.com","account_plan":"paid"})")}));
  EXPECT_EQ(
      testing::call_app_command("verify_check", R"({"kind":"engine","locale":"fr"})"),
      (Answer{
          true,
          R"({"ok":true,"skipped":false,"message":"Asked it something trivial and got the right answer back.",)"
          R"("text":"4","key":"verify_engine_ok","account_email":"ana@example.com","account_plan":"paid"})"}));
  auto posts = v.requests("command", "POST");
  ASSERT_EQ(posts.size(), 1U);
  EXPECT_EQ(posts[0]["path"], "/verify/engine");
  // A locale without a region is sent the same in both members.
  EXPECT_EQ(posts[0]["body"], R"({"language":"fr","locale":"fr"})");

  const std::pair<std::string, Answer> cases[] = {
      // Kinds are compared exactly; an unknown one is answered, not refused, and asks nothing.
      {R"({"kind":"Engine"})", {true, R"({"ok":false,"skipped":false,"message":"no such check: Engine"})"}},
      {R"({"kind":""})", {true, R"({"ok":false,"skipped":false,"message":"no such check: "})"}},
      {R"({"locale":"en"})",
       {false,
        "invalid args `kind` for command `verify_check`: command verify_check missing required key kind"}},
      {R"({"kind":"engine","locale":5})",
       {false,
        "invalid args `locale` for command `verify_check`: invalid type: integer `5`, expected a string"}},
  };
  for (const auto& [payload, want] : cases)
    EXPECT_EQ(testing::call_app_command("verify_check", payload), want) << payload;
  // Still the single POST from the first call: neither the unknown kinds nor the refused arguments
  // reached the service.
  EXPECT_EQ(v.requests("command", "POST").size(), 1U);
}

TEST(VerifyCheck, AnsweredRecords) {
  // The record of a reply with nothing usable in it, whether it is no object at all or has members
  // of the wrong type, such as "true" for `ok` or 5 for `text`.
  const auto all_null = json::parse(R"({"ok":false,"skipped":false,"message":null,"text":null,"key":null,
                                        "account_email":null,"account_plan":null})");
  // Starts from the empty record and overwrites only the members named. update() changes existing
  // members in place, so their order stays that of the real record, which matters when ordered
  // objects are compared.
  auto record = [](std::string_view changes) {
    json r = json::parse(R"({"ok":false,"skipped":false,"message":null,"text":null,"key":null,
                             "account_email":null,"account_plan":null})");
    r.update(json::parse(changes));
    return r;
  };
  // The groups follow the choice of message: nothing usable gives null, a message alone is taken,
  // an unknown key falls back to the message, and a known key replaces it. The `count` argument
  // turns `3 open questions` into `1 open question`.
  const std::pair<std::string_view, json> cases[] = {
      {R"([1,2])", all_null},
      {R"("ok")", all_null},
      {R"({"ok":"true","skipped":1,"text":5,"key":7,"account_email":null})", all_null},
      {R"({"ok":false,"skipped":true,"message":"Waiting"})",
       record(R"({"skipped":true,"message":"Waiting"})")},
      // A key the catalog lacks: the service's own words, made this system's.
      {R"({"key":"verify_browser_unheard_of","message":"Chrome on this Mac belongs to another macOS user"})",
       record(
           R"({"key":"verify_browser_unheard_of","message":"Chrome on this PC belongs to another Linux user"})")},
      // A known key wins over the message, with its arguments and the PC's words.
      {R"({"key":"verify_browser_port_taken","args":{"port":"9222"},"message":"ignored"})",
       record(
           R"({"key":"verify_browser_port_taken","message":"Something else on this PC is already running Chrome for automation on port 9222, and this account didn't start it — usually another user account on this PC that is still logged in. Anything I did would happen in THEIR browser, not yours. Quit Chrome there, or log that account out, then run this again."})")},
      // A whole-number count picks the plural form first.
      {R"({"key":"menu_vault_open_questions","args":{"name":"Home","count":3}})",
       record(R"({"key":"menu_vault_open_questions","message":"Home — 3 open questions"})")},
      {R"({"key":"menu_vault_open_questions","args":{"name":"Home","count":1}})",
       record(R"({"key":"menu_vault_open_questions","message":"Home — 1 open question"})")},
      {R"({"ok":true,"message":"Done","text":"out","account_email":"a@b.c","account_plan":"none"})",
       record(R"({"ok":true,"message":"Done","text":"out","account_email":"a@b.c","account_plan":"none"})")},
  };
  for (const auto& [reply, want] : cases)
    EXPECT_EQ(verify_answered_reply(json::parse(reply), kEnglish), want) << reply;
}

}  // namespace
}  // namespace tavrin::desktop
