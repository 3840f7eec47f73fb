#include "daemon/discovery/port_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "base/log_capture.h"
#include "services/config_service.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"

namespace tavrin::daemon {
namespace {

using tavrin::testing::read_file;
using tavrin::testing::write_file;

TEST(PortFile, ParsesWhatReadersAccept) {
  struct Case {
    std::string text;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {"21440", 21440},
      {"21440\n", 21440},
      {"  21440 \t", 21440},
      {"+21440", 21440},
      {"021440", 21440},
      {"0", 0},
      {"65535", 65535},
      {"\u00a021440\u3000", 21440},
      {"", std::nullopt},
      {" \n", std::nullopt},
      {"-1", std::nullopt},
      {"65536", std::nullopt},
      {"+", std::nullopt},
      {"++1", std::nullopt},
      {"21440x", std::nullopt},
      {"abc", std::nullopt},
      {"214 40", std::nullopt},
      {"\xff"
       "1",
       std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_port_text(c.text), c.port) << '"' << c.text << '"';
}

TEST(PortFile, WritesExactlyTheDigitsAndReadsThemBack) {
  tavrin::testing::TempDir dir;
  const auto path = dir / "daemon.port";
  ASSERT_TRUE(write_port_file(path, 5));
  EXPECT_EQ(read_file(path), "5");
  write_file(path, "123456789 and a long tail");
  ASSERT_TRUE(write_port_file(path, 21440));  // truncates what was there
  EXPECT_EQ(read_file(path), "21440");
  EXPECT_EQ(read_port_file(path), 21440);
  EXPECT_EQ(read_port_file(dir / "missing"), std::nullopt);

  auto failed = write_port_file(dir / "no-such-folder" / "daemon.port", 1);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "No such file or directory (os error 2)");
}

TEST(PortFile, AFifoInItsPlaceIsNeitherWaitedOnNorWrittenTo) {
  tavrin::testing::TempDir dir;
  const auto path = dir / "daemon.port";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(read_port_file(path), std::nullopt);
  // Without a reader and with one holding it open.
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "held open" : "no reader");
    const int reader = held ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    auto refused = write_port_file(path, 21440);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), path.string() + " is not a regular file");
    if (reader >= 0) ::close(reader);
  }
  EXPECT_TRUE(std::filesystem::is_fifo(path));
}

TEST(PortFile, RemovesOnlyItsOwnPort) {
  tavrin::testing::TempDir dir;
  const auto path = dir / "daemon.port";

  write_file(path, "21440");
  remove_port_file(path, 21440);
  EXPECT_FALSE(std::filesystem::exists(path));

  write_file(path, "not a port");
  remove_port_file(path, 21440);
  EXPECT_FALSE(std::filesystem::exists(path));

  remove_port_file(path, 21440);  // no file: nothing happens
  EXPECT_FALSE(std::filesystem::exists(path));

  write_file(path, "21441");
  log::LogCapture capture;
  remove_port_file(path, 21440);
  EXPECT_EQ(read_file(path), "21441");
  EXPECT_TRUE(
      capture.contains("INFO tavrin::daemon::port_file: Not removing daemon.port: it names port 21441 and we "
                       "are 21440 — a newer "
                       "daemon owns this vault"));
}

TEST(PortFile, LivesInTheVaultsCacheFolder) {
  tavrin::testing::TempDir dir;
  utils::ScopedServiceFolders folders{tavrin::testing::test_folders(dir.path(), dir / "data", dir / "cfg")};
  services::invalidate_app_config_cache();
  services::invalidate_app_config_cache();
  ASSERT_TRUE(
      services::update_app_config([&](models::AppConfig& c) { c.tavrin_path = (dir / "vault").string(); }));

  ASSERT_TRUE(write_daemon_port_file(4321));
  EXPECT_EQ(daemon_port_file_path().filename(), "daemon.port");
  EXPECT_EQ(daemon_port_file_path().parent_path().parent_path().filename(), "vaults");
  EXPECT_EQ(read_daemon_port(), 4321);
  remove_daemon_port_file(4321);
  EXPECT_EQ(read_daemon_port(), std::nullopt);

  services::invalidate_app_config_cache();
}

}  // namespace
}  // namespace tavrin::daemon
