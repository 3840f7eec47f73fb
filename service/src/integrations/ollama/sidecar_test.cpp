#include "integrations/ollama/sidecar.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/log.h"
#include "integrations/ollama/ollama_test_fake.h"

using ::testing::HasSubstr;

namespace tavrin::integrations::ollama {
namespace {

namespace fs = std::filesystem;

// A listening socket of this process on a free loopback port; it answers nothing.
class PlainListener {
 public:
  // The zeroed address leaves the port at 0, so the kernel picks a free one at bind; getsockname
  // reads back which.
  PlainListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~PlainListener() { ::close(fd_); }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// The temporary listener closes as this returns, so the port is free but not reserved: another
// process could take it before the test does.
std::uint16_t free_port() {
  return PlainListener().port();
}

// Log lines of the sidecar while it lives.
class SidecarLog {
 public:
  // The observer captures `this`, so the destructor must remove it before the members go. The
  // filter is set to "debug" for the whole process and is not put back.
  SidecarLog() {
    log::set_filter("debug");
    id_ = log::add_observer([this](log::Level, std::string_view target, std::string_view message) {
      // Lines from other parts of the program are dropped, so a test can compare the captured list
      // exactly.
      if (!target.starts_with("tavrin::integrations::ollama")) return;
      std::lock_guard lock(mu_);
      lines_.emplace_back(message);
    });
  }
  ~SidecarLog() { log::remove_observer(id_); }
  // Hands over the lines and empties the list, so later checks see only what was logged after this
  // call.
  std::vector<std::string> take() {
    std::lock_guard lock(mu_);
    return std::exchange(lines_, {});
  }
  bool has(std::string_view text) {
    std::lock_guard lock(mu_);
    for (const auto& l : lines_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
  int id_ = 0;
};

// The stand-in `ollama` program installed in a folder of its own, with its version file.
class InstalledFake {
 public:
  explicit InstalledFake(const std::string& version) { install(version); }
  fs::path program() const { return dir_ / "bin" / "ollama"; }
  // A new program file at the same path (the old one lives on in the processes running it).
  void install(const std::string& version) {
    fs::create_directories(dir_ / "bin");
    testing::write_file(dir_ / "bin" / "ollama.version", version + "\n");
    // Copied under another name and then renamed over the old one. Writing into a program file
    // that is being executed can fail with "text file busy", while a rename only swaps the name
    // and leaves the running file intact.
    fs::copy_file(QUOBEL_FAKE_OLLAMA, dir_ / "bin" / "ollama.new", fs::copy_options::overwrite_existing);
    fs::rename(dir_ / "bin" / "ollama.new", program());
  }
  // The "logs" and "cache" folders are not created here.
  OllamaSidecarOptions options(std::vector<std::uint16_t> candidates) const {
    return {dir_ / "logs" / "ollama-sidecar.log", dir_ / "cache" / "ollama.port", {std::move(candidates), 0}};
  }

 private:
  testing::TempDir dir_;
};

TEST(OllamaSidecar, SpawnsAdoptsAndReplacesAnOlderVersionOfItself) {
  InstalledFake fake("0.1.0");
  const std::uint16_t port = free_port();
  // Both ports are free at first, so the first start is expected on `port`, the earlier one.
  const auto options = fake.options({port, free_port()});
  SidecarLog log;

  OllamaSidecar first(options);
  ASSERT_TRUE(ollama_sidecar_start(first, fake.program()).has_value());
  const auto first_pid = first.child_pid();
  ASSERT_TRUE(first_pid.has_value());
  EXPECT_EQ(testing::read_file(options.port_file), std::to_string(port));
  struct stat st {};
  ASSERT_EQ(::stat(options.port_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ollama_server_version(port), "0.1.0");
  EXPECT_TRUE(log.has("Ollama sidecar started on port " + std::to_string(port)));
  EXPECT_TRUE(ollama_sidecar_check(first));

  // Clears the lines of the first start, so the checks below speak of the second holder alone.
  log.take();
  OllamaSidecar second(options);
  ASSERT_TRUE(ollama_sidecar_start(second, fake.program()).has_value());
  EXPECT_FALSE(second.child_pid().has_value());  // adopted: never ours to stop
  EXPECT_TRUE(
      log.has("Ollama already reachable on :" + std::to_string(port) + " — adopting it, not spawning"));
  EXPECT_FALSE(log.has("Stopping it so the upgrade takes effect"));

  // The server held by `first` goes on as 0.1.0 while the program at its path now reports 0.2.0,
  // the mismatch that triggers a replacement.
  fake.install("0.2.0");
  OllamaSidecar third(options);
  // Stops the child that `first` holds: ownership goes by the program a process runs, not by which
  // holder spawned it.
  ASSERT_TRUE(ollama_sidecar_start(third, fake.program()).has_value());
  ASSERT_TRUE(third.child_pid().has_value());
  EXPECT_NE(*third.child_pid(), *first_pid);
  EXPECT_TRUE(log.has("is serving 0.1.0 but our bundled binary is 0.2.0"));
  EXPECT_TRUE(log.has("ollama: obsolete sidecar on :" + std::to_string(port) + " stopped"));
  EXPECT_EQ(ollama_server_version(port), "0.2.0");

  // The first holder's child is gone: its check lets it go and finds the new server.
  EXPECT_TRUE(ollama_sidecar_check(first));
  EXPECT_FALSE(first.child_pid().has_value());
  log.take();
  EXPECT_TRUE(ollama_sidecar_stop(first).has_value());
  // Complete silence is checked, so any new log line for an empty slot would fail here.
  EXPECT_TRUE(log.take().empty());  // nothing to stop, nothing said
  EXPECT_TRUE(ollama_sidecar_stop(third).has_value());
  EXPECT_EQ(log.take(), (std::vector<std::string>{"Stopping Ollama sidecar", "Ollama sidecar stopped"}));

  // Everything the server printed went to the log, with the settings it was started with.
  const std::string printed = testing::read_file(options.log_file);
  for (const std::string& expected :
       {"OLLAMA_HOST=127.0.0.1:" + std::to_string(port), std::string("OLLAMA_KEEP_ALIVE=5m"),
        std::string("OLLAMA_NUM_PARALLEL=2"), std::string("OLLAMA_MAX_LOADED_MODELS=2")})
    EXPECT_THAT(printed, HasSubstr(expected)) << expected;
}

TEST(OllamaSidecar, AListenerThatIsNotOllamaIsPassedOver) {
  InstalledFake fake("0.1.0");
  PlainListener taken;
  FakeOllamaServer not_ollama(nlohmann::json{{"version", nullptr}});  // answers 404 at /api/version
  const std::uint16_t free = free_port();
  const auto options = fake.options({taken.port(), not_ollama.port(), free});
  // The port file points at a server that is not Ollama, so the start has to probe the published
  // port and not take the file's word.
  testing::write_file(options.port_file, std::to_string(not_ollama.port()));
  SidecarLog log;

  OllamaSidecar sidecar(options);
  ASSERT_TRUE(ollama_sidecar_start(sidecar, fake.program()).has_value());
  EXPECT_TRUE(sidecar.child_pid().has_value());
  EXPECT_TRUE(log.has("ollama: :" + std::to_string(taken.port()) + " already in use, trying next"));
  EXPECT_TRUE(log.has("ollama: :" + std::to_string(not_ollama.port()) + " already in use, trying next"));
  // The stale entry is overwritten with the port actually used.
  EXPECT_EQ(testing::read_file(options.port_file), std::to_string(free));
}

TEST(OllamaSidecar, EveryCandidateTaken) {
  InstalledFake fake("0.1.0");
  PlainListener a, b;
  // The listeners accept connections but never answer, so nothing can be adopted and no candidate
  // is free to spawn on.
  const auto options = fake.options({a.port(), b.port()});
  OllamaSidecar sidecar(options);
  auto started = ollama_sidecar_start(sidecar, fake.program());
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error().to_string(),
            "Ollama sidecar could not bind :" + std::to_string(a.port()) + " or any of " +
                std::to_string(b.port()) + ".." + std::to_string(b.port() + 1) +
                " — every candidate was already in use (another macOS account's sidecar?). See " +
                options.log_file.string());
  // With no child held, no candidate answering as Ollama and no user port, nothing is left to
  // resolve.
  EXPECT_FALSE(ollama_sidecar_check(sidecar));
}

TEST(OllamaSidecar, ProgramVersionAndMissingProgram) {
  InstalledFake fake("0.6.8");
  EXPECT_EQ(ollama_binary_version(fake.program()), "0.6.8");
  EXPECT_EQ(ollama_binary_version("/no/such/ollama"), std::nullopt);
  // This one runs but prints no "version is ", unlike the path above, which cannot be run; both
  // give none.
  EXPECT_EQ(ollama_binary_version("/bin/true"), std::nullopt);
  // The port has no server, so the start gets past adoption and fails at the spawn.
  OllamaSidecar sidecar(fake.options({free_port()}));
  auto started = ollama_sidecar_start(sidecar, "/no/such/ollama");
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(started.error().to_string().starts_with("Failed to start Ollama: "))
      << started.error().to_string();
}

}  // namespace
}  // namespace tavrin::integrations::ollama
