#include "desktop/progress_forwarder.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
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

std::string fake_sse_script() {
  return std::string(QUOBEL_SOURCE_DIR) + "/tests/common/fakes/fake_sse_server.py";
}

TEST(ProgressForwarder, ReadsTheStandInStream) {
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
    Child server({"/usr/bin/python3", fake_sse_script(), mode}, true);
    std::vector<std::string> lines;
    bool opened = false;
    Result<> end = read_progress_stream(
        fake_stream(server), [&](std::string_view line) { lines.emplace_back(line); },
        std::chrono::seconds(10), [&] { opened = true; });
    EXPECT_TRUE(end.has_value()) << mode << ": " << end.error().to_string();
    EXPECT_TRUE(opened);
    EXPECT_EQ(lines, expected) << mode;
    std::vector<std::string> forwarded;
    for (const auto& l : lines)
      if (auto name = handle_progress_line(l)) forwarded.push_back(*name);
    EXPECT_EQ(forwarded,
              (std::vector<std::string>{"timeline-updated", "asset-status-updated", "asset-status-updated",
                                        "asset-status-updated", "voice-memo-recorded"}));
  }
}

// How a connection fails: the stream's URL, then why; the lines before a bad one still count.
TEST(ProgressForwarder, AStreamThatFailsSaysWhy) {
  struct Case {
    std::string mode;
    std::string why;
    std::size_t lines_before;
  } cases[] = {
      {"silent", "Operation timed out", 0},
      {"error", "status code 500", 0},
      {"binary", "stream did not contain valid UTF-8", 1},
      {"huge", "a line longer than 4194304 bytes", 1},
  };
  for (const Case& c : cases) {
    Child server({"/usr/bin/python3", fake_sse_script(), c.mode}, true);
    const std::uint16_t port = fake_stream(server);
    std::size_t lines = 0;
    Result<> end = read_progress_stream(
        port, [&](std::string_view) { ++lines; }, std::chrono::milliseconds(1000));
    ASSERT_FALSE(end.has_value()) << c.mode;
    EXPECT_EQ(end.error().to_string(), fmt::format("http://127.0.0.1:{}/progress: {}", port, c.why));
    EXPECT_EQ(lines, c.lines_before) << c.mode;
    if (c.mode != "error") continue;
    server.stop();
    Result<> nobody = read_progress_stream(port, [](std::string_view) {});
    ASSERT_FALSE(nobody.has_value());
    EXPECT_TRUE(nobody.error().is(ErrorKind::refused)) << nobody.error().to_string();
    EXPECT_TRUE(nobody.error().to_string().starts_with(fmt::format("http://127.0.0.1:{}/progress: ", port)));
  }
}

// A vault whose port file names `port`, in a scratch home.
struct StreamVault {
  TempDir dir;
  ScopedEnv home{"HOME", (dir / "home").string()};
  ScopedEnv data{"XDG_DATA_HOME", (dir / "data").string()};
  ScopedEnv vault_env{"QUOBEL_VAULT", (dir / "vault").string()};
  void port_file(std::uint16_t port) {
    fs::path cache = *gui_vault_cache_dir(current_vault_dir());
    fs::create_directories(cache);
    std::ofstream(cache / "daemon.port") << port;
  }
};

// Waits for `count` to hold under `lock`, as long as a broken program would need.
template <class Pred>
bool wait_for(std::mutex& lock, std::condition_variable& changed, Pred pred) {
  std::unique_lock g(lock);
  return changed.wait_for(g, std::chrono::seconds(60), pred);
}

// The forwarder hands the pages every forwarded name, in order, and comes back when the
// service ends the stream.
TEST(ProgressForwarder, EmitsTheForwardedNamesAndReconnects) {
  StreamVault v;
  Child server({"/usr/bin/python3", fake_sse_script(), "lines"}, true);
  v.port_file(fake_stream(server));
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> names;
  int connections = 0;
  ProgressHooks hooks;
  hooks.connected = [&](std::uint16_t) {
    std::lock_guard g(lock);
    ++connections;
    changed.notify_all();
  };
  hooks.retry_pause = std::chrono::milliseconds(10);
  ProgressForwarder forwarder(
      [&](const std::string& name) {
        std::lock_guard g(lock);
        names.push_back(name);
        changed.notify_all();
      },
      hooks);
  forwarder.start();
  forwarder.start();  // once only
  ASSERT_TRUE(wait_for(lock, changed, [&] { return connections >= 2 && names.size() >= 10; }));
  forwarder.stop();
  const std::vector<std::string> once = {"timeline-updated", "asset-status-updated", "asset-status-updated",
                                         "asset-status-updated", "voice-memo-recorded"};
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5), once);
  EXPECT_EQ(std::vector<std::string>(names.begin() + 5, names.begin() + 10), once);
}

bool thread_exists(pid_t tid) {
  std::error_code ec;
  return fs::exists(fs::path("/proc/self/task") / std::to_string(tid), ec);
}

// A joined thread's entry leaves /proc a moment after the join returns: the kernel wakes the
// joiner before it lets go of the task. Bounded by what a broken join would never reach.
bool thread_gone(pid_t tid) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (thread_exists(tid)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

// Stopping ends the thread wherever it waits: inside a stream that stays open, or in the pause
// before the next connection (an hour here, so only the stop can end it).
TEST(ProgressForwarder, StopJoinsTheThreadWhereverItWaits) {
  StreamVault v;
  Child server({"/usr/bin/python3", fake_sse_script(), "silent"}, true);
  for (bool connected : {false, true}) {
    if (connected) v.port_file(fake_stream(server));
    std::mutex lock;
    std::condition_variable changed;
    pid_t tid = 0;
    ProgressHooks hooks;
    hooks.retry_pause = std::chrono::hours(1);
    hooks.connected = [&](std::uint16_t) {
      std::lock_guard g(lock);
      tid = ::gettid();
      changed.notify_all();
    };
    auto forwarder = std::make_unique<ProgressForwarder>([](const std::string&) {}, hooks);
    forwarder->start();
    if (!connected) {
      forwarder.reset();  // joined while it waits for the service to appear
      continue;
    }
    ASSERT_TRUE(wait_for(lock, changed, [&] { return tid != 0; }));
    EXPECT_TRUE(thread_exists(tid));
    forwarder.reset();
    EXPECT_TRUE(thread_gone(tid)) << "the forwarder's thread is still there";
  }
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
  ProgressHooks hooks;
  hooks.connected = [&](std::uint16_t port) {
    std::lock_guard g(lock);
    connections.push_back(port);
    changed.notify_all();
  };
  hooks.idle_limit = std::chrono::milliseconds(1000);
  ProgressForwarder forwarder([](const std::string&) {}, hooks);
  forwarder.start();

  // Waits until the forwarder is connected to the port the port file names now.
  auto connected_to_current = [&](Child& service) {
    return wait_for(lock, changed, [&] {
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
  forwarder.stop();
}

}  // namespace
}  // namespace tavrin::desktop
