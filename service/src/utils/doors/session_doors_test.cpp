#include "utils/doors/session_doors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <memory>
#include <optional>
#include <string>

#include "testing/canned_http_server.h"
#include "testing/files.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/unix_client.h"

namespace tavrin::utils {
namespace {

// A later run of the program opens its doors in the folder an earlier one left, so the sessions
// the earlier run started, whose sandboxes bound that folder, reach them; while a run holds the
// folder, another gets one of its own.
TEST(SessionDoors, ALaterRunOpensItsDoorsWhereTheEarlierRunsSessionsLook) {
  testing::TempDir dir;
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  testing::CannedHttpServer api({{.body = "the api"}});
  auto earlier = std::make_unique<SessionDoors>();
  auto folder = earlier->folder();
  ASSERT_TRUE(folder) << folder.error().to_string();
  EXPECT_EQ(*folder, dir / (std::string("quobel-network-") + program_invocation_short_name));
  ASSERT_TRUE(earlier->relay("api.sock", api.port()));
  earlier->set_api_port(4711);
  // The folder as a session's sandbox bound it: the folder itself, whatever its name leads to later.
  const int bound = ::open(folder->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(bound, 0);
  const std::filesystem::path seen = "/proc/self/fd/" + std::to_string(bound) + "/api.sock";
  {
    SessionDoors beside;
    auto own = beside.folder();
    ASSERT_TRUE(own) << own.error().to_string();
    EXPECT_EQ(*own, dir / ("quobel-network-" + std::to_string(::getpid())));
  }
  earlier.reset();
  EXPECT_EQ(testing::unix_exchange(seen, "GET / HTTP/1.1\r\n\r\n"), "no connection");

  SessionDoors later;
  EXPECT_EQ(later.earlier_api_port(), std::optional<std::uint16_t>(4711));
  auto again = later.folder();
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(*again, *folder);
  ASSERT_TRUE(later.relay("api.sock", api.port()));
  EXPECT_TRUE(testing::unix_exchange(seen, "GET /health HTTP/1.1\r\n\r\n").ends_with("the api"));
  ::close(bound);
}

// The doors are the vault's: a service of another vault, started or restarted in any order,
// neither opens its doors in this vault's folder nor takes its kept port, and the round of a
// vault whose service is gone reaches nothing, never the other vault's service.
TEST(SessionDoors, EachVaultKeepsItsOwnDoorsThroughRestartsInAnyOrder) {
  testing::TempDir dir;
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  testing::CannedHttpServer api_a({{.body = "vault a"}}), api_b({{.body = "vault b"}});
  struct Vault {
    std::string key;
    const testing::CannedHttpServer& api;
    std::string answer;
    std::uint16_t port;
    std::unique_ptr<SessionDoors> doors = nullptr;
    int bound = -1;  // the folder as the vault's running round bound it
  };
  Vault vaults[] = {{"_home_me_A", api_a, "vault a", 4711}, {"_home_me_B", api_b, "vault b", 4712}};
  const std::string program = std::string("quobel-network-") + program_invocation_short_name + "-";
  auto start = [&](Vault& v, const std::string& when) {
    v.doors = std::make_unique<SessionDoors>();
    v.doors->belong_to(v.key);
    EXPECT_EQ(v.doors->earlier_api_port(), v.bound < 0 ? std::nullopt : std::optional<std::uint16_t>(v.port))
        << when << ": " << v.key;
    auto folder = v.doors->folder();
    ASSERT_TRUE(folder) << folder.error().to_string();
    EXPECT_EQ(*folder, dir / (program + v.key)) << when;
    ASSERT_TRUE(v.doors->relay("api.sock", v.api.port()));
    v.doors->set_api_port(v.port);
    if (v.bound < 0) v.bound = ::open(folder->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  };
  auto check = [&](const std::string& when) {
    for (const Vault& v : vaults) {
      const std::string got = testing::unix_exchange("/proc/self/fd/" + std::to_string(v.bound) + "/api.sock",
                                                     "GET / HTTP/1.1\r\n\r\n");
      if (v.doors)
        EXPECT_TRUE(got.ends_with(v.answer)) << when << ": the round of " << v.key << " got " << got;
      else
        EXPECT_EQ(got, "no connection") << when << ": the round of " << v.key;
    }
  };
  start(vaults[0], "first");
  start(vaults[1], "beside");
  check("both running");
  // Lower case: that vault's service stops; upper case: it starts again.
  for (const std::string order : {"aA", "bB", "abAB", "abBA", "baAB", "baBA"}) {
    std::string done;
    for (const char step : order) {
      done += step;
      Vault& v = vaults[std::tolower(step) - 'a'];
      if (std::islower(step))
        v.doors.reset();
      else
        start(v, done);
      check(done);
    }
  }
  for (const Vault& v : vaults) ::close(v.bound);

  // A key too long for a folder's name keeps its start and a digest of the whole.
  const std::string one(300, 'x');
  const std::string other = one + "y";
  std::filesystem::path folders[2];
  for (int i = 0; i < 2; ++i) {
    SessionDoors doors;
    doors.belong_to(i == 0 ? one : other);
    auto folder = doors.folder();
    ASSERT_TRUE(folder) << folder.error().to_string();
    folders[i] = *folder;
    EXPECT_LE(folder->filename().string().size(), 255u);
    EXPECT_TRUE(folder->filename().string().starts_with(program + "xxxx")) << folder->string();
  }
  EXPECT_NE(folders[0], folders[1]);
}

// A doors folder removed while the program runs (the runtime folder cleaned, a test's own one
// gone) is made again on the next use, with its doors opened anew there and the API port kept.
TEST(SessionDoors, AFolderRemovedWhileTheProgramRunsIsMadeAgainOnTheNextUse) {
  testing::CannedHttpServer api({{.body = "the api"}, {.body = "the api"}});
  SessionDoors doors;
  std::filesystem::path first;
  {
    testing::TempDir dir;
    testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
    auto folder = doors.folder();
    ASSERT_TRUE(folder) << folder.error().to_string();
    first = *folder;
    doors.set_api_port(4711);
    ASSERT_TRUE(doors.relay("api.sock", api.port()));
    std::filesystem::remove_all(first);
    auto again = doors.folder();
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(*again, first);
    // The same door asked again is opened in the new folder, not taken as open.
    ASSERT_TRUE(doors.relay("api.sock", api.port()));
    EXPECT_TRUE(testing::unix_exchange(first / "api.sock", "GET / HTTP/1.1\r\n\r\n").ends_with("the api"));
    EXPECT_EQ(testing::read_file(first / "api-port"), "4711\n");
  }
  // Its whole runtime folder gone, the next one given is used.
  testing::TempDir later;
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", later.path().string());
  ASSERT_TRUE(doors.relay("api.sock", api.port()));
  auto moved = doors.folder();
  ASSERT_TRUE(moved) << moved.error().to_string();
  EXPECT_EQ(*moved, later.path() / first.filename());
  EXPECT_TRUE(testing::unix_exchange(*moved / "api.sock", "GET / HTTP/1.1\r\n\r\n").ends_with("the api"));
}

}  // namespace
}  // namespace tavrin::utils
