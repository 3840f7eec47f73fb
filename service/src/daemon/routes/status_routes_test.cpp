// The status routes through the service's own route table, on a real loopback port.
#include "daemon/routes/status_routes.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include "base/log_capture.h"
#include "daemon/routes/prerequisite_list.h"
#include "daemon/server/api_test_fixture.h"
#include "daemon/status/build_facts.h"
#include "daemon/status/daemon_status.h"
#include "daemon/status/power_state.h"
#include "daemon/status/status_report.h"
#include "platform/host.h"
#include "services/config_service.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"
#include "utils/files/paths.h"
#include "workers/vault_sync/sync_status_slot.h"

namespace tavrin::daemon::server {
namespace {

namespace asio = boost::asio;
using nlohmann::json;
using nlohmann::ordered_json;
using tavrin::testing::http_request;
using namespace std::chrono_literals;

// Gives each case its own server over a scratch vault, data folder and config folder. The
// vault-sync snapshot, the config cache and the power state are reached through free functions,
// not through the fixture, so they outlive a case; SetUp and TearDown reset them by hand to keep
// the cases independent of their order.
class StatusRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A service that has synced nothing yet, whatever an earlier case's worker published.
    workers::vault_sync::forget_vault_sync_snapshot();
    // The cache is dropped before the update, so that it starts from this case's config folder,
    // and again after it, so that the server's first read sees the vault and engine written here.
    services::invalidate_app_config_cache();
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) {
      c.tavrin_path = vault_;
      c.agent_harness = models::AgentHarnessKind::codex;
    }));
    services::invalidate_app_config_cache();
    // Started last: the config has to be in place before the first request can be answered.
    api_.start(rt_);
  }
  void TearDown() override {
    // The server stops before the process-wide values are reset, so no request is still being
    // answered while they change.
    api_.stop();
    // One case leaves the state at battery_low_power, and that same case expects to begin at ac.
    // Without this a repeated run in one process would fail.
    set_power_state(PowerState::ac);
    services::invalidate_app_config_cache();
  }

  // Must stay the first member: folders_ and vault_ are initialised from its path, and members are
  // destroyed in reverse, so the server and the runtime are gone before the folder is.
  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  std::string vault_ = (scratch_ / "vault").string();
  utils::Runtime rt_{2};
  ApiTestServer api_;
};

TEST_F(StatusRoutesTest, StatusKeysComeInDeclaredOrder) {
  auto reply = http_request(api_.port, "GET", "/status");
  ASSERT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.headers["content-type"], "application/json");
  // ordered_json keeps the members as they were sent. Plain json sorts them by name and would hide
  // a wrong order.
  auto body = ordered_json::parse(reply.body);

  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  std::vector<std::string> declared;
  // Optional keys may be left out of a reply, so the declared list is first cut down to the keys
  // present. The comparison then catches two things: keys out of order, and a key in the reply
  // that kDaemonStatusKeys does not declare.
  for (auto key : kDaemonStatusKeys)
    if (body.contains(std::string(key))) declared.emplace_back(key);
  EXPECT_EQ(keys, declared);

  EXPECT_EQ(body["running"], true);
  EXPECT_EQ(body["version"], "0.2.2");  // no Info.plist beside the test program
  // Asserted before the null check because operator[] on a non-const body inserts null for a key
  // it lacks; is_null() alone would pass for a missing "build". This key is sent as null, while
  // the optional ones below are left out altogether.
  ASSERT_TRUE(body.contains("build"));
  EXPECT_TRUE(body["build"].is_null());
  EXPECT_EQ(body["git_commit"].get<std::string>().size(), 9u);
  EXPECT_EQ(body["pid"], ::getpid());
  EXPECT_TRUE(body.contains("binary_path"));
  EXPECT_TRUE(body.contains("binary_mtime"));
  EXPECT_EQ(body["vault_path"], vault_);
  EXPECT_EQ(body["agent_harness"], "codex");
  EXPECT_EQ(body["startup_stage"], "Starting…");
  EXPECT_EQ(body["pending_items"], 0);
  EXPECT_EQ(body["dispatch_idle"], true);
  EXPECT_EQ(body["processing_active"], false);
  for (auto absent :
       {"photos_access", "vault_sync", "vlm_circuit_reason", "whisper_backend", "declined_vault_folder"})
    EXPECT_FALSE(body.contains(absent)) << absent;

  // What discovery reads back.
  auto status = read_daemon_status(reply.body);
  // The reply has to survive the reader as well as the writer, so a key renamed on one side only
  // fails here.
  ASSERT_TRUE(status) << status.error().to_string();
  EXPECT_EQ(status->vault_path, vault_);
}

TEST_F(StatusRoutesTest, ReportsTheFolderTheFreshInstallDeclined) {
  // Set after the server has started: the field is read for each request, and the key is absent
  // while it is empty, as the case above expects.
  api_.state->declined_vault_folder = "/home/ana/Quobel";
  auto reply = http_request(api_.port, "GET", "/status");
  ASSERT_EQ(reply.status, 200u);
  EXPECT_EQ(json::parse(reply.body)["declined_vault_folder"], "/home/ana/Quobel");
}

TEST_F(StatusRoutesTest, BreakerReasonOnlyWhileOpenAndTranscriptionCounts) {
  // Runs a coroutine on the fixture's runtime and blocks this thread until it ends. It must not be
  // called from a thread that the runtime needs to finish the task. An exception in the task is
  // rethrown by get().
  auto run = [&](auto task) { return asio::co_spawn(rt_.io(), std::move(task), asio::use_future).get(); };
  // A reason is stored while the breaker is still closed, so the report must leave it out; the
  // same stored text appears once vlm_circuit_open is set.
  run(api_.state->vlm_circuit_reason.set(std::string("GPU out of memory")));
  EXPECT_FALSE(run(build_daemon_status(api_.state)).vlm_circuit_reason);

  api_.state->vlm_circuit_open = true;
  // Nothing is queued here, so the running transcription by itself turns processing_active on and
  // dispatch_idle off.
  api_.state->transcription_active->store(true);
  auto open = run(build_daemon_status(api_.state));
  EXPECT_EQ(open.vlm_circuit_reason, "GPU out of memory");
  EXPECT_TRUE(open.transcription_active);
  EXPECT_TRUE(open.processing_active);
  EXPECT_FALSE(open.dispatch_idle);
}

TEST(StatusReport, SlowReportsNameTheirSteps) {
  // The times count from the start of the request and are not per step, so the slow step is the
  // one where the number jumps: from 0.02 s to 2.52 s, the wait for the startup_stage lock took
  // 2.5 s.
  const StepTimes steps{{"worker_names", 0.01s},
                        {"gpu_scheduler lock", 0.02s},
                        {"scheduler queue", 0.02s},
                        {"startup_stage lock", 2.52s},
                        {"transcription service", 2.53s}};
  // The limit is exclusive: exactly 2.0 s yields no line. Times are printed to one decimal, so
  // 0.02 s shows as 0.0s and 2.53 s as 2.5s.
  EXPECT_EQ(slow_status_line(2.0s, steps), std::nullopt);
  EXPECT_EQ(
      slow_status_line(2.53s, steps),
      "/status took 2.5s; cumulative after each step: worker_names 0.0s, gpu_scheduler lock 0.0s, scheduler "
      "queue 0.0s, startup_stage lock 2.5s, transcription service 2.5s");
}

TEST(StatusReport, WhisperBackendWords) {
  models::AppConfig by_config;
  by_config.cpu_only_transcription = true;
  // The CPU counts as chosen only if the config asked for it. With a default config, or one that
  // can't be read, the same device is reported as a fallback.
  EXPECT_EQ(whisper_backend_for(standin::EngineDevice::cpu, by_config), WhisperBackend::cpu_by_config);
  EXPECT_EQ(whisper_backend_for(standin::EngineDevice::cpu, models::AppConfig{}),
            WhisperBackend::cpu_fallback);
  EXPECT_EQ(whisper_backend_for(standin::EngineDevice::cpu, std::unexpected(Error("unreadable"))),
            WhisperBackend::cpu_fallback);
  EXPECT_EQ(whisper_backend_for(standin::EngineDevice::gpu, by_config), WhisperBackend::cpu_build);
  // An unreadable config still yields a word, so the status reply always has an engine to name.
  EXPECT_EQ(agent_harness_word(std::unexpected(Error("unreadable"))), "claude-code");
}

TEST(StatusReport, VersionsFromAPropertyListText) {
  const std::string plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleVersion</key><string>412</string>
  <key>CFBundleShortVersionString</key><integer>3</integer>
  <string> 0.3.1
  </string>
  <key>Blank</key><string>  </string>
  <key>NoString</key><true/>
</dict></plist>)";
  struct Case {
    std::string text;
    const char* key;
    std::optional<std::string> value;
  };
  // The value is the next complete string element after the key, trimmed. "Blank" trims to nothing
  // and counts as no value, and "NoString" has no string element after it. In the last two rows
  // the element is never closed; the stray closing tag before it must not be taken for its end.
  const Case cases[] = {
      {plist, "CFBundleVersion", "412"},
      {plist, "CFBundleShortVersionString", "0.3.1"},  // past the integer element, trimmed
      {plist, "cfbundleversion", std::nullopt},        // keys match case and all
      {plist, "CFBundleName", std::nullopt},
      {plist, "Blank", std::nullopt},
      {plist, "NoString", std::nullopt},
      {"<key>A</key><true/><key>B</key><string>b</string>", "A", "b"},  // the first string after it
      {"<key>A</key></string><string>x", "A", std::nullopt},
      {"<key>A</key><string>cut short", "A", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plist_string_value(c.text, c.key), c.value) << c.key << " in " << c.text;
}

TEST(Health, StallNeedsAnOldHeartbeatQueuedWorkAndNoTranscription) {
  struct Case {
    std::uint64_t age, pending;
    bool transcribing;
    std::string_view verdict;
  };
  // Only the first row meets all three conditions, and each other row breaks exactly one: 600 is
  // not over the limit, nothing is queued, or a transcription is running.
  const Case cases[] = {
      {601, 3, false, "stalled"}, {600, 3, false, "ok"}, {601, 0, false, "ok"}, {601, 3, true, "ok"}};
  for (const auto& c : cases)
    EXPECT_EQ(health_verdict(c.age, c.pending, c.transcribing), c.verdict) << c.age << " " << c.pending;
}

TEST_F(StatusRoutesTest, HealthAnswersSortedKeys) {
  auto reply = http_request(api_.port, "GET", "/health");
  ASSERT_EQ(reply.status, 200u);
  auto body = ordered_json::parse(reply.body);
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  // The whole list is compared, so adding a key to the reply means adding it here in its sorted
  // place. /status follows its declared order instead.
  EXPECT_EQ(keys, (std::vector<std::string>{"build", "git_commit", "heartbeat_age_secs", "pending_items",
                                            "status", "transcription_active", "version"}));
  EXPECT_EQ(body["status"], "ok");
  EXPECT_EQ(body["pending_items"], 0);
}

TEST_F(StatusRoutesTest, PowerStateIsKeptForTheApplication) {
  EXPECT_EQ(json::parse(http_request(api_.port, "GET", "/power-state").body), json({{"state", "ac"}}));

  const std::pair<std::string, std::string> json_type{"Content-Type", "application/json"};
  // The capture has to exist before the POST, or the log line is written unseen. The log spells
  // the state BatteryLowPower, while the JSON uses battery_low_power.
  log::LogCapture capture;
  auto set = http_request(api_.port, "POST", "/power-state", R"({"state":"battery_low_power"})", {json_type});
  EXPECT_EQ(json::parse(set.body), json({{"ok", true}, {"state", "battery_low_power"}}));
  EXPECT_TRUE(capture.contains("Power state updated to BatteryLowPower"));

  // "battery" is not one of the accepted words. The refusal must come before anything is stored,
  // which the GET below confirms by still finding the earlier state.
  auto refused = http_request(api_.port, "POST", "/power-state", R"({"state":"battery"})", {json_type});
  EXPECT_EQ(refused.status, 422u);
  EXPECT_EQ(json::parse(http_request(api_.port, "GET", "/power-state").body)["state"], "battery_low_power");
}

TEST_F(StatusRoutesTest, DefaultsAndAbsentSubsystems) {
  const std::pair<std::string, std::string> json_type{"Content-Type", "application/json"};
  auto recommend = [&](const std::string& body) {
    return json::parse(http_request(api_.port, "POST", "/defaults/recommend", body, {json_type}).body);
  };
  // Neither memory nor processor decides the vision backend alone: 8 GB on Apple silicon and 16 GB
  // on Intel both get ollama, and 16 GB on Apple silicon gets swiftlm. A local model for
  // claude_ollama_model is empty at 8 GB and named at 64 GB.
  auto small = recommend(R"({"ram_gb":8,"arch":"apple_silicon"})");
  EXPECT_EQ(small["whisper_model"], "medium");
  EXPECT_EQ(small["vlm_backend"], "ollama");
  EXPECT_EQ(small["claude_ollama_model"], "");
  EXPECT_EQ(small["claude_backend"], "anthropic");
  EXPECT_EQ(recommend(R"({"ram_gb":16,"arch":"intel"})")["vlm_backend"], "ollama");
  auto mac = recommend(R"({"ram_gb":16,"arch":"apple_silicon"})");
  EXPECT_EQ(mac["vlm_backend"], "swiftlm");
  EXPECT_EQ(mac["triage_model"], "qwen3:0.6b");
  EXPECT_EQ(recommend(R"({"ram_gb":64,"arch":"apple_silicon"})")["claude_ollama_model"], "qwen3.6:35b");
  EXPECT_EQ(
      http_request(api_.port, "POST", "/defaults/recommend", R"({"ram_gb":-1,"arch":"intel"})", {json_type})
          .status,
      422u);
  // Refusals name the body's record as clients know it.
  auto shaped = http_request(api_.port, "POST", "/defaults/recommend", R"("x")", {json_type});
  EXPECT_EQ(shaped.status, 422u);
  // Clients see this text, so it is compared to the letter. Column 3 is the closing quote of the
  // three-character body "x".
  EXPECT_EQ(
      shaped.body,
      "Failed to deserialize the JSON body into the target type: invalid type: string \"x\", expected struct "
      "DefaultsRecommendBody at line 1 column 3");

  // This case's folders hold no resource log, and the reply then has empty lists rather than an
  // error or missing members.
  EXPECT_EQ(json::parse(http_request(api_.port, "GET", "/resources/history").body),
            json({{"interval_secs", 60}, {"series", json::array()}, {"swap", json::array()}}));
}

// The tools of the configured engine, looked up in the person's folders and on PATH, and tmux,
// from the system's program folders.
TEST_F(StatusRoutesTest, PrerequisitesFollowTheConfiguredEngine) {
  // The stub needs the execute permission, which a newly written file does not normally have, to
  // pass for an installed program.
  auto put = [](const std::filesystem::path& p) {
    tavrin::testing::write_file(p, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  };
  // Lies under the scratch home and outside PATH, so finding it later shows that the person's own
  // folders are searched too.
  const auto claude = scratch_ / "home/.local/bin/claude";
  const auto tmux = scratch_ / "path/tmux";
  put(claude);
  put(tmux);
  // Replaces PATH outright, so a codex or claude installed on the machine running the test can't
  // be found.
  tavrin::testing::ScopedEnv path("PATH", (scratch_ / "path").string());
  // tmux runs outside the sandbox: the row names the one from the system's folders, stood in here.
  tavrin::testing::ScopedEnv programs("QUOBEL_PROGRAM_DIRS", (scratch_ / "path").string());
  std::error_code ec;
  const std::string exe = platform::current_executable_path(ec).string();

  // Asks the server anew on each call, so changes to the environment or config between calls show
  // in the rows.
  auto tools = [&] {
    auto reply = http_request(api_.port, "GET", "/prerequisites");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_FALSE(reply.headers.contains("x-subsystem-unavailable"));
    return json::parse(reply.body)["tools"];
  };
  // Codex configured and nowhere to be found.
  auto codex = tools();
  // An assertion, because the rows are indexed below: first the configured engine, then tmux, then
  // the sandbox.
  ASSERT_EQ(codex.size(), 3u) << codex.dump();
  // The install hint runs the service's own executable, quoted for the shell, so the expected text
  // is built from this process's path.
  EXPECT_EQ(codex[0].dump(),
            json({{"id", "codex"},
                  {"install_hint", "'" + exe + "' install-engine codex"},
                  {"install_note",
                   "Installs Codex for this app, with its own copy of Node.js if this computer has none. "
                   "Then sign in with `codex login`."},
                  {"install_url", "https://github.com/openai/codex"},
                  {"label", "Codex CLI"},
                  {"path", nullptr},
                  {"status", "missing"}})
                .dump());
  EXPECT_EQ(codex[1]["id"], "tmux");
  EXPECT_EQ(codex[1]["path"], tmux.string());
  EXPECT_EQ(codex[1]["status"], "installed");
  // The agents' sandbox: bubblewrap where the sessions run it, never looked up on PATH.
  EXPECT_EQ(codex[2]["id"], "bubblewrap");
  EXPECT_EQ(codex[2]["install_url"], "https://packages.debian.org/bookworm/bubblewrap");
  {
    // A bwrap that exists and can be executed but fails when run. That makes it "unusable" and not
    // "missing": the path is kept, and what it wrote to stderr goes into the note without its line
    // end.
    const auto refused = scratch_ / "bwrap";
    tavrin::testing::write_file(
        refused, "#!/bin/sh\necho 'bwrap: setting up uid map: Permission denied' >&2\nexit 1\n");
    std::filesystem::permissions(refused, std::filesystem::perms::owner_all);
    tavrin::testing::ScopedEnv bwrap("QUOBEL_BWRAP", refused.string());
    const auto sandbox = tools()[2];
    EXPECT_EQ(sandbox["status"], "unusable");
    EXPECT_EQ(sandbox["path"], refused.string());
    EXPECT_EQ(sandbox["install_note"],
              "bubblewrap (" + refused.string() +
                  ") cannot make the agents' sandbox on this machine: bwrap: setting up "
                  "uid map: Permission denied. Until it runs, no unattended agent round "
                  "starts.");
    // Nested over the first override and destroyed before it, so the two settings are undone in
    // reverse order.
    tavrin::testing::ScopedEnv none("QUOBEL_BWRAP", (scratch_ / "no-bwrap").string());
    const auto missing = tools()[2];
    EXPECT_EQ(missing["status"], "missing");
    EXPECT_EQ(missing["path"], nullptr);
  }

  ASSERT_TRUE(services::update_app_config(
      [](models::AppConfig& c) { c.agent_harness = models::AgentHarnessKind::claude; }));
  // Without this the next request could still be answered from the cached config that names codex.
  services::invalidate_app_config_cache();
  auto claude_tools = tools();
  ASSERT_EQ(claude_tools.size(), 3u) << claude_tools.dump();
  EXPECT_EQ(claude_tools[0]["id"], "claude");
  EXPECT_EQ(claude_tools[0]["path"], claude.string());
  EXPECT_EQ(claude_tools[0]["status"], "installed");
  EXPECT_EQ(claude_tools[0]["install_hint"], "curl -fsSL https://claude.ai/install.sh | bash");
  EXPECT_EQ(claude_tools[1]["id"], "tmux");
}

// The screen's X server on TCP: port 6000 + the display's number, whatever host $DISPLAY names.
TEST(DisplayTcpEntry, SaysWhenTheDisplayListensOnTcp) {
  std::vector<std::uint16_t> asked;
  // Stands in for the real port probe and records each port asked about, so no X server is needed.
  auto listening = [&](std::uint16_t port) {
    asked.push_back(port);
    return port == 6000 || port == 6010;
  };
  struct Case {
    std::string_view display;
    std::optional<std::uint16_t> port;  // asked and listening
  };
  // Display 10 gives 6000 + 10 = 6010, and the screen number after the dot is ignored. For ":1"
  // port 6001 isn't listening. The rest give no usable port: empty, no colon, not a number, and
  // 99999, which would pass the highest port, 65535.
  for (const Case& c : {Case{":0", 6000}, Case{":0.0", 6000}, Case{"localhost:10.0", 6010},
                        Case{":1", std::nullopt}, Case{"", std::nullopt}, Case{"wayland-0", std::nullopt},
                        Case{":x", std::nullopt}, Case{":99999", std::nullopt}}) {
    asked.clear();
    const auto entry = display_tcp_entry(c.display, listening);
    EXPECT_EQ(entry.has_value(), c.port.has_value()) << c.display;
    if (!entry) continue;
    // Exactly one port is probed for a display, and it is the computed one.
    EXPECT_EQ(asked, std::vector<std::uint16_t>{*c.port});
    EXPECT_EQ(entry->id, "display-tcp");
    EXPECT_EQ(entry->status, Availability::unusable);
    EXPECT_EQ(entry->path, std::nullopt);
    EXPECT_NE(entry->install_note.find("listens on TCP port " + std::to_string(*c.port)), std::string::npos)
        << entry->install_note;
  }
}

TEST_F(StatusRoutesTest, ResourceHistoryReadsTheMonitorsLog) {
  // A swap row carries its megabytes in the rss_mb column and goes to its own list; pid and
  // cpu_secs are not in the reply. The third row becomes 1797588060, 60 s after the first, so
  // neither its half second nor its +01:00 changes the result.
  tavrin::testing::write_file(utils::app_logs_dir() / "resources.log",
                              "ts,proc,pid,rss_mb,footprint_mb,cpu_pct,cpu_secs\n"
                              "2026-12-18T10:00:00Z,daemon,7,300,310,0.0,100\n"
                              "2026-12-18T10:00:00Z,swap,,12,,,\n"
                              "2026-12-18T10:01:00.5+01:00,daemon,7,301,311,50.0,130\n");
  // Compared as raw text, so the order of the members counts here, as does 0.0 being written with
  // its decimal.
  EXPECT_EQ(
      http_request(api_.port, "GET", "/resources/history").body,
      R"({"interval_secs":60,"series":[{"proc":"daemon","points":[{"t":1797588000,"rss_mb":300,)"
      R"("footprint_mb":310,"cpu_pct":0.0},{"t":1797588060,"rss_mb":301,"footprint_mb":311,"cpu_pct":50.0}]}],)"
      R"("swap":[{"t":1797588000,"mb":12}]})");
}

}  // namespace
}  // namespace tavrin::daemon::server
