#include "utils/doors/session_doors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <string>

#include "testing/canned_http_server.h"
#include "testing/files.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/unix_client.h"
#include "utils/doors/door_admission.h"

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
  ASSERT_TRUE(earlier->relay("qbl-round", "api.sock", api.port()));
  earlier->set_api_port(4711);
  // The session's folder as its sandbox bound it: the folder itself, whatever its name leads to
  // later.
  const int bound = ::open((*folder / "sessions" / "qbl-round").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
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
  ASSERT_TRUE(later.relay("qbl-round", "api.sock", api.port()));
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
    ASSERT_TRUE(v.doors->relay("qbl-round", "api.sock", v.api.port()));
    v.doors->set_api_port(v.port);
    if (v.bound < 0)
      v.bound = ::open((*folder / "sessions" / "qbl-round").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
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
    ASSERT_TRUE(doors.relay("qbl-round", "api.sock", api.port()));
    std::filesystem::remove_all(first);
    auto again = doors.folder();
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(*again, first);
    // The same door asked again is opened in the new folder, not taken as open.
    ASSERT_TRUE(doors.relay("qbl-round", "api.sock", api.port()));
    EXPECT_TRUE(testing::unix_exchange(first / "sessions/qbl-round/api.sock", "GET / HTTP/1.1\r\n\r\n")
                    .ends_with("the api"));
    EXPECT_EQ(testing::read_file(first / "api-port"), "4711\n");
  }
  // Its whole runtime folder gone, the next one given is used.
  testing::TempDir later;
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", later.path().string());
  ASSERT_TRUE(doors.relay("qbl-round", "api.sock", api.port()));
  auto moved = doors.folder();
  ASSERT_TRUE(moved) << moved.error().to_string();
  EXPECT_EQ(*moved, later.path() / first.filename());
  EXPECT_TRUE(testing::unix_exchange(*moved / "sessions/qbl-round/api.sock", "GET / HTTP/1.1\r\n\r\n")
                  .ends_with("the api"));
}

// Each session's doors lie in a folder of its own, which goes with its doors once the session
// has ended; a name that is not one plain file name names no session's folder.
TEST(SessionDoors, EachSessionHasAFolderOfItsOwnThatGoesWithIt) {
  testing::TempDir dir;
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  testing::CannedHttpServer api({{.body = "the api"}});
  SessionDoors doors;
  for (const std::string session : {"qbl-one", "qbl-two"})
    ASSERT_TRUE(doors.relay(session, "api.sock", api.port()));
  auto folder = doors.folder();
  ASSERT_TRUE(folder);
  const std::filesystem::path one = *folder / "sessions" / "qbl-one";
  EXPECT_EQ(doors.session_folder("qbl-one").value_or(std::filesystem::path()), one);
  auto listed = doors.session_folders();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"qbl-one", "qbl-two"}));
  // What a session with a way in left in its writable folder goes with it.
  testing::write_file(one / "left", "x");
  doors.close_session("qbl-one");
  EXPECT_FALSE(std::filesystem::exists(one));
  EXPECT_EQ(doors.session_folders(), std::vector<std::string>{"qbl-two"});
  EXPECT_TRUE(testing::unix_exchange(*folder / "sessions/qbl-two/api.sock", "GET / HTTP/1.1\r\n\r\n")
                  .ends_with("the api"));
  // Opened again, a closed session's door is opened anew, not taken as open.
  ASSERT_TRUE(doors.relay("qbl-one", "api.sock", api.port()));
  EXPECT_TRUE(testing::unix_exchange(one / "api.sock", "GET / HTTP/1.1\r\n\r\n").ends_with("the api"));
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", std::string("a\0b", 3)})
    EXPECT_FALSE(doors.relay(bad, "api.sock", api.port())) << bad;
}

// Where the descriptor limit is 1024 (Debian's default), one round holding every tunnel its doors
// take still leaves another session's engine calls their places: all doors of one session share
// one table, a quarter of the table all doors share, whatever the limit makes that.
TEST(SessionDoors, OneSessionNeverFillsTheDoorsSharedTable) {
  testing::TempDir dir;
  testing::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit low = before;
  low.rlim_cur = std::min<rlim_t>(1024, before.rlim_max);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  auto all = std::make_shared<platform::ConnectionTable>(door_table_cap(platform::default_connection_cap()));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);

  testing::CannedHttpServer held({}, true);
  testing::CannedHttpServer engine({{.body = "the engine's host"}});
  const std::vector<ProxyHost> hosts = {{"127.0.0.1", held.port()}, {"127.0.0.1", engine.port()}};
  SessionDoors doors(all);
  for (const std::string session : {"qbl-round", "qbl-yours"})
    for (const std::string door : {"engine-proxy.sock", "install-proxy.sock"})
      ASSERT_TRUE(doors.proxy(session, door, hosts));
  auto folder = doors.folder();
  ASSERT_TRUE(folder);
  const std::filesystem::path round = *folder / "sessions" / "qbl-round";
  const std::string ask = "CONNECT 127.0.0.1:" + std::to_string(held.port()) + " HTTP/1.1\r\n\r\n";
  std::vector<int> tunnels;
  for (int i = 0; i < 2 * static_cast<int>(all->cap()); ++i) {
    const int fd = testing::unix_connect(round / (i % 2 ? "install-proxy.sock" : "engine-proxy.sock"));
    ASSERT_GE(fd, 0);
    (void)!::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
    std::string reply;
    char buf[256];
    while (reply.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      reply.append(buf, static_cast<std::size_t>(n));
    }
    if (reply.starts_with("HTTP/1.1 200 Connection established"))
      tunnels.push_back(fd);
    else
      ::close(fd);
  }
  EXPECT_EQ(tunnels.size(), session_connection_cap(all->cap())) << "of " << all->cap() << " shared";
  EXPECT_LT(tunnels.size(), all->cap());

  const std::string at = "127.0.0.1:" + std::to_string(engine.port());
  int engine_calls = 0;
  for (int i = 0; i < 20; ++i)
    engine_calls += testing::unix_exchange(*folder / "sessions/qbl-yours/engine-proxy.sock",
                                           "GET http://" + at + "/v1 HTTP/1.1\r\n\r\n")
                        .ends_with("the engine's host");
  EXPECT_EQ(engine_calls, 20);
  for (int fd : tunnels) ::close(fd);
}

}  // namespace
}  // namespace tavrin::utils
