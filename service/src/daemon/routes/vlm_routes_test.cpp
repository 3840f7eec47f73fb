// The vision-model routes through the service's own route table, on a real loopback port.
#include "daemon/routes/vlm_routes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

#include <signal.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "base/log.h"
#include "daemon/server/api_test_fixture.h"
#include "integrations/ollama/ollama_test_fake.h"
#include "integrations/other_editions/swiftlm/sidecar.h"
#include "services/config_service.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"

namespace tavrin::daemon::server {
namespace {

using nlohmann::json;
using tavrin::testing::http_request;
using namespace std::chrono_literals;

// Runs each test against a real server on its own temporary folders, with llava:7b configured
// before the server starts. Tests act through HTTP, then look at three places: the reply, the
// state behind api_, and the events that arrived.
class VlmRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("QUOBEL_OLLAMA_PORTS");
    // The configuration cache outlives a test, so it is dropped here and again in TearDown;
    // otherwise one test could read another's settings.
    services::invalidate_app_config_cache();
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) {
      c.tavrin_path = (scratch_ / "vault").string();
      c.vlm_model = "llava:7b";
    }));
    api_.start(rt_);
    // Subscribed before any test body runs, so published() can show that a request announced
    // nothing as well as that it announced something.
    events_.emplace(subscribe_daemon_events(*api_.state));
  }
  void TearDown() override {
    // The server stops while the runtime it was started on still exists; rt_ goes only later, with
    // the members.
    api_.stop();
    ::unsetenv("QUOBEL_OLLAMA_PORTS");
    services::invalidate_app_config_cache();
  }
  // Expects status 200, which refusals like {"ok":false,"reason":"no_uuids"} carry too. A test
  // that wants a 422 must call http_request itself.
  json post(const std::string& path, std::string body = {}) {
    auto reply =
        http_request(api_.port, "POST", path, std::move(body), {{"Content-Type", "application/json"}});
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return json::parse(reply.body);
  }
  template <class T>
  void set_now(utils::AsyncShared<T>& shared, T value) {
    // The setter is a coroutine, so it is spawned on the runtime and the test thread blocks in
    // get() until it has finished. The value is therefore in place before the next request goes
    // out, and an exception from the setter surfaces here.
    boost::asio::co_spawn(rt_.io(), shared.set(std::move(value)), boost::asio::use_future).get();
  }
  // The events published so far, without waiting.
  std::vector<DaemonEventMessage> published() {
    std::vector<DaemonEventMessage> out;
    for (;;) {
      auto got = events_->try_recv();
      // Whatever is not a message ends the drain. Since nothing waits, a test that expects an
      // event relies on the route having published it before its reply came back.
      if (got.kind != EventReceiver::Received::Kind::message) return out;
      out.push_back(std::move(got.message));
    }
  }

  // The order of the members matters: folders_ is built from scratch_, and destruction runs
  // backwards, so the receiver and server go before the runtime, and the temporary folder goes
  // last.
  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  utils::Runtime rt_{2};
  ApiTestServer api_;
  std::optional<EventReceiver> events_;
};

TEST_F(VlmRoutesTest, ResumeClosesTheBreakerAndAnnouncesItOnce) {
  EXPECT_EQ(post("/vlm/resume"), (json{{"ok", true}, {"was_open", false}}));
  EXPECT_TRUE(published().empty());

  // The breaker is opened by hand, flag and reason separately, so no model request has to fail
  // first. Resume must clear both.
  api_.state->vlm_circuit_open = true;
  set_now(api_.state->vlm_circuit_reason,
          std::optional<std::string>("Ollama API error (HTTP 500 Internal Server Error)"));
  ASSERT_TRUE(api_.state->vlm_circuit_reason.try_get()->has_value());
  EXPECT_EQ(post("/vlm/resume"), (json{{"ok", true}, {"was_open", true}}));
  EXPECT_EQ(post("/vlm/resume"), (json{{"ok", true}, {"was_open", false}}));
  auto events = published();
  // Three resumes, one event: only the call that answered was_open true may announce a reset.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "vlm-circuit-reset");
  EXPECT_EQ(events[0].payload, json::object());
  EXPECT_FALSE(api_.state->vlm_circuit_open);
  // Two optionals are nested here: the outer one says that try_get delivered a value, the inner
  // one is the stored reason, which must now be empty.
  auto reason = api_.state->vlm_circuit_reason.try_get();
  ASSERT_TRUE(reason.has_value());
  EXPECT_FALSE(reason->has_value());
}

// The pull's progress events go through the process-wide publisher, which the first state of the
// process owns (they are checked with the client); here the pull is followed by its log line.
TEST_F(VlmRoutesTest, ConsentIsStoredAndAYesPullsTheModel) {
  // The second status line is cut in the middle of "success", so the client has to join chunks
  // into whole lines before it parses them.
  integrations::ollama::FakeOllamaServer server(
      json{{"pull",
            {{{"chunks",
               {"{\"status\":\"pulling\",\"completed\":1,\"total\":2}\n{\"status\":\"succ", "ess\"}\n"}}}}}});
  ::setenv("QUOBEL_OLLAMA_PORTS", std::to_string(server.port()).c_str(), 1);
  std::promise<void> pulled;
  auto done = pulled.get_future();
  // A second set_value on a promise throws, so call_once keeps a repeated log line from breaking
  // the observer.
  std::once_flag once;
  int id = log::add_observer([&](log::Level, std::string_view, std::string_view message) {
    if (message == "Model llava:7b pulled successfully") std::call_once(once, [&] { pulled.set_value(); });
  });

  EXPECT_EQ(post("/vlm/model-pull-consent", R"({"granted":false})"),
            (json{{"granted", false}, {"model", "llava:7b"}, {"ok", true}}));
  // Without dropping the cache, the load could return the value held in memory and prove nothing
  // about what was stored.
  services::invalidate_app_config_cache();
  EXPECT_FALSE(services::load_app_config()->vlm_model_pull_consent);

  EXPECT_EQ(post("/vlm/model-pull-consent", R"({"granted":true})"),
            (json{{"granted", true}, {"model", "llava:7b"}, {"ok", true}}));
  services::invalidate_app_config_cache();
  EXPECT_TRUE(services::load_app_config()->vlm_model_pull_consent);
  // The reply to a yes does not wait for the download, so its end is awaited through the log line.
  EXPECT_EQ(done.wait_for(30s), std::future_status::ready);
  // The observer refers to pulled and once on this stack frame, so it is removed before they go.
  log::remove_observer(id);
  auto requests = server.requests();
  // Only pull requests are counted, as the client may ask the server for other things too. A pull
  // caused by the "no" would make this 2.
  std::size_t pulls = 0;
  for (const auto& r : requests)
    if (r["path"] == "/api/pull") {
      ++pulls;
      EXPECT_EQ(r["body"], R"({"name":"llava:7b","stream":true})");
    }
  EXPECT_EQ(pulls, 1u);  // the "no" pulled nothing
}

TEST_F(VlmRoutesTest, AYesWithTheServerDownAnswersAndOnlyLogsTheFailedPull) {
  std::uint16_t nobody;
  {
    // A fake server is started only to learn a free port and is gone at the closing brace, so
    // connections to that number should find no listener.
    integrations::ollama::FakeOllamaServer gone;
    nobody = gone.port();
  }
  ::setenv("QUOBEL_OLLAMA_PORTS", std::to_string(nobody).c_str(), 1);
  std::promise<std::string> warned;
  auto warning = warned.get_future();
  std::once_flag once;
  int id = log::add_observer([&](log::Level level, std::string_view, std::string_view message) {
    // The text is copied into a string because the view may not outlive the observer call.
    if (level == log::Level::warn && message.starts_with("vlm/model-pull-consent: pull of"))
      std::call_once(once, [&] { warned.set_value(std::string(message)); });
  });
  EXPECT_EQ(post("/vlm/model-pull-consent", R"({"granted":true})")["ok"], true);
  // This has to be an ASSERT: get() below would block for good if the warning never came.
  ASSERT_EQ(warning.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(warning.get().starts_with(
      "vlm/model-pull-consent: pull of 'llava:7b' failed: Failed to start model pull"));
  log::remove_observer(id);

  // A body without "granted" is refused as malformed, not taken as a no.
  auto refused = http_request(api_.port, "POST", "/vlm/model-pull-consent", "{}",
                              {{"Content-Type", "application/json"}});
  EXPECT_EQ(refused.status, 422u);
}

TEST_F(VlmRoutesTest, RestartStopsTheSwiftlmSidecarAndNamesTheBackend) {
  // A plain sleep process plays the sidecar. Its ten minutes outlast the test, so if it is gone
  // early, the restart ended it.
  auto child = platform::SidecarChild::start({"/bin/sleep", {"600"}, {}});
  ASSERT_TRUE(child.has_value());
  // Read now, because the child is moved into the sidecar below.
  const int pid = child->pid();
  set_now(api_.state->swiftlm_sidecar,
          std::optional<std::shared_ptr<integrations::swiftlm::SwiftlmSidecar>>(
              std::make_shared<integrations::swiftlm::SwiftlmSidecar>(std::move(*child))));
  api_.state->swiftlm_warming = true;

  EXPECT_EQ(post("/sidecar/vlm/restart"),
            (json{{"backend", "Ollama"}, {"ok", true}, {"swiftlm_running", false}}));
  EXPECT_FALSE(api_.state->swiftlm_warming);
  EXPECT_FALSE(api_.state->swiftlm_sidecar.try_get()->has_value());
  // Signal 0 delivers nothing and only asks whether the process exists. A killed child that nobody
  // has waited for still exists, so this also checks that it was reaped.
  EXPECT_NE(::kill(pid, 0), 0);

  // With no sidecar left, a second restart still succeeds, and the backend name follows the
  // changed setting.
  ASSERT_TRUE(
      services::update_app_config([](models::AppConfig& c) { c.vlm_backend = models::VlmBackend::swiftlm; }));
  EXPECT_EQ(post("/sidecar/vlm/restart"),
            (json{{"backend", "Swiftlm"}, {"ok", true}, {"swiftlm_running", false}}));
}

TEST_F(VlmRoutesTest, CaptionRequestsAreRefusedInThisEdition) {
  // The empty list is judged before the edition's own refusal, hence a different reason from the
  // next request.
  EXPECT_EQ(post("/vlm/caption-assets", R"({"uuids": []})"), (json{{"ok", false}, {"reason", "no_uuids"}}));
  // The unknown field "other" is ignored, not rejected.
  EXPECT_EQ(post("/vlm/caption-assets", R"({"uuids": ["A", "B"], "other": 1})"),
            (json{{"ok", false}, {"reason", "no_local_captioning"}}));
  auto reply =
      http_request(api_.port, "POST", "/vlm/caption-assets", "{}", {{"Content-Type", "application/json"}});
  EXPECT_EQ(reply.status, 422u);
  EXPECT_TRUE(reply.body.starts_with(
      "Failed to deserialize the JSON body into the target type: missing field `uuids`"))
      << reply.body;
  EXPECT_TRUE(published().empty());
}

}  // namespace
}  // namespace tavrin::daemon::server
