/*
 * Checks both error-message tests against tables of sample messages, with hits next to near
 * misses. A failed row prints its message and the loop goes on, so one run shows every wrong row.
 */
#include "workers/vlm_engine_errors.h"

#include <gtest/gtest.h>

namespace tavrin::workers {
namespace {

TEST(VlmEngineErrors, EngineUnavailableIgnoresAsciiCase) {
  struct Case {
    const char* message;
    bool unavailable;
  };
  // The phrase has to appear unbroken: the extra word in "ollama is not available" makes it a
  // miss. Text before and after the phrase does not matter, and an empty message matches nothing.
  for (const auto& c : std::vector<Case>{{"VLM: ollama not available on :21434", true},
                                         {"OLLAMA NOT AVAILABLE", true},
                                         {"caption failed: Swiftlm Not Available (port 5413)", true},
                                         {"ollama is not available", false},
                                         {"", false}})
    EXPECT_EQ(is_engine_unavailable_error(c.message), c.unavailable) << c.message;
}

TEST(VlmEngineErrors, RunnerFailureRespectsCase) {
  struct Case {
    const char* message;
    bool runner;
  };
  // Case decides here: "connection refused" counts and "Connection refused" does not. The 404 row
  // shows that the status code is part of the phrase.
  for (const auto& c : std::vector<Case>{{"llama runner process has terminated", true},
                                         {"error: llama runner process has terminated: exit status 2", true},
                                         {"Ollama API error (HTTP 500): out of memory", true},
                                         {"ollama api error (http 500)", false},
                                         {"Ollama API error (HTTP 503)", true},
                                         {"Ollama API error (HTTP 404): model not found", false},
                                         {"tcp connect: connection refused", true},
                                         {"Connection refused", false},
                                         {"dispatch_call timed out after 600s", true},
                                         {"", false}})
    EXPECT_EQ(is_vlm_runner_failure(c.message), c.runner) << c.message;
}

}  // namespace
}  // namespace tavrin::workers
