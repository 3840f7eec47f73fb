/*
 * Checks the watch at two levels. The RuntimeWatchLogic tests pass in chosen times and heartbeat
 * values and compare the returned lines, so they need no thread or waiting. The RuntimeWatchTest
 * cases serve routes on a real runtime and either probe them directly or give the port to a live
 * RuntimeWatch and wait on a log capture for its lines. In the live cases the routes themselves
 * cause the trouble, one by holding the runtime thread and one by answering 404.
 */
#include "daemon/runtime_watch/runtime_watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "base/log_capture.h"
#include "daemon/server/http_server.h"
#include "daemon/state.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"

using ::testing::HasSubstr;

namespace tavrin::daemon {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Puts the minimum age it is asked for into its entry, so an expected line shows which threshold
// was used: 1.5s for a failing probe, 2.5s for a stall.
std::vector<std::string> listed(std::uint64_t min_age) {
  return {"GET /slow " + std::to_string(min_age) + ".5s"};
}

TEST(RuntimeWatchLogic, FailureRunsAreReportedOnceAndTheirEnd) {
  const auto t0 = Clock::now();
  RuntimeWatchLogic logic({}, t0, listed);
  EXPECT_FALSE(logic.take_probe_turn(0, t0 + 60s));  // no port yet
  // Ages are cut to whole seconds: 9.999 s counts as 9, below the default interval of 10. The turn
  // granted at 10 s restarts the interval, so at 15 s only 5 have passed.
  EXPECT_FALSE(logic.take_probe_turn(7000, t0 + 9s + 999ms));
  ASSERT_TRUE(logic.take_probe_turn(7000, t0 + 10s));
  EXPECT_FALSE(logic.take_probe_turn(7000, t0 + 15s));

  EXPECT_EQ(logic.on_probe("connect: refused", 7000, t0 + 10s, 300), std::nullopt);
  // The second failure in a row is the one reported. 1250 ms prints as 1.2 because 1.25 is exact
  // in binary and the tie rounds to the even digit.
  EXPECT_EQ(logic.on_probe("read: timed out", 7000, t0 + 20s, 1250),
            "runtime watch: /status on port 7000 did not answer twice (read: timed out) while the runtime "
            "heartbeat is 1.2s old: requests in flight: [GET /slow 1.5s]");
  EXPECT_EQ(logic.on_probe("read: timed out", 7000, t0 + 30s, 0), std::nullopt);
  // The outage counts from the reported failure at 20 s, not the first one at 10 s: 45.9 - 20 =
  // 25.9, cut to 25.
  EXPECT_EQ(logic.on_probe(std::nullopt, 7000, t0 + 45s + 900ms, 0),
            "runtime watch: /status answers again after about 25s");
  EXPECT_EQ(logic.on_probe(std::nullopt, 7000, t0 + 50s, 0), std::nullopt);
  EXPECT_EQ(logic.on_probe("x", 7000, t0 + 60s, 0), std::nullopt);  // a new run counts from one
}

TEST(RuntimeWatchLogic, StallsSuspendProbesAndReportTheirEnd) {
  const auto t0 = Clock::now();
  RuntimeWatchLogic logic({}, t0, listed);
  EXPECT_EQ(logic.on_heartbeat(10'000, 2'001), std::nullopt);  // 7999 ms
  // An age of exactly 8000 ms already counts as a stall.
  EXPECT_EQ(
      logic.on_heartbeat(10'000, 2'000),
      "runtime watch: the async runtime has run no task for 8.0s — requests in flight: [GET /slow 2.5s]");
  EXPECT_EQ(logic.on_heartbeat(20'000, 2'000), std::nullopt);  // still the same stall
  EXPECT_FALSE(logic.take_probe_turn(7000, t0 + 60s));
  // The length runs from the heartbeat that was stale when the stall was reported: 23500 - 2000 =
  // 21500 ms, cut to 21 s. The new heartbeat is only 100 ms old, which ends the stall.
  EXPECT_EQ(logic.on_heartbeat(23'500, 23'400),
            "runtime watch: the runtime is answering again after about 21s");
  // The turn refused during the stall did not move the last probe time, so the same moment is
  // accepted now.
  EXPECT_TRUE(logic.take_probe_turn(7000, t0 + 60s));
  // Without the clamp to 0 the unsigned subtraction would wrap to a huge age and look like a
  // stall.
  EXPECT_EQ(logic.on_heartbeat(1'000, 5'000), std::nullopt);  // a heartbeat ahead is age 0
}

TEST(RuntimeWatchLogic, ALineNamesTwentyRequestsAndCountsTheRest) {
  auto many = [](std::uint64_t) {
    std::vector<std::string> out;
    for (int i = 0; i < 1100; ++i) out.push_back("GET /progress " + std::to_string(i) + ".0s");
    return out;
  };
  RuntimeWatchLogic logic({}, Clock::now(), many);
  auto line = logic.on_heartbeat(10'000, 2'000);
  ASSERT_TRUE(line);
  // Entries 0 to 19 are named, which leaves 1100 - 20 = 1080 to count.
  EXPECT_TRUE(line->ends_with("GET /progress 19.0s, and 1080 more]")) << *line;
  EXPECT_LT(line->size(), 1000u);
}

// Members are destroyed in reverse order, so the tasks and the state are released before the
// runtime, and the runtime before the folders it was started with.
class RuntimeWatchTest : public ::testing::Test {
 protected:
  void SetUp() override { state_ = daemon_state_new(); }
  void TearDown() override {
    for (auto& t : tasks_) t->abort();
  }
  // Port 0 lets the system pick a free port, so callers must use the returned one. A test may
  // serve several routers; each task is kept for TearDown to abort.
  std::uint16_t serve(std::shared_ptr<server::Router> router) {
    auto served = server::serve_router(rt_.io(), router, state_, 0);
    EXPECT_TRUE(served);
    tasks_.push_back(served->task);
    return served->port;
  }

  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{tavrin::testing::test_folders(scratch_.path(), scratch_.path())};
  utils::Runtime rt_{1};
  std::shared_ptr<DaemonState> state_;
  std::vector<std::shared_ptr<server::ServerTask>> tasks_;
};

asio::awaitable<server::HttpResponse> ok(std::shared_ptr<DaemonState>, server::HttpRequest) {
  co_return server::text_response(200, "fine");
}

// Blocks its runtime thread, as a handler that does blocking work in place would, until the
// watch has logged the stall.
server::Handler blocks_until_logged(const log::LogCapture& capture, std::string text) {
  // There is no co_await before the wait, so the thread is held and not handed back. The capture
  // is held by reference and must outlive the handler's calls. The 30 s limit keeps a missing log
  // line from hanging the test forever.
  return [&capture, text](std::shared_ptr<DaemonState>,
                          server::HttpRequest) -> asio::awaitable<server::HttpResponse> {
    capture.wait_for(text, 30s);
    co_return server::text_response(200, "done");
  };
}

// A /status that fails with 404 and counts its calls, so a test can wait for more probes.
struct FailingStatus {
  std::mutex mu;
  std::condition_variable more;
  int calls = 0;

  server::Handler handler() {
    return
        [this](std::shared_ptr<DaemonState>, server::HttpRequest) -> asio::awaitable<server::HttpResponse> {
          {
            // The lock ends before notify_all, so a woken waiter does not run straight into a held
            // mutex.
            std::lock_guard lock(mu);
            ++calls;
          }
          more.notify_all();
          co_return server::text_response(404, "no status");
        };
  }
  int count() {
    std::lock_guard lock(mu);
    return calls;
  }
  bool wait_for_calls(int n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mu);
    // The predicate is tested before the first wait and after every wake-up, so calls already
    // counted are not missed and spurious wake-ups do no harm.
    return more.wait_for(lock, limit, [&] { return calls >= n; });
  }
};

TEST_F(RuntimeWatchTest, RawProbeOutcomes) {
  auto router = std::make_shared<server::Router>();
  router->get("/status", server::open_to_rounds("a test route"), ok);
  const auto healthy = serve(router);
  EXPECT_EQ(probe_status_raw(healthy, 1s), std::nullopt);

  const auto missing = serve(std::make_shared<server::Router>());
  EXPECT_EQ(probe_status_raw(missing, 1s), R"(answered "HTTP/1.1 404")");

  // A listener that answers too little and hangs up.
  asio::io_context io;
  // The constructor already listens, so the probe can connect before the thread reaches accept().
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
  const auto short_port = acceptor.local_endpoint().port();
  std::thread answer([&] {
    auto socket = acceptor.accept();
    // Eight bytes go out and the socket closes at the end of the lambda, short of the twelve in
    // "HTTP/1.1 200".
    asio::write(socket, asio::buffer(std::string_view("HTTP/1.1")));
  });
  auto short_answer = probe_status_raw(short_port, 1s);
  // Joined before the assertions: an ASSERT that returned early with the thread still joinable
  // would terminate the process.
  answer.join();
  ASSERT_TRUE(short_answer);
  EXPECT_TRUE(short_answer->starts_with("read: ")) << *short_answer;

  acceptor.close();
  auto refused = probe_status_raw(short_port, 1s);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->starts_with("connect: Connection refused")) << *refused;
}

TEST_F(RuntimeWatchTest, ABlockedRuntimeThreadIsReportedWithTheRequestInFlight) {
  log::LogCapture capture;
  auto router = std::make_shared<server::Router>();
  router->get("/status", server::open_to_rounds("a test route"), ok);
  router->get("/slow", server::open_to_rounds("a test route"),
              blocks_until_logged(capture, "has run no task"));
  const auto port = serve(router);

  RuntimeWatchTimings timings;
  // The numbers fit together: a heartbeat at most about 100 ms older than the blocked request
  // means the request is about 1.1 s old when the stall reaches 1.2 s, above the 1 s needed to be
  // listed.
  timings.pass = 100ms;
  timings.heartbeat_tick = 100ms;
  timings.stall_ms = 1200;
  timings.stall_list_min_age_secs = 1;
  RuntimeWatch watch(rt_.io(), timings);
  watch.set_port(port);

  // The request waits on a thread of its own. Its reply can only come once the handler stops
  // waiting, so get() also marks the end of the blocking.
  auto slow = std::async(std::launch::async, [port] { return testing::http_request(port, "GET", "/slow"); });
  EXPECT_EQ(slow.get().body, "done");
  EXPECT_TRUE(capture.wait_for("answering again", 30s));  // a fresh heartbeat ends the stall

  const auto lines = capture.lines();
  std::string stall, recovery;
  for (const auto& l : lines) {
    if (l.find("has run no task") != std::string::npos) stall = l;
    if (l.find("answering again") != std::string::npos) recovery = l;
  }
  EXPECT_TRUE(stall.starts_with(
      "WARN tavrin::daemon::runtime_watch: runtime watch: the async runtime has run no task "
      "for 1."))
      << stall;
  EXPECT_THAT(stall, HasSubstr("requests in flight: [GET /slow 1.")) << stall;
  EXPECT_THAT(recovery, HasSubstr("runtime watch: the runtime is answering again after about ")) << recovery;
}

TEST_F(RuntimeWatchTest, AStatusRouteThatFailsIsReportedOnce) {
  FailingStatus status;
  auto router = std::make_shared<server::Router>();
  router->get("/status", server::open_to_rounds("a test route"), status.handler());
  const auto port = serve(router);
  log::LogCapture capture;
  RuntimeWatchTimings timings;
  timings.pass = 50ms;
  // An interval of 0 makes each pass a probe turn, so the second failure comes after about two
  // passes.
  timings.probe_every_secs = 0;
  {
    // The inner scope destroys the watch, and so stops its thread, before the captured lines are
    // counted.
    RuntimeWatch watch(rt_.io(), timings);
    watch.set_port(port);
    ASSERT_TRUE(capture.wait_for("did not answer twice", 30s));
    // Several more failed probes, none reported again.
    ASSERT_TRUE(status.wait_for_calls(status.count() + 4, 30s));
  }
  int reported = 0;
  for (const auto& l : capture.lines()) {
    if (l.find("did not answer twice") == std::string::npos) continue;
    ++reported;
    EXPECT_THAT(l, HasSubstr("/status on port " + std::to_string(port) +
                             R"( did not answer twice (answered "HTTP/1.1 404"))"))
        << l;
  }
  EXPECT_EQ(reported, 1);
}

}  // namespace
}  // namespace tavrin::daemon
