/*
 * Checks how the automation port's owner is decided and how the launch is run, against a fake
 * `browser-automation` script and loopback servers instead of a real desktop. A fixture points the
 * program search at the fake's folder, and each test steers the fake through FAKE_BA_* variables
 * before calling the code. The fake appends its arguments to a record file, so a test can prove
 * which calls were made, in what order, and that none was made needlessly. Because all of this
 * travels through the process environment, overrides are scoped objects and an inner one hides the
 * outer until its block ends. One test starts a real chromium and is skipped where that is not
 * installed.
 */
#include "integrations/browser_automation/browser_automation.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/error.h"
#include "platform/child_process.h"
#include "platform/line_reader.h"
#include "platform/process_liveness.h"
#include "platform/program_lookup.h"
#include "platform/sidecar_child.h"
#include "testing/files.h"
#include "testing/loopback_port.h"
#include "testing/scoped_env.h"
#include "testing/stand_in.h"
#include "testing/temp_dir.h"

namespace tavrin::integrations::browser_automation {
namespace {

using Kind = AutomationPortState::Kind;
using testing::ScopedEnv;

// Without QUOBEL_SOURCE_DIR the path is relative, so the fakes are then found only when the tests
// run from the source root.
std::filesystem::path fakes_dir() {
  const char* source = std::getenv("QUOBEL_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".") / "tests/common/fakes";
}

// A loopback server answering every request with 200 and counting them.
class DevToolsStandIn {
 public:
  DevToolsStandIn() {
    // Port 0 in the zeroed address lets the kernel pick a free port, so tests running side by side
    // do not collide. getsockname then reads the chosen number back, which has to happen after
    // bind.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        // accept fails once the destructor shuts the socket down, and that is the thread's one way
        // out.
        if (c < 0) return;
        char buf[4096];
        // A connection that closes without sending a byte is not counted. The count goes up before
        // the reply is written, so a caller that has its answer also finds its request in
        // requests().
        if (::read(c, buf, sizeof buf) > 0) {
          ++requests_;
          // Content-Length 2 covers the "{}" body; the write below leaves out the literal's
          // closing NUL, which would be a byte too many.
          const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
          (void)!::write(c, reply, sizeof reply - 1);
        }
        ::close(c);
      }
    });
  }
  // The order matters: shutdown wakes the blocked accept, join waits for the thread to leave, and
  // only then is the descriptor closed. Closing first could let the number be reused while the
  // thread still calls accept on it.
  ~DevToolsStandIn() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  int requests() const { return requests_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  // Atomic because the server thread raises it while the test thread reads it.
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// A file that does not exist gives an empty list, so a record the fake never wrote reads as "no
// calls". Empty lines are kept as empty strings.
std::vector<std::string> lines_of(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The stand-in tool where the service takes its programs from (QUOBEL_PROGRAM_DIRS stands in
// for the system's folders: never PATH), with its answers set through the environment.
struct ToolFixture {
  // Declared first because members are built in order and the paths below are made from it; being
  // destroyed last, it also outlives the overrides that name it.
  testing::TempDir dir{"browser-automation"};
  std::filesystem::path record = dir / "calls";
  // No data folder: the app's own Node.js runtime is absent.
  ScopedEnv data{"XDG_DATA_HOME", (dir / "no-data").string()};
  ScopedEnv path{"QUOBEL_PROGRAM_DIRS", fakes_dir().string() + ":/usr/bin:/bin"};
  ScopedEnv rec{"FAKE_BA_RECORD", record.string()};
  // Wider than the defaults for the port and status steps, so a slow machine does not turn a
  // script's start into a timeout. The launch limit keeps its default of 90 s.
  BrowserAutomationLimits limits{.port_attempt = std::chrono::seconds(30),
                                 .endpoint = std::chrono::seconds(5),
                                 .status = std::chrono::seconds(30)};
};

TEST(BrowserAutomationPort, ReadsTheToolsAnswer) {
  using R = AutomationPortReading;
  // An empty `want` is the default reading, Unknown with port 0. The pairs with the same output
  // show that the exit code is judged first: "9222" is port 9222 with code 0, the fallback 9223
  // with code 2, and a missing tool with 127.
  struct Case {
    std::optional<int> code;
    const char* out;
    R want;
  } cases[] = {
      {0, "9222\n", {R::Kind::Port, 9222}},
      {0, " +9222 ", {R::Kind::Port, 9222}},
      {0, "65535", {R::Kind::Port, 65535}},
      {0, "0", {}},
      {0, "-1", {}},
      {0, "9222x", {}},
      {0, "70000", {}},
      {0, "", {}},
      {0, "+", {}},
      {0, "-", {}},
      {0, "99999999999999999999", {}},
      {1, "", {R::Kind::Port, 9223}},
      {2, "9222", {R::Kind::Port, 9223}},
      {126, "", {R::Kind::ToolMissing}},
      {127, "9222", {R::Kind::ToolMissing}},
      {std::nullopt, "9222", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_browser_automation_port(c.code, c.out), c.want)
        << c.out << " exit " << c.code.value_or(-1);
}

TEST(BrowserAutomationPort, ToolMissingAnswersUnknownWithoutAsking) {
  ToolFixture f;
  // A server that does answer on the named port, so its zero request count proves the check
  // stopped before probing rather than finding nobody there.
  DevToolsStandIn endpoint;
  const ScopedEnv port("FAKE_BA_PORT", std::to_string(endpoint.port()));
  const ScopedEnv empty_path("QUOBEL_PROGRAM_DIRS", (f.dir / "nothing").string());
  EXPECT_EQ(check_browser_automation_port(f.limits), AutomationPortState{Kind::Unknown});
  EXPECT_EQ(endpoint.requests(), 0);

  // A tool that is there but answers 127 counts the same, after one call.
  const ScopedEnv path("QUOBEL_PROGRAM_DIRS", fakes_dir().string() + ":/usr/bin:/bin");
  const ScopedEnv code("FAKE_BA_PORT_EXIT", "127");
  EXPECT_EQ(check_browser_automation_port(f.limits), AutomationPortState{Kind::Unknown});
  // One entry covers both checks: the first found no tool to run, and the second took 127 as final
  // instead of asking again as it does for unreadable output.
  EXPECT_EQ(lines_of(f.record), std::vector<std::string>{"port"});
  EXPECT_EQ(endpoint.requests(), 0);
}

TEST(BrowserAutomationPort, UnreadableAnswerIsAskedTwice) {
  ToolFixture f;
  const ScopedEnv port("FAKE_BA_PORT", "9222x");
  EXPECT_EQ(check_browser_automation_port(f.limits), AutomationPortState{Kind::Unknown});
  // An answer that cannot be read gets one more try, then the check gives up without a "launch
  // --status" call.
  EXPECT_EQ(lines_of(f.record), (std::vector<std::string>{"port", "port"}));
}

// The server runs inside the test process, whose arguments carry no debugging switch, so something
// answers but no browser of this user claims the port. The answer settles it: one request, and no
// status call follows.
TEST(BrowserAutomationPort, AnEndpointNoBrowserOfOursCarriesIsForeign) {
  ToolFixture f;
  DevToolsStandIn endpoint;
  const ScopedEnv port("FAKE_BA_PORT", std::to_string(endpoint.port()));
  EXPECT_EQ(check_browser_automation_port(f.limits), (AutomationPortState{Kind::Foreign, endpoint.port()}));
  EXPECT_EQ(endpoint.requests(), 1);
  EXPECT_EQ(lines_of(f.record), std::vector<std::string>{"port"});
}

TEST(BrowserAutomationPort, NothingAnsweringAsksTheLaunchStatus) {
  ToolFixture f;
  // A port with no listener, so the probe fails and the verdict rests on the exit code of "launch
  // --status": 0 reads Mine, 1 reads Free.
  const ScopedEnv port("FAKE_BA_PORT", std::to_string(testing::unused_loopback_port()));
  {
    const ScopedEnv status("FAKE_BA_STATUS_EXIT", "0");
    EXPECT_EQ(check_browser_automation_port(f.limits), AutomationPortState{Kind::Mine});
  }
  {
    const ScopedEnv status("FAKE_BA_STATUS_EXIT", "1");
    EXPECT_EQ(check_browser_automation_port(f.limits), AutomationPortState{Kind::Free});
  }
  // Two checks, each asking the port first and the status second. Compared before the failing case
  // below adds its own calls to the record.
  EXPECT_EQ(lines_of(f.record),
            (std::vector<std::string>{"port", "launch --status", "port", "launch --status"}));

  // A failing port command means the tool's fallback port: a stand-in endpoint there would
  // have been asked, so nothing of ours may listen on 9223 for this to read Free.
  const ScopedEnv failing("FAKE_BA_PORT_EXIT", "1");
  // Port 9223 belongs to the machine, not to the test, so a browser may really be there. Any
  // verdict but Unknown is accepted, and a Foreign one must name 9223.
  const auto state = check_browser_automation_port(f.limits);
  EXPECT_NE(state.kind, Kind::Unknown);
  if (state.kind == Kind::Foreign) {
    EXPECT_EQ(state.port, 9223);
  }
}

// The tool runs outside the agents' sandbox, and the app's Node.js runtime is where the engines
// update themselves (so rounds write it): neither its tool nor its node is run, nor PATH's.
TEST(BrowserAutomationPort, NeitherTheAppsNodeRuntimeNorPathSupplyIt) {
  ToolFixture f;
  const auto runtime = f.dir / "data/Halvetic/node/runtime";
  std::filesystem::create_directories(runtime / "bin");
  testing::write_file(runtime / "bin/node", "");
  testing::install_stand_in(fakes_dir() / "browser-automation", runtime / "bin/browser-automation");
  const ScopedEnv data("XDG_DATA_HOME", (f.dir / "data").string());
  // PATH offers both the runtime's copy and the fakes folder, so a lookup that consulted PATH
  // would find a tool and fail the block below.
  const ScopedEnv path("PATH", (runtime / "bin").string() + ":" + fakes_dir().string() + ":/usr/bin:/bin");
  {
    const ScopedEnv system("QUOBEL_PROGRAM_DIRS", "/usr/bin:/bin");
    EXPECT_FALSE(browser_automation_command({"launch", "--status"}));
    EXPECT_EQ(run_browser_automation_launch(f.limits).error().to_string(),
              "browser-automation is not installed");
  }
  const auto command = browser_automation_command({"launch", "--status"});
  ASSERT_TRUE(command);
  EXPECT_EQ(command->argv,
            (std::vector<std::string>{(fakes_dir() / "browser-automation").string(), "launch", "--status"}));
  const ScopedEnv env_record("FAKE_BA_ENV_RECORD", (f.dir / "env").string());
  EXPECT_TRUE(run_browser_automation_launch(f.limits));
  // Rebuilds the expected PATH value, the folders joined by ":" with none before the first, to
  // compare with what the launched tool saw in its environment.
  std::string folders;
  for (const auto& folder : platform::trusted_program_folders())
    folders += (folders.empty() ? "" : ":") + folder.string();
  EXPECT_TRUE(folders.starts_with(fakes_dir().string() + ":")) << folders;
  EXPECT_EQ(lines_of(f.dir / "env"), (std::vector<std::string>{folders, ""}));
}

// The launch a round's session runs first: the same tool, environment and limit.
TEST(BrowserAutomationLaunch, TheSameLaunchAsARoundRunsIt) {
  ToolFixture f;
  const auto argv = browser_automation_launch_argv(f.limits);
  ASSERT_TRUE(argv);
  // Two leading elements plus the last four make six; stopping here keeps the indexing and `end()
  // - 4` below inside the vector.
  ASSERT_GE(argv->size(), 6u);
  EXPECT_EQ((*argv)[0], "/usr/bin/env");
  EXPECT_TRUE((*argv)[1].starts_with("PATH=" + fakes_dir().string() + ":")) << (*argv)[1];
  EXPECT_EQ(std::vector<std::string>(argv->end() - 4, argv->end()),
            (std::vector<std::string>{"/usr/bin/timeout", "90", (fakes_dir() / "browser-automation").string(),
                                      "launch"}));
  // Runs the argv as it is, with no environment added, so the PATH has to come from the command
  // itself. -1 stands for a run that failed to start or left no exit code, which no expected value
  // matches.
  auto run = [&argv] {
    platform::ChildSpec spec;
    spec.argv = *argv;
    spec.time_limit = std::chrono::seconds(60);
    auto ran = platform::run_child(spec);
    return ran && ran->exit_code ? *ran->exit_code : -1;
  };
  EXPECT_EQ(run(), 0);
  const ScopedEnv fail("FAKE_BA_LAUNCH", "fail");
  // The tool's own code 3 comes through both `env` and `timeout` unchanged, so a round can tell a
  // failed launch from a good one.
  EXPECT_EQ(run(), 3);
  const ScopedEnv empty_path("QUOBEL_PROGRAM_DIRS", (f.dir / "nothing").string());
  EXPECT_FALSE(browser_automation_launch_argv(f.limits));
}

TEST(BrowserAutomationLaunch, ReportsEachEnding) {
  ToolFixture f;
  EXPECT_TRUE(run_browser_automation_launch(f.limits));
  {
    const ScopedEnv fail("FAKE_BA_LAUNCH", "fail");
    EXPECT_EQ(run_browser_automation_launch(f.limits).error().to_string(),
              "browser-automation launch exited 3: no display to start the browser on");
  }
  {
    const ScopedEnv empty_path("QUOBEL_PROGRAM_DIRS", (f.dir / "nothing").string());
    EXPECT_EQ(run_browser_automation_launch(f.limits).error().to_string(),
              "browser-automation is not installed");
  }

  // A launch that never ends is ended at the limit together with what it started.
  // The limit leaves a loaded machine time to start the stand-in and write its pids.
  const auto pids = f.dir / "pids";
  // Stays in force to the end of the test, so the launch below has no ending of its own.
  const ScopedEnv hang("FAKE_BA_LAUNCH", "hang");
  const ScopedEnv pid_file("FAKE_BA_PIDS", pids.string());
  BrowserAutomationLimits limits = f.limits;
  limits.launch = std::chrono::seconds(15);
  limits.launch_poll = std::chrono::milliseconds(50);
  EXPECT_EQ(run_browser_automation_launch(limits).error().to_string(),
            "browser-automation launch did not finish within 90 s");
  const auto started = lines_of(pids);
  // One line means the tool was started once. It holds the script's pid and its child's: "4120
  // 4121" splits at the blank into 4120 and 4121.
  ASSERT_EQ(started.size(), 1u);
  const auto blank = started[0].find(' ');
  const int shell = std::stoi(started[0].substr(0, blank));
  const int child = std::stoi(started[0].substr(blank + 1));
  // Killed at the limit; a loaded machine may take a moment to take them off the process table.
  EXPECT_TRUE(platform::wait_process_end(shell, std::chrono::seconds(30)));
  EXPECT_TRUE(platform::wait_process_end(child, std::chrono::seconds(30)));
}

// Debian's chromium, started here with the switch, is ours; an endpoint on a port it does not
// carry is not, and neither is a port that merely starts with the same digits.
TEST(BrowserAutomationPort, OurHeadlessChromiumIsMine) {
  if (!std::filesystem::exists("/usr/bin/chromium")) GTEST_SKIP() << "chromium is not installed";
  ToolFixture f;
  // Picked at run time so that a browser already open on this machine cannot be the one found.
  const std::uint16_t port = testing::unused_loopback_port();
  auto started =
      platform::SidecarChild::start({"/usr/bin/chromium",
                                     {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                      "--user-data-dir=" + (f.dir / "profile").string(),
                                      "--remote-debugging-port=" + std::to_string(port), "about:blank"},
                                     {}});
  ASSERT_TRUE(started) << started.error().to_string();
  platform::LineReader err(started->take_stderr());
  bool listening = false;
  for (std::string line; !listening;) {
    // Each line gets its own 60 s, so a chatty start may take longer overall. End of output or a
    // timeout leaves `listening` false and fails the assertion below. Waiting matters because a
    // check made before the port opens would take the path where nothing answers.
    if (err.read_line(line, std::chrono::steady_clock::now() + std::chrono::seconds(60)) !=
        platform::LineReader::Status::line)
      break;
    listening = line.find("DevTools listening on") != std::string::npos;
  }
  ASSERT_TRUE(listening) << "chromium did not open its DevTools port";

  const ScopedEnv tool_port("FAKE_BA_PORT", std::to_string(port));
  EXPECT_EQ(check_browser_automation_port(f.limits), AutomationPortState{Kind::Mine});
  EXPECT_TRUE(own_browser_on_port(port));
  // Dividing by 10 drops the last digit: with chromium on 45123 this asks for 4512, which a prefix
  // match on the argument would wrongly accept.
  EXPECT_FALSE(own_browser_on_port(static_cast<std::uint16_t>(port / 10)));

  // Chromium is still running here, so this shows that owning a browser on one port does not make
  // an endpoint on another port ours.
  DevToolsStandIn other;
  const ScopedEnv other_port("FAKE_BA_PORT", std::to_string(other.port()));
  EXPECT_EQ(check_browser_automation_port(f.limits), (AutomationPortState{Kind::Foreign, other.port()}));
  // Ends chromium before the fixture goes, as its profile folder lies inside the fixture's
  // directory.
  started->kill_and_wait();
}

}  // namespace
}  // namespace tavrin::integrations::browser_automation
