/*
 * Runs the client coroutines against a scripted fake server process and checks three things: what
 * the caller gets back, what the server was asked, and which progress events went out. A script
 * maps an endpoint key such as "pull" or "generate" to its answers, and a list of answers is used
 * up in request order, so the order of calls in a test must match its script. Each task is driven
 * to its end on an io_context inside the test, so results, recorded requests and the pulls table
 * are read only once nothing is running. Events pass through a process-wide publisher, which is
 * why a PublishedEvents has to exist before the pull it observes.
 */
#include "integrations/ollama/client.h"

#include <gtest/gtest.h>

#include "codec/json_text_sink.h"
#include "integrations/ollama/ollama_test_fake.h"

namespace tavrin::integrations::ollama {
namespace {

using nlohmann::json;

// The lambda is a named local because its coroutine reads the captures through the closure, which
// must live until run_task returns. `kind` sits in the coroutine frame for the same reason: the
// pull keeps a reference to it across its awaits.
Result<> pull(OllamaClient& client, const std::string& model) {
  auto task = [&client, &model]() -> boost::asio::awaitable<Result<>> {
    const std::string kind = "vlm";
    co_return co_await ollama_pull_model_streamed(client, model, kind);
  };
  return run_task(task());
}

// Turns payloads into text so that a whole event sequence compares in one assertion, which also
// catches an extra or missing key. The event name is checked here and dropped from the output.
std::vector<std::string> dumped(const std::vector<std::pair<std::string, json>>& events) {
  std::vector<std::string> out;
  for (const auto& [name, payload] : events) {
    EXPECT_EQ(name, "model-download-progress");
    out.push_back(codec::dump_json(payload));
  }
  return out;
}

TEST(OllamaPull, OneEventPerLineAndTheClosingEventEvenWhenLinesArriveInPieces) {
  // The chunk borders fall inside a key ("compl" + "eted") and inside a value ("succ" + "ess"), so
  // lines must be put together across reads. The "\r\n" ending, the line that is not JSON and the
  // empty line must neither end the pull nor produce an event of their own.
  FakeOllamaServer server(
      json{{"pull",
            {{{"chunks",
               {"{\"status\":\"pulling manifest\"}\n{\"status\":\"downloading\",\"compl",
                "eted\":5,\"total\":10}\r\nnot json\n\n{\"status\":\"verifying\",\"total\":null}\n",
                "{\"status\":\"succ", "ess\"}\n", "{\"status\":\"after the end\"}\n"}}}}}});
  PublishedEvents published;
  auto client = ollama_client_new(server.base_url());
  ASSERT_TRUE(pull(*client, "llava:7b").has_value());
  // Five events come from four usable lines plus the closing one. 5 of 10 gives percentage 50.0; a
  // null total leaves out the numbers as a missing one does; the line after "success" is not
  // published. Keys stand in alphabetical order because nlohmann::json sorts them.
  EXPECT_EQ(
      dumped(published.take()),
      (std::vector<std::string>{
          R"({"kind":"vlm","model":"llava:7b","status":"pulling manifest"})",
          R"({"completed":5,"kind":"vlm","model":"llava:7b","percentage":50.0,"status":"downloading","total":10})",
          R"({"kind":"vlm","model":"llava:7b","status":"verifying"})",
          R"({"kind":"vlm","model":"llava:7b","status":"success"})",
          R"({"kind":"vlm","model":"llava:7b","percentage":100.0,"status":"complete"})"}));
  // An entry left behind would make later pulls of this model through the client succeed without
  // asking the server.
  EXPECT_TRUE(client->pulls.empty());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["body"], R"({"name":"llava:7b","stream":true})");
}

TEST(OllamaPull, EndingsAndFailures) {
  struct Case {
    const char* name;
    json answer;
    const char* error;  // empty: success
    int events;         // -1: not checked (a reset may drop bytes not yet read)
  };
  // "success alone" has no newline at its end, so the last line must also be handled when the
  // stream closes; its 2 events are the status line and the closing event. The stream that ends
  // early gives 1 event, with no closing one.
  const Case cases[] = {
      {"success alone", {{"chunks", {"{\"status\":\"success\"}"}}}, "", 2},
      {"stream ends without success", {{"chunks", {"{\"status\":\"pulling\"}\n"}}}, "", 1},
      {"error status",
       {{"status", 404}, {"body", "model not found"}},
       "Failed to pull model: HTTP 404 Not Found",
       0},
      {"stream breaks off",
       {{"chunks", {"{\"status\":\"pulling\"}\n"}}, {"end", "reset"}},
       "Error reading stream",
       -1},
  };
  for (const Case& c : cases) {
    FakeOllamaServer server(json{{"pull", {c.answer}}});
    // Constructed anew for each case, which empties the shared event list, so the count below
    // belongs to this case alone.
    PublishedEvents published;
    auto client = ollama_client_new(server.base_url());
    auto result = pull(*client, "m");
    if (*c.error) {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error().outermost(), c.error) << c.name;
    } else {
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error().to_string();
    }
    if (c.events >= 0) {
      EXPECT_EQ(published.take().size(), static_cast<std::size_t>(c.events)) << c.name;
    }
    // However it ended, the next pull of the model asks the server again.
    (void)pull(*client, "m");
    // The first pull must have removed its entry on every one of these endings. Otherwise the
    // second would return success at once and the count would stay at 1.
    EXPECT_EQ(server.count("/api/pull"), 2u) << c.name;
  }
}

TEST(OllamaPull, NoServerFailsToStart) {
  // Starting a fake and letting it go yields a port number that was free a moment ago, so the
  // connection is refused without relying on a fixed port.
  std::uint16_t port;
  {
    FakeOllamaServer gone;
    port = gone.port();
  }
  auto client = ollama_client_new(ollama_base_url_for(port));
  auto result = pull(*client, "m");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().outermost(), "Failed to start model pull");
  EXPECT_GE(result.error().messages().size(), 2u);  // the transport error beneath
}

TEST(OllamaPull, ASecondPullOfTheSameModelWhileTheFirstRunsSucceedsWithoutARequest) {
  const json pulls{{{"chunks", {"{\"status\":\"pulling\"}\n", "{\"status\":\"success\"}\n"}}}};
  FakeOllamaServer server(json{{"pull", pulls}});
  auto client = ollama_client_new(server.base_url());
  // Both coroutines hold references to these strings, so they are declared before the io_context
  // and outlive the run.
  const std::string model = "m", kind = "vlm";
  boost::asio::io_context io;
  // On one thread the first pull registers itself before it first waits, so the second finds it.
  auto first =
      boost::asio::co_spawn(io, ollama_pull_model_streamed(*client, model, kind), boost::asio::use_future);
  auto second =
      boost::asio::co_spawn(io, ollama_pull_model_streamed(*client, model, kind), boost::asio::use_future);
  // Neither coroutine proceeds until this call, and it returns when both have ended. Waiting on a
  // future before it would block forever, as no other thread runs the context.
  io.run();
  EXPECT_TRUE(first.get().has_value());
  EXPECT_TRUE(second.get().has_value());
  EXPECT_EQ(server.count("/api/pull"), 1u);
}

TEST(OllamaGenerate, RequestBodiesAndAnswers) {
  // Four answers for four requests: the first three go to the image calls, the last to the schema
  // call. The third is valid JSON with status 200 but has no "response", which must count as a
  // parse failure and not as an empty answer.
  FakeOllamaServer server(json{{"generate",
                                {{{"response", " a dog "}},
                                 {{"status", 500}, {"body", "llama runner process has terminated"}},
                                 {{"status", 200}, {"body", "{\"done\":true}"}},
                                 {{"response", "{\"a\":1}"}}}}});
  auto client = ollama_client_new(server.base_url());
  auto task = [&]() -> boost::asio::awaitable<std::vector<Result<std::string>>> {
    const std::string model = "llava:7b", prompt = "Describe", image = "aGVsbG8=";
    std::vector<Result<std::string>> out;
    // Awaited one after another, so that answer i belongs to request i.
    for (int i = 0; i < 3; ++i) out.push_back(co_await ollama_generate(*client, model, prompt, image));
    const json format{{"type", "object"}};
    out.push_back(co_await ollama_generate_with_format(*client, model, prompt, format));
    co_return out;
  };
  auto answers = run_task(task());
  EXPECT_EQ(answers[0].value(), " a dog ");  // unchanged
  EXPECT_EQ(answers[1].error().to_string(),
            "Ollama API error (HTTP 500 Internal Server Error): llama runner process has terminated");
  EXPECT_EQ(answers[2].error().outermost(), "Failed to parse Ollama response JSON");
  EXPECT_EQ(answers[3].value(), "{\"a\":1}");
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0]["body"],
            R"({"model":"llava:7b","prompt":"Describe","images":["aGVsbG8="],"stream":false,"think":false})");
  // The schema request carries neither "images" nor "think". Bodies are compared as text, so the
  // order of the keys counts too.
  EXPECT_EQ(requests[3]["body"],
            R"({"model":"llava:7b","prompt":"Describe","stream":false,"format":{"type":"object"}})");
}

// The kind callers decide on is set here, once: from the exchange, the status and, for a dead
// runner or a missing model, from Ollama's own answer.
TEST(OllamaGenerate, FailuresCarryTheirKind) {
  // The text of the answer can outweigh its status: a dead runner reported with 404 is still
  // server_error. A 404 is not_found only when its body speaks of the model, so "404 page not
  // found" stays other, and so does the 400 that mentions a model.
  FakeOllamaServer server(json{{"generate",
                                {{{"status", 500}, {"body", "out of memory"}},
                                 {{"status", 503}, {"body", "busy"}},
                                 {{"status", 404}, {"body", "llama runner process has terminated"}},
                                 {{"status", 404}, {"body", "{\"error\":\"Model \\\"x\\\" not found\"}"}},
                                 {{"status", 404}, {"body", "404 page not found"}},
                                 {{"status", 400}, {"body", "model is required"}}}}});
  std::uint16_t dead_port;
  {
    FakeOllamaServer gone;
    dead_port = gone.port();
  }
  auto client = ollama_client_new(server.base_url());
  auto dead = ollama_client_new(ollama_base_url_for(dead_port));
  auto task = [&]() -> boost::asio::awaitable<std::vector<Result<std::string>>> {
    const std::string model = "m", prompt = "p", image = "aQ==";
    std::vector<Result<std::string>> out;
    for (int i = 0; i < 6; ++i) out.push_back(co_await ollama_generate(*client, model, prompt, image));
    out.push_back(co_await ollama_generate(*dead, model, prompt, image));
    co_return out;
  };
  auto answers = run_task(task());
  // Entries 0 to 5 follow the scripted answers in order; entry 6 is the call to the port where no
  // server listens.
  const ErrorKind expected[] = {ErrorKind::server_error, ErrorKind::server_error, ErrorKind::server_error,
                                ErrorKind::not_found,    ErrorKind::other,        ErrorKind::other,
                                ErrorKind::refused};
  // Must stop the test on a mismatch, since the loop indexes both sequences with one counter.
  ASSERT_EQ(answers.size(), std::size(expected));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    ASSERT_FALSE(answers[i]) << i;
    EXPECT_EQ(answers[i].error().kind(), expected[i]) << answers[i].error().to_string();
  }
  EXPECT_EQ(answers[6].error().outermost(), "Failed to send request to Ollama");
}

TEST(OllamaModels, ListAndAvailability) {
  struct Case {
    const char* name;
    json tags;
    std::vector<std::string> names;
    const char* error;
  };
  // An empty "models" array is a success with no names, while a 200 answer without "models" is an
  // error. Extra fields such as "size" are ignored.
  const Case cases[] = {
      {"names in the server's order",
       {{"status", 200}, {"body", R"({"models":[{"name":"qwen3:4b","size":1},{"name":"llava:latest"}]})"}},
       {"qwen3:4b", "llava:latest"},
       ""},
      {"no models", {{"status", 200}, {"body", R"({"models":[]})"}}, {}, ""},
      {"error status",
       {{"status", 500}, {"body", "x"}},
       {},
       "Failed to list models: HTTP 500 Internal Server Error"},
      {"not a tags answer", {{"status", 200}, {"body", R"({"items":[]})"}}, {}, "Failed to parse response"},
  };
  for (const Case& c : cases) {
    FakeOllamaServer server(json{{"tags", c.tags}});
    auto client = ollama_client_new(server.base_url());
    auto names = run_task(ollama_list_models(*client));
    if (*c.error) {
      ASSERT_FALSE(names.has_value()) << c.name;
      EXPECT_EQ(names.error().outermost(), c.error) << c.name;
    } else {
      ASSERT_TRUE(names.has_value()) << c.name << ": " << names.error().to_string();
      EXPECT_EQ(*names, c.names) << c.name;
    }
  }
  FakeOllamaServer up, down(json{{"version", nullptr}});
  // The temporary client lives until the end of the full expression, so the reference held by the
  // coroutine stays valid for the whole run.
  EXPECT_TRUE(run_task(ollama_is_available(*ollama_client_new(up.base_url()))));
  EXPECT_FALSE(run_task(ollama_is_available(*ollama_client_new(down.base_url()))));  // 404
  // Taken while the server still runs; the last check then asks the same port with nobody behind
  // it.
  const std::uint16_t port = up.port();
  up.stop();
  EXPECT_FALSE(run_task(ollama_is_available(*ollama_client_new(ollama_base_url_for(port)))));
}

}  // namespace
}  // namespace tavrin::integrations::ollama
