/*
 * Runs the vision client against a fake HTTP server and checks both what callers get back and
 * which requests were sent. The cases cover the SwiftLM answers that need no request, the Ollama
 * path with its background pull, and the SwiftLM chat exchange with its error texts. A last test
 * starts a real child process to check that stopping a sidecar ends it and can be repeated.
 */
#include "integrations/vlm.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "integrations/ollama/client.h"
#include "integrations/ollama/ollama_test_fake.h"
#include "integrations/other_editions/swiftlm/client.h"
#include "integrations/other_editions/swiftlm/sidecar.h"

namespace tavrin::integrations {
namespace {

using nlohmann::json;
using ollama::FakeOllamaServer;
using ollama::run_task;

Result<std::string> describe_with(const VlmClient& client) {
  // The lambda is kept in a named variable because its coroutine reads the captured client through
  // the closure object, which must outlive the run.
  auto task = [&client]() -> boost::asio::awaitable<Result<std::string>> {
    // These strings live in the coroutine frame, so the references passed on stay valid until the
    // answer arrives.
    const std::string model = "m", image = "aGk=", prompt = "What is in the picture?";
    co_return co_await vlm_describe_image(client, model, image, prompt);
  };
  return run_task(task());
}

TEST(VlmClient, SwiftlmAsksNothingOfListsOrPulls) {
  FakeOllamaServer server;
  // Both addresses lead to the same server, so a request sent to either backend would be recorded
  // and fail the last check.
  auto client = vlm_client_for_backend(true, server.base_url(), server.base_url());
  EXPECT_EQ(client.name(), "swiftlm");
  auto listed = run_task(vlm_list_models(client));
  ASSERT_TRUE(listed.has_value());
  EXPECT_FALSE(listed->has_value());
  boost::asio::io_context io;
  EXPECT_FALSE(spawn_vlm_model_pull(client, "m", io));
  // Had a pull been spawned, it would run here and show up among the requests; with nothing
  // queued, run() returns at once.
  io.run();
  EXPECT_TRUE(server.requests().empty());
}

TEST(VlmClient, OllamaDescribesTrimmedAndPullsInTheBackground) {
  FakeOllamaServer server(json{{"generate", {{{"response", "\n A cat on a mat. \n"}}}},
                               {"tags", {{"status", 200}, {"body", R"({"models":[{"name":"m"}]})"}}}});
  auto client = vlm_client_for_backend(false, server.base_url(), "unused");
  EXPECT_EQ(client.name(), "ollama");
  EXPECT_EQ(describe_with(client).value(), "A cat on a mat.");
  auto listed = run_task(vlm_list_models(client));
  ASSERT_TRUE(listed.has_value() && listed->has_value());
  EXPECT_EQ(**listed, std::vector<std::string>{"m"});
  boost::asio::io_context io;
  EXPECT_TRUE(spawn_vlm_model_pull(client, "m", io));
  io.run();  // runs the pull to its end
  EXPECT_EQ(server.count("/api/pull"), 1u);
}

TEST(SwiftlmChat, RequestAndAnswers) {
  struct Case {
    const char* name;
    json answer;
    const char* text;   // the caption, when it succeeds
    const char* error;  // the whole error text, when it fails
  };
  // A null `text` marks a case that must fail, while "" is a success with an empty caption. In the
  // missing-key case the body {"id":"x"} is ten characters long, so column 10 in the error is its
  // closing brace.
  const Case cases[] = {
      {"first choice, trimmed",
       {{"body", R"({"id":"x","choices":[{"message":{"content":" a dog "}},{"message":{"content":"b"}}]})"}},
       "a dog",
       ""},
      {"no choices: empty caption", {{"body", R"({"choices":[]})"}}, "", ""},
      {"no choices key",
       {{"body", R"({"id":"x"})"}},
       nullptr,
       "Failed to parse SwiftLM chat-completions JSON: missing field `choices` at line 1 column 10"},
      {"error status",
       {{"status", 503}, {"body", "busy"}},
       nullptr,
       "SwiftLM API error (HTTP 503 Service Unavailable): busy"},
  };
  for (const Case& c : cases) {
    FakeOllamaServer server(json{{"chat", {c.answer}}});
    auto client = vlm_client_for_backend(true, "unused", server.base_url());
    auto caption = describe_with(client);
    if (c.text) {
      ASSERT_TRUE(caption.has_value()) << c.name << ": " << caption.error().to_string();
      EXPECT_EQ(*caption, c.text) << c.name;
    } else {
      ASSERT_FALSE(caption.has_value()) << c.name;
      EXPECT_EQ(caption.error().to_string(), c.error) << c.name;
    }
    auto requests = server.requests();
    // One request is expected in the failing cases too, so a 503 must not lead to a second try.
    ASSERT_EQ(requests.size(), 1u);
    // Both sides are parsed before comparing, so key order and spacing in the body do not matter.
    EXPECT_EQ(json::parse(requests[0]["body"].get<std::string>()),
              json::parse(R"({"model":"m","messages":[{"role":"user","content":[
                  {"type":"text","text":"What is in the picture?"},
                  {"type":"image_url","image_url":{"url":"data:image/jpeg;base64,aGk="}}]}],
                  "max_tokens":512,"stream":false})"));
  }
  // The port number outlives the server, which is destroyed at the end of the block, so the call
  // below is made to a port where that server no longer listens.
  std::uint16_t nobody;
  {
    FakeOllamaServer gone;
    nobody = gone.port();
  }
  auto client = vlm_client_for_backend(true, "unused", "http://127.0.0.1:" + std::to_string(nobody));
  EXPECT_EQ(describe_with(client).error().outermost(), "Failed to POST to SwiftLM /v1/chat/completions");
}

TEST(SwiftlmSidecar, StopEndsTheChildAndTwiceIsQuiet) {
  // The child would sleep for ten minutes, far longer than the test, so its end must come from the
  // stop.
  auto child = platform::SidecarChild::start({"/bin/sleep", {"600"}, {}});
  ASSERT_TRUE(child.has_value());
  // The pid is read before the child is moved into the sidecar.
  const int pid = child->pid();
  swiftlm::SwiftlmSidecar sidecar(std::move(*child));
  EXPECT_TRUE(swiftlm::swiftlm_sidecar_stop(sidecar).has_value());
  // Signal 0 delivers nothing and just tests whether the pid exists. It still succeeds for a child
  // that has exited but was not waited for, so a failure here shows that the child was reaped as
  // well.
  EXPECT_NE(::kill(pid, 0), 0);  // reaped and gone
  EXPECT_TRUE(swiftlm::swiftlm_sidecar_stop(sidecar).has_value());
}

}  // namespace
}  // namespace tavrin::integrations
