/*
 * Checks how the HTTP API picks its port when asked for port 0 and when given a definite one. The
 * fixture points the data folder at a scratch directory and creates the daemon state; each test
 * then sets or clears `TV_CONFIG_DIR`, which decides whether port 0 first tries the default port.
 */
#include "daemon/server/start_http_api.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "base/log_capture.h"
#include "daemon/state.h"
#include "testing/temp_dir.h"
#include "utils/runtime.h"

namespace asio = boost::asio;

namespace tavrin::daemon::server {
namespace {

class StartHttpApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", scratch_.path().c_str(), 1);
    state_ = daemon_state_new();
  }
  void TearDown() override {
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("TV_CONFIG_DIR");
  }
  // Declared first so that it is destroyed last: the state and the runtime go before the folder
  // they may still use.
  tavrin::testing::TempDir scratch_;
  utils::Runtime rt_{2};
  std::shared_ptr<DaemonState> state_;
};

TEST_F(StartHttpApiTest, BusyDefaultPortFallsBackToASystemPort) {
  ::unsetenv("TV_CONFIG_DIR");
  // Hold the edition's port (when another program already does, so much the better).
  asio::io_context io;
  asio::ip::tcp::acceptor holder(io);
  boost::system::error_code ec;
  holder.open(asio::ip::tcp::v4(), ec);
  holder.bind({asio::ip::make_address_v4("127.0.0.1"), kDefaultServicePort}, ec);
  // Each call overwrites `ec`, so this sees the bind's result. A failed bind is fine, since the
  // port is then already held elsewhere.
  if (!ec) holder.listen(1, ec);

  log::LogCapture logs;
  ::testing::internal::CaptureStderr();
  auto served = start_http_api(rt_.io(), state_, 0);
  std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(served) << served.error().to_string();
  EXPECT_NE(served->port, kDefaultServicePort);
  // Log lines share standard error; the warning is a line of its own.
  size_t line = printed.find("\nwarning: port 21440 busy (");
  // The warning may open the captured text or follow a log line, so it is looked for at the very
  // start or right after a line break.
  if (!printed.starts_with("warning: port 21440 busy (")) {
    EXPECT_NE(line, std::string::npos) << printed;
  }
  EXPECT_NE(printed.find("); retrying with OS-assigned port\n"), std::string::npos) << printed;
  EXPECT_TRUE(logs.contains("Daemon HTTP bind on port 21440 failed ("));
  served->task->abort();
}

TEST_F(StartHttpApiTest, ConfigDirAsksTheSystemAtOnceAndGivenPortsAreKept) {
  ::setenv("TV_CONFIG_DIR", scratch_.path().c_str(), 1);
  auto first = start_http_api(rt_.io(), state_, 0);
  ASSERT_TRUE(first);
  EXPECT_NE(first->port, 0);

  // The first server still listens, so asking for its port by number must fail; an explicit port
  // gets no fallback.
  auto taken = start_http_api(rt_.io(), state_, first->port);
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().to_string().starts_with("Failed to start daemon HTTP server: Address already in use"))
      << taken.error().to_string();
  first->task->abort();
}

}  // namespace
}  // namespace tavrin::daemon::server
