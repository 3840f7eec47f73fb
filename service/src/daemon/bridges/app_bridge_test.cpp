#include "daemon/bridges/app_bridge.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>

#include "daemon/discovery/port_file.h"
#include "daemon/server/http_server.h"
#include "daemon/state.h"
#include "daemon/status/daemon_status.h"
#include "services/config_service.h"
#include "services/vault_cache_dir.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"
#include "utils/files/paths.h"

namespace tavrin::daemon {
namespace {

namespace asio = boost::asio;
using server::HttpRequest;
using server::HttpResponse;

TEST(AppBridge, RescanAnswers) {
  using O = std::optional<std::string>;
  const std::string unfinished = "a Voice Memos scan was started but had not finished after 30 s";
  struct Case {
    unsigned status;
    std::string body;
    O error;
    bool completed;
  };
  const Case cases[] = {
      {404, "", std::nullopt, false},
      {500, "", O("the Voice Memos rescan answered HTTP 500 Internal Server Error"), false},
      {200, R"({"ran":false})", std::nullopt, false},
      {200, R"({"ran":true,"completed":false})", unfinished, false},
      {200, R"({"completed":true})", std::nullopt, true},
      {200, R"({"ran":"no"})", unfinished, false},
      {200, "not json", unfinished, false},
  };
  for (const auto& c : cases) {
    VoiceMemosRescanOutcome outcome;
    apply_rescan_answer(outcome, c.status, c.status == 500 ? "Internal Server Error" : "OK", c.body);
    EXPECT_EQ(outcome.error, c.error) << c.status << " " << c.body;
    EXPECT_EQ(outcome.completed, c.completed) << c.status << " " << c.body;
    EXPECT_FALSE(outcome.unavailable);
    EXPECT_FALSE(outcome.used_app);
  }
}

class AppBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services::invalidate_app_config_cache();
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.tavrin_path = vault_; }));
    services::invalidate_app_config_cache();
    state_ = daemon_state_new();
  }
  void TearDown() override {
    if (task_) task_->abort();
    services::invalidate_app_config_cache();
  }
  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(rt_.io(), std::move(task), asio::use_future).get();
  }
  // A service of this vault whose rescan route answers `rescan`.
  std::uint16_t serve(std::string rescan) {
    DaemonStatus status;
    status.version = "0.2.2";
    status.session_host = "tmux";
    status.agent_harness = "claude-code";
    status.vault_path = vault_;
    auto router = std::make_shared<server::Router>();
    router->get("/status", server::open_to_rounds("a test route"),
                [body = write_daemon_status(status)](auto, HttpRequest) -> asio::awaitable<HttpResponse> {
                  co_return server::json_text_response(body);
                });
    router->post("/voice-memos/rescan", server::open_to_rounds("a test route"),
                 [rescan](auto, HttpRequest) -> asio::awaitable<HttpResponse> {
                   co_return server::json_text_response(rescan);
                 });
    auto served = server::serve_router(rt_.io(), router, state_, 0);
    EXPECT_TRUE(served);
    task_ = served->task;
    return served->port;
  }
  std::uint16_t closed_port() {
    asio::io_context io;
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
  }

  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{[this] {
    auto folders = tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg");
    folders.home = scratch_.path();  // no app bundle in ~/Applications
    return folders;
  }()};
  std::string vault_ = (scratch_ / "vault").string();
  utils::Runtime rt_{2};
  std::shared_ptr<DaemonState> state_;
  std::shared_ptr<server::ServerTask> task_;
};

TEST_F(AppBridgeTest, ARunningServiceOfThisVaultIsUsedAsItIs) {
  const auto port = serve(R"({"ran":true,"completed":true})");
  ASSERT_TRUE(write_daemon_port_file(port));
  auto launched = run(launch_app_for_photokit_daemon());
  ASSERT_TRUE(launched) << launched.error().to_string();
  EXPECT_EQ(*launched, port);

  auto outcome = run(request_voice_memos_rescan());
  EXPECT_EQ(outcome, (VoiceMemosRescanOutcome{std::nullopt, std::nullopt, false, true}));
}

TEST_F(AppBridgeTest, AStalePortFileWithoutAppEndsInTheNoBundleError) {
  ASSERT_TRUE(write_daemon_port_file(closed_port()));
  testing::write_file(services::vault_cache_dir() / kIntrospectionPortFileName,
                      std::to_string(closed_port()));
  auto launched = run(launch_app_for_photokit_daemon());
  ASSERT_FALSE(launched);
  EXPECT_TRUE(
      launched.error().to_string().starts_with("No installed app bundle found in /Applications or "
                                               "~/Applications, and no running app to restart"));
  EXPECT_EQ(read_daemon_port(), std::nullopt);  // the stale file went

  EXPECT_FALSE(installed_app_available());
  auto outcome = run(request_voice_memos_rescan());
  EXPECT_EQ(outcome.unavailable,
            "this vault is not the app's primary vault, so opening the app would not start it");
}

TEST_F(AppBridgeTest, AnInstalledBundleCannotBeOpenedHere) {
  std::filesystem::create_directories(scratch_ / "Applications" / "Quobel.app");
  EXPECT_EQ(find_installed_app_bundle(), scratch_ / "Applications" / "Quobel.app");
  EXPECT_FALSE(installed_app_available());  // TV_CONFIG_DIR is set
  testing::write_file(services::vault_cache_dir() / kIntrospectionPortFileName,
                      std::to_string(closed_port()));
  auto launched = run(launch_app_for_photokit_daemon());
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error().outermost(), "Failed to launch app via `open`");
  EXPECT_TRUE(daemon_binary_path());
}

}  // namespace
}  // namespace tavrin::daemon
