// The model routes through the service's own route table, on a real loopback port, with a
// scripted file host for the speech model and the stand-in Ollama server for the agents' model.
#include "daemon/routes/model_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

#include "base/log.h"
#include "daemon/server/api_test_fixture.h"
#include "integrations/ollama/ollama_test_fake.h"
#include "integrations/transcription/whisper_model_files.h"
#include "services/config_service.h"
#include "testing/fake_download_server.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"

namespace tavrin::daemon::server {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tavrin::testing::http_request;
using namespace std::chrono_literals;

// Resolves with the first log line of the model routes that starts with `prefix`.
class RouteLogLine {
 public:
  // Starts listening on construction, so it has to be created before the request whose log line it
  // waits for: a line logged earlier is not seen.
  explicit RouteLogLine(std::string prefix) : prefix_(std::move(prefix)) {
    // The callback may run on a runtime thread and see several matching lines. call_once keeps the
    // first, as setting a promise a second time throws.
    id_ = log::add_observer([this](log::Level, std::string_view target, std::string_view message) {
      if (target == "tavrin::daemon::server::model_routes" && message.starts_with(prefix_))
        std::call_once(once_, [&] { line_.set_value(std::string(message)); });
    });
  }
  // The callback reaches the members through `this`, so it is unregistered before they are
  // destroyed.
  ~RouteLogLine() { log::remove_observer(id_); }
  // Can be called once per object, since a promise gives out its future only once. After a minute
  // it returns a marker text, which turns a missing line into a failed comparison rather than a
  // hanging test.
  std::string wait() {
    auto got = line_.get_future();
    if (got.wait_for(60s) != std::future_status::ready) return "<no line>";
    return got.get();
  }

 private:
  std::string prefix_;
  std::once_flag once_;
  std::promise<std::string> line_;
  int id_ = 0;
};

class ModelRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("QUOBEL_OLLAMA_PORTS");
    // Drops a config cached by an earlier test, so that the one written next comes from this
    // test's own folders.
    services::invalidate_app_config_cache();
    configure([&](models::AppConfig& c) { c.tavrin_path = (scratch_ / "vault").string(); });
    api_.start(rt_);
  }
  void TearDown() override {
    // The server goes first, so no late request can load the config again after the cache is
    // cleared.
    api_.stop();
    ::unsetenv("QUOBEL_OLLAMA_PORTS");
    services::invalidate_app_config_cache();
  }
  // The cache is dropped before the update too, so the change is applied to the config on disk and
  // not to a remembered one.
  void configure(const std::function<void(models::AppConfig&)>& change) {
    services::invalidate_app_config_cache();
    ASSERT_TRUE(services::update_app_config(change));
  }
  // Expects status 200 for every call, refusals included: these routes report trouble in the `ok`,
  // `why` and `error` fields of the body, not in the HTTP status.
  json call(const std::string& method, const std::string& path) {
    auto reply = http_request(api_.port, method, path);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return json::parse(reply.body);
  }
  // Takes the file name from the transcription code's own function, so the test does not spell out
  // the naming rule a second time.
  fs::path model_file(const std::string& variant) const {
    return scratch_ / "data/Halvetic/models" / integrations::transcription::whisper_model_file_name(variant);
  }
  // Creates an empty file and then stretches it to the size wanted. On file systems with sparse
  // files this takes almost no disk space, even for 1.6 GB.
  void place(const std::string& variant, std::uint64_t size) {
    tavrin::testing::write_file(model_file(variant), "");
    fs::resize_file(model_file(variant), size);
  }

  // Built from top to bottom and destroyed in reverse: the server stops using the runtime, and the
  // folder redirection ends, before the directory is removed.
  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  utils::Runtime rt_{2};
  ApiTestServer api_;
};

TEST_F(ModelRoutesTest, WhisperStatusReportsReadinessAndByteCounts) {
  struct Case {
    std::string variant;
    std::optional<std::uint64_t> size;
    json expected;  // the reply's bytes_expected and ready
  };
  // The expected size is approximate: 1.6 of 1.62 billion bytes, about 99 percent, counts as
  // ready, while 1.5 billion, about 93 percent, does not. For tiny.en no size is known, and there
  // 12 bytes are enough.
  const std::vector<Case> cases = {
      {"large-v3-turbo", 1'600'000'000, {{"bytes_expected", 1620000000}, {"ready", true}}},
      {"large-v3-turbo", 1'500'000'000, {{"bytes_expected", 1620000000}, {"ready", false}}},
      {"large-v3-turbo", std::nullopt, {{"bytes_expected", 1620000000}, {"ready", false}}},
      {"tiny.en", 12, {{"bytes_expected", nullptr}, {"ready", true}}},
  };
  // The last round leaves tiny.en both configured and on disk, and the prefetch check after the
  // loop depends on that.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant + " " + std::to_string(c.size.value_or(0)));
    // The first three cases share a variant, so without this the third, which has no file, would
    // find the one left by the second.
    fs::remove_all(scratch_ / "data/Halvetic");
    if (c.size) place(c.variant, *c.size);
    configure([&](models::AppConfig& config) { config.whisper_model = c.variant; });
    // The case lists only the fields that need spelling out; the rest follow from its variant and
    // size and are merged in here.
    json want = c.expected;
    want.update(json{{"ok", true},
                     {"model", c.variant},
                     {"bytes_present", c.size.value_or(0)},
                     {"downloading", false},
                     {"error", nullptr}});
    EXPECT_EQ(call("GET", "/models/whisper/status"), want);
  }
  // A ready model is not fetched again.
  EXPECT_EQ(call("POST", "/models/whisper/prefetch"), (json{{"ok", true},
                                                            {"model", "tiny.en"},
                                                            {"ready", true},
                                                            {"started", false},
                                                            {"bytes_present", 12},
                                                            {"bytes_expected", nullptr},
                                                            {"downloading", false},
                                                            {"error", nullptr}}));
}

TEST_F(ModelRoutesTest, WhisperPrefetchStartsTheDownloadAndTheStatusFollowsIt) {
  const std::string body(300'000, 'w');
  tavrin::testing::FakeDownloadServer server(body, json::array({{{"mode", "serve"}}}));
  // Replaces the list of known models while in scope: "test-model" can be fetched, and from the
  // local server. It has no expected size, hence the null in the replies.
  integrations::transcription::ScopedWhisperModelCatalogue catalogue(
      {server.url("/resolve/main/"), {{"test-model", "40132e793fee3799ad03850c01471b457d98ded0"}}});
  configure([&](models::AppConfig& config) { config.whisper_model = "test-model"; });

  // The prefix stops before the outcome, so a failed download resolves it as well and its message
  // appears in the comparison below instead of a timeout.
  RouteLogLine finished("models/whisper/prefetch: 'test-model'");
  EXPECT_EQ(call("POST", "/models/whisper/prefetch"), (json{{"ok", true},
                                                            {"model", "test-model"},
                                                            {"ready", false},
                                                            {"started", true},
                                                            {"bytes_present", 0},
                                                            {"bytes_expected", nullptr},
                                                            {"downloading", true},
                                                            {"error", nullptr}}));
  // This wait separates the two states: the reply above was made with the download claimed, the
  // status below is read after it has ended.
  EXPECT_EQ(finished.wait(),
            "models/whisper/prefetch: 'test-model' ready at " + model_file("test-model").string());
  EXPECT_EQ(call("GET", "/models/whisper/status"), (json{{"ok", true},
                                                         {"model", "test-model"},
                                                         {"ready", true},
                                                         {"bytes_present", body.size()},
                                                         {"bytes_expected", nullptr},
                                                         {"downloading", false},
                                                         {"error", nullptr}}));
  // The model is on disk now, so no new fetch begins; the single request counted next confirms it.
  EXPECT_EQ(call("POST", "/models/whisper/prefetch")["started"], false);
  EXPECT_EQ(server.requests().size(), 1u);
}

// A prefetch keeps the one download record that the fetch a transcription starts keeps: it shows
// as downloading from its answer on, and its failure stays on the status until a fetch succeeds.
TEST_F(ModelRoutesTest, AFailedPrefetchShowsOnTheStatus) {
  // Not in the list of known models, so the fetch fails. The claim still succeeds, which is why
  // the prefetch answers `started` true and the failure shows only later.
  configure([&](models::AppConfig& config) { config.whisper_model = "../escape"; });
  RouteLogLine failed("models/whisper/prefetch: '../escape' failed: ");
  EXPECT_EQ(call("POST", "/models/whisper/prefetch")["started"], true);
  const std::string unlisted =
      "Failed to download model ../escape: '../escape' is not a model that can be downloaded (known: base, "
      "large-v2, large-v3, large-v3-turbo, medium, small, tiny)";
  // Waited for before the status is read, because the failure is recorded by the background task.
  // The log line and the status carry the same text.
  EXPECT_EQ(failed.wait(), "models/whisper/prefetch: '../escape' failed: " + unlisted);
  json status = call("GET", "/models/whisper/status");
  EXPECT_EQ(status["ready"], false);
  EXPECT_EQ(status["downloading"], false);
  EXPECT_EQ(status["error"], unlisted);

  // A model that can be fetched: downloading from the prefetch's answer on, and no error after.
  const std::string body(1000, 'm');
  tavrin::testing::FakeDownloadServer server(body, json::array({{{"mode", "serve"}}}));
  // Takes effect only from here on, so the first half of the test ran against the ordinary list,
  // as the names in its error text show.
  integrations::transcription::ScopedWhisperModelCatalogue catalogue(
      {server.url("/resolve/main/"), {{"fresh-model", "458007c58cc76105713cc0b639649480e0d1004d"}}});
  configure([&](models::AppConfig& config) { config.whisper_model = "fresh-model"; });
  // Ends before "ready" or "failed", so either outcome ends the wait and the check below tells
  // which it was.
  RouteLogLine fetched("models/whisper/prefetch: 'fresh-model' ");
  // One reply is kept for three checks, since a second post could already find the model in place.
  json started = call("POST", "/models/whisper/prefetch");
  EXPECT_EQ(started["started"], true);
  EXPECT_EQ(started["downloading"], true);
  EXPECT_EQ(started["error"], nullptr);
  EXPECT_TRUE(fetched.wait().starts_with("models/whisper/prefetch: 'fresh-model' ready at "));
  status = call("GET", "/models/whisper/status");
  EXPECT_EQ(status["ready"], true);
  EXPECT_EQ(status["downloading"], false);
  EXPECT_EQ(status["error"], nullptr);
}

// The fixture sets no backend, so this covers the default one. Both routes return before they look
// at a model name or an Ollama server.
TEST_F(ModelRoutesTest, DreamerRoutesDoNotApplyAwayFromTheLocalEngine) {
  EXPECT_EQ(call("GET", "/models/dreamer/status"),
            (json{{"ok", true}, {"applies", false}, {"backend", "anthropic"}}));
  EXPECT_EQ(call("POST", "/models/dreamer/prefetch"),
            (json{{"ok", true}, {"applies", false}, {"started", false}, {"backend", "anthropic"}}));
}

TEST_F(ModelRoutesTest, DreamerRoutesWithoutALocalModel) {
  // The two ways to have nothing to download: a name that is empty once trimmed, and a cloud tag.
  for (std::string model : {"   ", "gpt-oss:120b-cloud"}) {
    configure([&](models::AppConfig& config) {
      config.claude_backend = models::ClaudeBackend::ollama_local;
      config.claude_ollama_model = model;
    });
    // The status is checked only for the blank name. With a cloud tag the status route would go on
    // and ask an Ollama server, and this test runs none.
    const bool blank = model.front() == ' ';
    if (blank) {
      EXPECT_EQ(
          call("GET", "/models/dreamer/status"),
          (json{{"ok", false},
                {"applies", true},
                {"model", ""},
                {"ready", false},
                {"why", "No local model is set for this PC — it may not have enough memory for one."}}));
    }
    // Both names get the same refusal; only the echoed model differs, with the blanks trimmed to
    // an empty string.
    EXPECT_EQ(call("POST", "/models/dreamer/prefetch"),
              (json{{"ok", false},
                    {"applies", true},
                    {"started", false},
                    {"model", blank ? "" : model},
                    {"why", "There is no local model to fetch for this PC."}}));
  }
}

TEST_F(ModelRoutesTest, DreamerStatusAsksTheLocalServer) {
  // The environment variable set below leads the port discovery to this server, so the routes list
  // these three names.
  integrations::ollama::FakeOllamaServer server(json{
      {"tags",
       {{"status", 200},
        {"body", R"({"models":[{"name":"m:latest"},{"name":"o:latest:latest"},{"name":"prefix-more"}]})"}}}});
  ::setenv("QUOBEL_OLLAMA_PORTS", std::to_string(server.port()).c_str(), 1);
  // "m" matches once one suffix is gone, " m:latest " as it stands after trimming, and "o" after
  // two suffixes. "prefix" is only the start of an installed name and "q" is not there at all.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"m", true}, {" m:latest ", true}, {"o", true}, {"prefix", false}, {"q", false}};
  for (const auto& [model, ready] : cases) {
    configure([&](models::AppConfig& config) {
      config.claude_backend = models::ClaudeBackend::ollama_local;
      config.claude_ollama_model = model;
    });
    EXPECT_EQ(call("GET", "/models/dreamer/status"),
              (json{{"ok", true},
                    {"applies", true},
                    {"model", model == " m:latest " ? "m:latest" : model},
                    {"ready", ready},
                    {"why", nullptr}}))
        << model;
  }
  // The port setting still points at the stopped server, so the listing now fails: `ready` turns
  // null, not false, and `why` gives the reason.
  server.stop();
  auto asked = call("GET", "/models/dreamer/status");
  EXPECT_EQ(asked["ready"], nullptr);
  EXPECT_TRUE(asked["why"].get<std::string>().starts_with("could not ask ollama: Failed to list models"))
      << asked;
}

TEST_F(ModelRoutesTest, DreamerPrefetchPullsTheModel) {
  // Scripts a pull whose stream is a single line reporting success.
  integrations::ollama::FakeOllamaServer server(
      json{{"pull", {{{"chunks", {"{\"status\":\"success\"}\n"}}}}}});
  ::setenv("QUOBEL_OLLAMA_PORTS", std::to_string(server.port()).c_str(), 1);
  configure([&](models::AppConfig& config) {
    config.claude_backend = models::ClaudeBackend::ollama_local;
    config.claude_ollama_model = "m";
  });
  RouteLogLine pulled("models/dreamer/prefetch: 'm'");
  EXPECT_EQ(call("POST", "/models/dreamer/prefetch"),
            (json{{"ok", true}, {"applies", true}, {"started", true}, {"model", "m"}}));
  // Waits for the pull to end, as the reply came before it; only then is the number of pull
  // requests worth checking.
  EXPECT_EQ(pulled.wait(), "models/dreamer/prefetch: 'm' ready");
  EXPECT_EQ(server.count("/api/pull"), 1u);
}

TEST_F(ModelRoutesTest, AConfigThatCannotBeLoadedIsReported) {
  auto file = services::app_config_file_path();
  ASSERT_TRUE(file);
  // Overwrites the config that SetUp wrote with text that does not parse.
  tavrin::testing::write_file(*file, "{ not json");
  // Without this the routes could go on using the good config from the cache and never notice the
  // broken file.
  services::invalidate_app_config_cache();
  // Each of the four handlers loads the config before anything else, so they all fail the same
  // way, whichever model or backend was set.
  for (auto [method, path] : {std::pair{"GET", "/models/whisper/status"},
                              {"POST", "/models/whisper/prefetch"},
                              {"GET", "/models/dreamer/status"},
                              {"POST", "/models/dreamer/prefetch"}}) {
    auto reply = call(method, path);
    EXPECT_EQ(reply["ok"], false) << path;
    EXPECT_TRUE(reply["error"].get<std::string>().starts_with("config load failed: ")) << reply;
  }
}

}  // namespace
}  // namespace tavrin::daemon::server
