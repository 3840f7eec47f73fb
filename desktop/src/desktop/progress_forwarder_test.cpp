#include "desktop/progress_forwarder.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include "desktop/app_paths.h"
#include "desktop/first_run_files.h"
#include "desktop/test_support.h"

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;

TEST(ProgressForwarder, LinesOfTheStream) {
  struct Case {
    std::string_view line;
    std::optional<std::string> forwarded;
  } cases[] = {
      {R"(data: {"event":"timeline-updated","payload":{}})", "timeline-updated"},
      {R"(data:{"event":"registry-updated"})", "registry-updated"},
      {R"(event: registry-updated)", std::nullopt},
      {": ping", std::nullopt},
      {"", std::nullopt},
      {"data: {not json}", std::nullopt},
      {R"(data: {"event":7})", std::nullopt},
      {R"(data: ["timeline-updated"])", std::nullopt},
      {R"(data: {"event":"photo-caption-ready"})", std::nullopt},
      {R"(data: {"event":"Timeline-updated"})", std::nullopt},
      {R"(data: {"event":"transcription-source-deleted"})", "transcription-source-deleted"},
      {R"(data: {"event":"asset-status-updated","payload":{"status":"queued"}})", "asset-status-updated"},
  };
  for (const auto& c : cases) EXPECT_EQ(handle_progress_line(c.line), c.forwarded) << c.line;
  EXPECT_EQ(live_progress_for(""), std::nullopt);

  handle_progress_line(
      R"(data: {"event":"asset-status-updated","payload":{"file_path":"/v/b.m4a","status":"transcribing",)"
      R"("progress_percent":50,"detail":"half","item_type":"voice_memo","transcribed_secs":"x"}})");
  auto first = live_progress_for("/v/b.m4a");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->status, "transcribing");
  EXPECT_EQ(first->progress_percent, 50.0);
  EXPECT_EQ(first->detail, "half");
  EXPECT_EQ(first->item_type, "voice_memo");
  EXPECT_EQ(first->transcribed_secs, std::nullopt);
  // A second report replaces the first whole.
  handle_progress_line(
      R"(data: {"event":"asset-status-updated","payload":{"file_path":"/v/b.m4a","progress_percent":75.5}})");
  auto second = live_progress_for("/v/b.m4a");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->status, "");
  EXPECT_EQ(second->progress_percent, 75.5);
  EXPECT_EQ(second->detail, std::nullopt);
  EXPECT_EQ(second->item_type, std::nullopt);
}

using Child = testing::TestChild;

std::uint16_t fake_stream(Child& child) {
  return static_cast<std::uint16_t>(std::stoi(child.first_line));
}

TEST(ProgressForwarder, ReadsTheStandInStream) {
  std::string script = std::string(QUOBEL_SOURCE_DIR) + "/tests/fakes/fake_sse_server.py";
  std::vector<std::string> expected = {
      R"(data: {"event":"timeline-updated","payload":{}})",
      "",
      ": ping",
      "event: registry-updated",
      R"(data: {"event":"asset-status-updated","payload":{"status":"queued"}})",
      R"(data: {"event":"asset-status-updated","payload":{"file_path":"/v/a.m4a","status":"transcribing",)"
      R"("progress_percent":50,"detail":"half","item_type":"voice_memo"}})",
      R"(data: {"event":"asset-status-updated","payload":{"file_path":"/v/a.m4a","progress_percent":75.5}})",
      "data: {not json}",
      R"(data: {"event":7})",
      R"(data: {"event":"photo-caption-ready","payload":{}})",
      R"(data:{"event":"voice-memo-recorded"})",
  };
  for (std::string mode : {"lines", "plain"}) {
    Child server({"/usr/bin/python3", script, mode}, true);
    std::vector<std::string> lines;
    bool opened = false;
    StreamEnd end = read_progress_stream(
        fake_stream(server), [&](std::string_view line) { lines.emplace_back(line); },
        std::chrono::seconds(10), [&] { opened = true; });
    EXPECT_TRUE(end.clean) << mode << ": " << end.error;
    EXPECT_TRUE(opened);
    EXPECT_EQ(lines, expected) << mode;
    std::vector<std::string> forwarded;
    for (const auto& l : lines)
      if (auto name = handle_progress_line(l)) forwarded.push_back(*name);
    EXPECT_EQ(forwarded,
              (std::vector<std::string>{"timeline-updated", "asset-status-updated", "asset-status-updated",
                                        "asset-status-updated", "voice-memo-recorded"}));
  }

  Child silent({"/usr/bin/python3", script, "silent"}, true);
  std::uint16_t port = fake_stream(silent);
  StreamEnd quiet = read_progress_stream(
      port, [](std::string_view) {}, std::chrono::milliseconds(1000));
  EXPECT_FALSE(quiet.clean);
  EXPECT_EQ(quiet.error, fmt::format("http://127.0.0.1:{}/progress: no line for 1s", port));

  Child failing({"/usr/bin/python3", script, "error"}, true);
  port = fake_stream(failing);
  StreamEnd refused = read_progress_stream(port, [](std::string_view) {});
  EXPECT_EQ(refused.error, fmt::format("http://127.0.0.1:{}/progress: status code 500", port));
  failing.stop();
  StreamEnd nobody = read_progress_stream(port, [](std::string_view) {});
  EXPECT_TRUE(nobody.error.starts_with(fmt::format("http://127.0.0.1:{}/progress: ", port))) << nobody.error;
}

// The forwarder stays with the real service across a restart on a new port. The service program
// comes from QUOBEL_DAEMON_BIN (set by the CTest entry that runs this test).
TEST(ProgressForwarder, FollowsARealServiceAcrossARestart) {
  const char* daemon = std::getenv("QUOBEL_DAEMON_BIN");
  if (daemon == nullptr) GTEST_SKIP() << "QUOBEL_DAEMON_BIN is not set";
  TempDir dir;
  ScopedEnv home("HOME", (dir / "home").string());
  ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  ScopedEnv config_home("XDG_CONFIG_HOME", (dir / "config").string());
  fs::path vault = dir / "home" / "Quobel";
  ScopedEnv config_dir("TV_CONFIG_DIR", (vault / ".quobel").string());
  set_startup_vault(std::nullopt);
  fs::create_directories(vault / ".quobel");
  std::ofstream(vault / ".quobel" / "config.json")
      << R"({"onboarding_complete":true,"onboarding_step":0,"tavrin_path":")" << vault.string()
      << R"(","selected_assets":[],"photos_permission_granted":false,"full_disk_access_granted":false,)"
      << R"("identities":[],"active_identity_id":null})";

  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::uint16_t> connections;
  std::atomic<bool> stop{false};
  testing::RecordingShell shell;
  ProgressHooks hooks;
  hooks.connected = [&](std::uint16_t port) {
    std::lock_guard g(lock);
    connections.push_back(port);
    changed.notify_all();
  };
  hooks.stop = [&] { return stop.load(); };
  hooks.idle_limit = std::chrono::milliseconds(1000);
  std::thread forwarder([&] { forward_progress_events(shell, hooks); });

  // Waits until the forwarder is connected to the port the port file names now.
  auto connected_to_current = [&](Child& service) {
    std::unique_lock g(lock);
    return changed.wait_for(g, std::chrono::seconds(60), [&] {
      auto port = read_vault_daemon_port(vault);
      return port && !connections.empty() && connections.back() == *port && ::kill(service.pid, 0) == 0;
    });
  };
  {
    Child first({daemon, "daemon"}, false);
    EXPECT_TRUE(connected_to_current(first));
    first.stop();
  }
  fs::remove(*gui_vault_cache_dir(vault) / "daemon.port");
  {
    std::lock_guard g(lock);
    connections.clear();
  }
  Child second({daemon, "daemon"}, false);
  EXPECT_TRUE(connected_to_current(second));
  stop = true;
  forwarder.join();
}

}  // namespace
}  // namespace tavrin::desktop
