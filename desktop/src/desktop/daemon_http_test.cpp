#include "desktop/daemon_http.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "desktop/app_paths.h"
#include "desktop/test_support.h"

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TestChild;

TEST(DaemonHttp, PortFilePathsAndFailures) {
  TempDir dir;
  ScopedEnv home("HOME", (dir / "home").string());
  ScopedEnv data("XDG_DATA_HOME", (dir / "data").string());
  set_startup_vault(std::nullopt);
  EXPECT_EQ(daemon_get_json("/status").error(), Error(ErrorKind::unavailable, "no daemon port file"));
  EXPECT_EQ(daemon_post_json("status", "{}").error(),
            Error(ErrorKind::invalid_input,
                  R"(daemon path "status" has no leading slash; it would splice into the port)"));
  EXPECT_EQ(daemon_get_json("a\"b\n").error().to_string(),
            R"(daemon path "a\"b\n" has no leading slash; it would splice into the port)");
  EXPECT_EQ(daemon_get_json("").error().to_string(),
            R"(daemon path "" has no leading slash; it would splice into the port)");

  TestChild server(
      {"/usr/bin/python3", std::string(QUOBEL_SOURCE_DIR) + "/tests/fakes/fake_sse_server.py", "error"},
      true);
  std::string port = server.first_line;
  fs::path port_file = *gui_vault_cache_dir(current_vault_dir()) / "daemon.port";
  fs::create_directories(port_file.parent_path());
  std::ofstream(port_file) << port << "\n";
  EXPECT_EQ(daemon_get_json("/review/requests?x=1").error(),
            Error(ErrorKind::server_error,
                  fmt::format("http://127.0.0.1:{}/review/requests?x=1: status code 500", port)));
  EXPECT_EQ(daemon_post_json("/x", "{}").error().to_string(),
            fmt::format("http://127.0.0.1:{}/x: status code 500", port));
  server.stop();
  auto refused = daemon_get_json("/status");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().to_string().starts_with(fmt::format("http://127.0.0.1:{}/status: ", port)))
      << refused.error().to_string();
  // The loopback client's kind reaches the caller, who retries a refused connection.
  EXPECT_TRUE(is_connection_failure(refused.error())) << error_kind_name(refused.error().kind());
}

// A refusal says why in its body: the person reads the service's words, not only the status.
TEST(DaemonHttp, AnErrorStatusCarriesTheServicesReason) {
  TestChild server(
      {"/usr/bin/python3", std::string(QUOBEL_SOURCE_DIR) + "/tests/fakes/fake_sse_server.py", "refused"},
      true);
  const auto port = static_cast<std::uint16_t>(std::stoi(server.first_line));
  const std::string why = "This is the person's own to do, from the Quobel app.";
  for (const auto& refused : {daemon_http_post(port, "/media-folders", "{}"), daemon_http_get(port, "/x")}) {
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), ErrorKind::invalid_input);
    EXPECT_TRUE(refused.error().to_string().ends_with(": status code 403: " + why))
        << refused.error().to_string();
  }
}

}  // namespace
}  // namespace tavrin::desktop
