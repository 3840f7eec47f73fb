/*
 * Calls start_ollama_sidecar_for_workers once per table row and compares the console text, then
 * checks that the sidecar really runs. The rows share one state, one setup and one runtime; the
 * setup's callbacks capture by reference, so each row chooses whether a program is found by
 * assigning one variable. Only the last row starts a server, which is why the slot is examined
 * after the loop.
 */
#include "daemon/sidecars/ollama_startup.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "daemon/state.h"
#include "integrations/ollama/ollama_test_fake.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"

namespace tavrin::daemon {
namespace {

namespace fs = std::filesystem;
namespace ollama = integrations::ollama;

TEST(OllamaStartup, StartsWhenCaptionsNeedItAndSaysWhy) {
  testing::TempDir dir;
  fs::create_directories(dir / "bin");
  fs::copy_file(QUOBEL_FAKE_OLLAMA, dir / "bin" / "ollama");
  std::optional<fs::path> program = dir / "bin" / "ollama";
  // The temporary probe is destroyed at the end of this statement, which frees the port for the
  // sidecar.
  const std::uint16_t port = ollama::FakeOllamaServer().port();  // free once the probe is gone
  OllamaOnDemandSetup setup{
      [&] { return program; },
      [&] {
        return ollama::OllamaSidecarOptions{dir / "log", dir / "ollama.port", {{port}, 0}};
      }};
  utils::Runtime rt(2);
  auto state = daemon_state_new();

  struct Case {
    const char* name;
    bool captions;
    models::ClaudeBackend engine;
    bool found;
    const char* line;
  };
  // The order matters: the first two rows must leave the shared slot empty, so that the handle
  // found later can only come from the third.
  const Case cases[] = {
      {"no program", true, models::ClaudeBackend::anthropic, false,
       "  [sidecar] ollama — bundled binary not found; VLM work will skip until a system ollama is running "
       "on :21434\n"},
      {"nothing needs it", false, models::ClaudeBackend::anthropic, true,
       "  [sidecar] ollama — not started: photo captioning is off and the AI engine (Anthropic) does not run "
       "through "
       "Ollama; it starts on demand if that changes\n"},
      {"captions need it", true, models::ClaudeBackend::anthropic, true,
       "  [sidecar] ollama — started from "},
  };
  for (const Case& c : cases) {
    models::AppConfig config;
    models::AppFeatures features;
    features.caption_photos = c.captions;
    // With the agent off the engine cannot ask for Ollama, so caption_photos alone decides.
    features.claude_code = false;
    config.features = features;
    config.claude_backend = c.engine;
    program = c.found ? std::optional<fs::path>(dir / "bin" / "ollama") : std::nullopt;
    std::string said;
    // The coroutine uses the lambda's captures, so the lambda has to live until it ends; the get()
    // below makes sure of that within the same round.
    auto run = [&]() -> boost::asio::awaitable<void> {  // on a runtime worker, as at start-up
      start_ollama_sidecar_for_workers(config, state, setup, [&](std::string_view text) { said += text; });
      co_return;
    };
    boost::asio::co_spawn(rt.io(), run(), boost::asio::use_future).get();
    // Only the beginning is compared, because the "started from" line goes on with a path in the
    // temporary folder.
    EXPECT_TRUE(said.starts_with(c.line)) << c.name << ": " << said;
  }
  std::optional<std::shared_ptr<ollama::OllamaSidecar>> held;
  // A single read could come before the detached task has stored the handle, so the slot is read
  // until it holds one.
  while (!held || !*held)  // the slot is filled by a task of its own
    held = boost::asio::co_spawn(rt.io(), state->ollama_sidecar.get(), boost::asio::use_future).get();
  // The handle must name a child process, and a server must answer on the one candidate port it
  // was given.
  EXPECT_TRUE((*held)->child_pid().has_value());
  EXPECT_EQ(ollama::ollama_server_version(port), "0.0.0");
}

}  // namespace
}  // namespace tavrin::daemon
