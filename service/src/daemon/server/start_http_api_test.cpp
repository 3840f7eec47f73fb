/*
 * Starts the real API on loopback ports and checks which port each start ends up on, what is
 * logged or printed on the way, and that the plug-in routes answer over HTTP. Each test works in
 * service folders under its own temporary directory. Servers run on the fixture's runtime while
 * the test goes on, so a test aborts the tasks it started before it ends.
 */
#include "daemon/server/start_http_api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <boost/asio/ip/tcp.hpp>

#include "base/log_capture.h"
#include "daemon/state.h"
#include "services/config_service.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/loopback_port.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"

using ::testing::HasSubstr;

namespace asio = boost::asio;

namespace tavrin::daemon::server {
namespace {

// The order of the members matters: folders_ takes its path from scratch_, and both outlive the
// runtime and the state, which are destroyed first.
class StartHttpApiTest : public ::testing::Test {
 protected:
  // Runs after the members are built, so the state is created with the test folders already in
  // force.
  void SetUp() override { state_ = daemon_state_new(); }
  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{tavrin::testing::test_folders(scratch_.path(), scratch_.path())};
  utils::Runtime rt_{2};
  std::shared_ptr<DaemonState> state_;
};

TEST_F(StartHttpApiTest, BusyDefaultPortFallsBackToASystemPort) {
  // Hold the edition's port (when another program already does, so much the better).
  asio::io_context io;
  // Lives to the end of the test, so the port stays taken during the start. Errors go to `ec`
  // instead of throwing, because a failed bind also means that the port is busy.
  asio::ip::tcp::acceptor holder(io);
  boost::system::error_code ec;
  holder.open(asio::ip::tcp::v4(), ec);
  holder.bind({asio::ip::make_address_v4("127.0.0.1"), kDefaultServicePort}, ec);
  if (!ec) holder.listen(1, ec);

  log::LogCapture logs;
  ::testing::internal::CaptureStderr();
  auto served = start_http_api(rt_.io(), state_, 0);
  std::string printed = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(served) << served.error().to_string();
  EXPECT_NE(served->port, kDefaultServicePort);
  // Log lines share standard error; the warning is a line of its own.
  size_t line = printed.find("\nwarning: port 21440 busy (");
  // The warning may open the captured text or follow a log line, so either place passes.
  if (!printed.starts_with("warning: port 21440 busy (")) {
    EXPECT_NE(line, std::string::npos) << printed;
  }
  EXPECT_THAT(printed, HasSubstr("); retrying with OS-assigned port\n")) << printed;
  EXPECT_TRUE(logs.contains("Daemon HTTP bind on port 21440 failed ("));
  served->task->abort();
}

TEST_F(StartHttpApiTest, ConfigDirAsksTheSystemAtOnceAndGivenPortsAreKept) {
  // Stands in for the fixture's folders in this test. The third argument gives a config folder, so
  // the start skips 21440 and asks the system for a port.
  utils::ScopedServiceFolders config{
      tavrin::testing::test_folders(scratch_.path(), scratch_.path(), scratch_.path())};
  auto first = start_http_api(rt_.io(), state_, 0);
  ASSERT_TRUE(first);
  EXPECT_NE(first->port, 0);

  // The first server still holds this port. A port asked for has no fallback, so the start fails
  // instead of moving elsewhere.
  auto taken = start_http_api(rt_.io(), state_, first->port);
  ASSERT_FALSE(taken);
  EXPECT_TRUE(
      taken.error().to_string().starts_with("Failed to start daemon HTTP server: Address already in use"))
      << taken.error().to_string();
  first->task->abort();
}

// The sessions an earlier run left running reach the API on its port alone: that port comes
// first, and when it is taken the start goes on as it would without it.
TEST_F(StartHttpApiTest, TheEarlierRunsPortComesFirstWhileItIsFree) {
  utils::ScopedServiceFolders config{
      tavrin::testing::test_folders(scratch_.path(), scratch_.path(), scratch_.path())};
  // Free when picked but not reserved, so another program could still take it before the start
  // below.
  const std::uint16_t earlier = tavrin::testing::unused_loopback_port();
  auto first = start_http_api(rt_.io(), state_, 0, {}, earlier);
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(first->port, earlier);
  log::LogCapture logs;
  // The same arguments now meet a taken port: the attempt on `earlier` fails with a warning and
  // the start goes on to port 0, for the system to pick.
  auto elsewhere = start_http_api(rt_.io(), state_, 0, {}, earlier);
  ASSERT_TRUE(elsewhere) << elsewhere.error().to_string();
  EXPECT_NE(elsewhere->port, earlier);
  EXPECT_TRUE(
      logs.contains(fmt::format("Daemon HTTP bind on port {}, the earlier run's, failed (", earlier)));
  // A port asked for is kept, whatever the earlier run's.
  auto asked = start_http_api(rt_.io(), state_, elsewhere->port, {}, earlier);
  EXPECT_FALSE(asked);
  first->task->abort();
  elsewhere->task->abort();
}

// The plug-in routes read the notes folder from the configuration on every request.
TEST_F(StartHttpApiTest, NotesPluginRoutesAnswerForTheConfiguredNotesFolder) {
  utils::ScopedServiceFolders config{
      tavrin::testing::test_folders(scratch_.path(), scratch_.path(), scratch_.path())};
  const auto notes = scratch_.path() / "vault" / "Notes";
  const auto plugin = notes / ".obsidian" / "plugins" / "tavrin-ai";
  ASSERT_TRUE(
      services::update_app_config([&](models::AppConfig& c) { c.notes_path_override = notes.string(); }));
  // A manifest alone is not an installation: without main.js the status says not installed and
  // gives a null version, although the manifest names 0.0.9.
  tavrin::testing::write_file(plugin / "manifest.json", R"({"version": "0.0.9"})");
  auto served = start_http_api(rt_.io(), state_, 0);
  ASSERT_TRUE(served);

  auto status = tavrin::testing::http_request(served->port, "GET", "/obsidian/status");
  EXPECT_EQ(status.status, 200u);
  EXPECT_EQ(status.body, R"({"installed":false,"plugin_dir":")" + plugin.string() +
                             R"(","bundled_version":"0.1.0","installed_version":null})");

  // An empty main.js is enough to count as installed, and the running server sees it without a
  // restart.
  tavrin::testing::write_file(plugin / "main.js", "");
  status = tavrin::testing::http_request(served->port, "GET", "/obsidian/status");
  EXPECT_THAT(status.body, HasSubstr(R"("installed":true,)")) << status.body;
  EXPECT_THAT(status.body, HasSubstr(R"("installed_version":"0.0.9")")) << status.body;

  // The install writes the carried files over the old ones, keeps the plug-in's settings and
  // enables it; the other enabled plug-ins stay in their order.
  const std::string settings = "{\"timeTracking\": {\"reportingFactor\": 1.25}}";
  tavrin::testing::write_file(plugin / "data.json", settings);
  tavrin::testing::write_file(notes / ".obsidian" / "community-plugins.json", R"(["calendar", "dataview"])");
  auto install = tavrin::testing::http_request(served->port, "POST", "/obsidian/install");
  EXPECT_EQ(install.status, 200u);
  // "Updated" and freshly_installed false follow from the files already there; the version given
  // is the bundled 0.1.0, no longer the manifest's 0.0.9.
  EXPECT_EQ(install.body,
            R"({"ok":true,"message":"Updated v0.1.0 → )" + plugin.string() +
                R"x( (preserved existing settings)","plugin_dir":")x" + plugin.string() +
                R"(","freshly_installed":false,"preserved_user_settings":true,"bundled_version":"0.1.0"})")
      << install.body;
  // Compared as whole text, so even a reformatted settings file would fail.
  EXPECT_EQ(tavrin::testing::read_file(plugin / "data.json"), settings);
  // The plug-in's id goes to the end of the list, and the file is written anew with an indent of
  // two blanks.
  EXPECT_EQ(tavrin::testing::read_file(notes / ".obsidian" / "community-plugins.json"),
            "[\n  \"calendar\",\n  \"dataview\",\n  \"tavrin-ai\"\n]");
  status = tavrin::testing::http_request(served->port, "GET", "/obsidian/status");
  EXPECT_THAT(status.body, HasSubstr(R"("installed_version":"0.1.0")")) << status.body;
  // The path is known but has no POST handler, so the answer is 405 rather than 404.
  EXPECT_EQ(tavrin::testing::http_request(served->port, "POST", "/obsidian/status").status, 405u);
  served->task->abort();
}

}  // namespace
}  // namespace tavrin::daemon::server
