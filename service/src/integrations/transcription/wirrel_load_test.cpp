/*
 * Runs the start and load steps against a scripted fake sidecar and, when the environment names
 * one, against the real program. LoadRun does the whole sequence in its constructor and keeps the
 * outcome, the requested pauses and the fake's record of requests, so a test body only compares.
 * The pauses are noted and not waited, which keeps the retry cases quick.
 */
#include "integrations/transcription/wirrel_load.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "base/log_capture.h"
#include "integrations/transcription/wirrel_test_fake.h"
#include "utils/async/block_on.h"

namespace tavrin::integrations::transcription {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Starts the fake, loads "/models/m.bin" and notes the pauses asked for (without waiting them).
struct LoadRun {
  // Declared before the process, so it is destroyed after it and outlives the program started from
  // it.
  FakeWirrel fake;
  std::unique_ptr<WirrelProcess> process;
  std::vector<std::chrono::milliseconds> pauses;
  Result<> result;

  explicit LoadRun(json script, bool no_gpu = false, bool kill_first = false) : fake(std::move(script)) {
    utils::Runtime rt(2, 2);
    auto started = utils::block_on(rt, start_wirrel(fake.program(), std::nullopt, no_gpu));
    // Thrown because the fatal gtest assertions return from the function and cannot be used in a
    // constructor.
    if (!started) throw std::runtime_error(started.error().to_string());
    process = std::move(*started);
    if (kill_first) {
      kill_wirrel(*process);
      // The kill alone does not mean all error output has been read. Waiting for its end makes the
      // stderr part of the expected message complete.
      wait_for_wirrel_stderr_end(*process, 30s);
    }
    WirrelPause pause = [this](std::chrono::milliseconds d) -> boost::asio::awaitable<void> {
      pauses.push_back(d);
      co_return;
    };
    result = utils::block_on(rt, wirrel_load_model(*process, "/models/m.bin", pause));
  }
  std::string error() const { return result ? "" : result.error().to_string(); }
};

TEST(WirrelLoad, AnswersAndRetries) {
  struct Case {
    const char* name;
    json load;
    std::string error;  // empty: loaded
    std::size_t requests;
    std::vector<std::chrono::milliseconds> pauses;
  };
  // A dropped connection is the one row that is repeated: two requests and a single 1000 ms pause.
  // The 400 and 500 rows are answers, so they stop after one request.
  const Case cases[] = {
      {"loaded at once", json::array({{{"status", 200}}}), "", 1, {}},
      {"any 2xx", json::array({{{"status", 204}}}), "", 1, {}},
      {"dropped once, then loaded", json::array({{{"drop", true}}, {{"status", 200}}}), "", 2, {1000ms}},
      {"refused with a body",
       json::array({{{"status", 400}, {"body", "model file is corrupt"}}}),
       "Wirrel load_model failed: model file is corrupt",
       1,
       {}},
      {"refused without a body",
       json::array({{{"status", 500}, {"body", ""}}}),
       "Wirrel load_model failed: ",
       1,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to exist before LoadRun, whose constructor already does the loading and the logging.
    log::LogCapture logs;
    LoadRun run(json{{"load", c.load}});
    EXPECT_EQ(run.error(), c.error);
    EXPECT_EQ(run.fake.requests().size(), c.requests);
    EXPECT_EQ(run.pauses, c.pauses);
    EXPECT_EQ(logs.contains("Retrying load_model (attempt 2)"), c.requests == 2);
    EXPECT_EQ(logs.contains("Wirrel model loaded: /models/m.bin"), c.error.empty());
  }
}

TEST(WirrelLoad, UnreachableSidecarIsTriedThreeTimes) {
  LoadRun run(json{{"listen", false}});
  const std::string text = run.error();
  EXPECT_TRUE(text.starts_with("Failed to send load_model request to wirrel after 3 attempts: ")) << text;
  // Three attempts leave two gaps. A third entry would mean a pause after the last failure.
  EXPECT_EQ(run.pauses, (std::vector<std::chrono::milliseconds>{1000ms, 2000ms}));
}

TEST(WirrelLoad, DeadSidecarFailsAtOnce) {
  // The first attempt gets no answer and is below the limit, so the life check runs next and
  // returns before any pause is asked for.
  LoadRun run(json{{"stderr_before", {"fatal: out of memory"}}}, false, /*kill_first=*/true);
  EXPECT_EQ(run.error(), "Wirrel process died during model loading\n\nwirrel stderr: fatal: out of memory");
  EXPECT_TRUE(run.pauses.empty());
}

TEST(WirrelLoad, BodyCarriesNoGpuOnlyForCpuOnlyProcesses) {
  LoadRun gpu(json{});
  ASSERT_EQ(gpu.error(), "");
  // Compared as parsed JSON with a single key, so a no_gpu of false would fail too. The CPU-only
  // body below is compared as text, which also fixes the order of its keys.
  EXPECT_EQ(json::parse(gpu.fake.requests().at(0)["body"].get<std::string>()),
            json({{"path", "/models/m.bin"}}));
  LoadRun cpu(json{}, /*no_gpu=*/true);
  ASSERT_EQ(cpu.error(), "");
  auto request = cpu.fake.requests().at(0);
  EXPECT_EQ(request["body"], R"({"path":"/models/m.bin","no_gpu":true})");
  EXPECT_EQ(request["headers"]["content-type"], "application/json");
}

}  // namespace
}  // namespace tavrin::integrations::transcription

namespace tavrin::integrations::transcription {
namespace {

// Against the real sidecar, when QUOBEL_WIRREL names its program and QUOBEL_WIRREL_MODEL a model
// file (tests/wirrel/make_whisper_test_model.py writes a small one).
TEST(WirrelReal, StartsAndLoadsAModel) {
  const char* program = std::getenv("QUOBEL_WIRREL");
  const char* model = std::getenv("QUOBEL_WIRREL_MODEL");
  if (program == nullptr || model == nullptr)
    GTEST_SKIP() << "QUOBEL_WIRREL and QUOBEL_WIRREL_MODEL are not set";
  utils::Runtime rt(2, 2);
  auto started = utils::block_on(rt, start_wirrel(program, std::nullopt, /*no_gpu=*/true));
  ASSERT_TRUE(started.has_value()) << started.error().to_string();
  WirrelProcess& process = **started;
  EXPECT_TRUE(wirrel_process_is_alive(process));

  // The refused load must leave the process usable, since the same one loads the real model next.
  auto missing = utils::block_on(rt, wirrel_load_model(process, "/no/such/model.bin"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().to_string().starts_with("Wirrel load_model failed: "))
      << missing.error().to_string();

  auto loaded = utils::block_on(rt, wirrel_load_model(process, model));
  EXPECT_TRUE(loaded.has_value()) << loaded.error().to_string();
  // Noted before the kill, so that the number is still at hand for the last check.
  const int pid = process.child.pid();
  kill_wirrel(process);
  EXPECT_FALSE(wirrel_process_is_alive(process));
  // Signal 0 delivers nothing and just looks the process up. It would still find a killed child
  // that nobody had waited for, so this also shows that kill_wirrel reaps it.
  EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace tavrin::integrations::transcription
