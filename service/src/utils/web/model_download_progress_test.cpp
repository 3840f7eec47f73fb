/*
 * Checks which progress calls are published and what the payloads look like as text. events_of
 * installs capture as the process-wide publisher, empties the shared list, runs the calls and
 * returns a copy of what arrived. Each use starts from an empty list, so the tests do not see each
 * other's events.
 */
#include "utils/web/model_download_progress.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <vector>

#include "codec/json_text_sink.h"
#include "utils/global_event.h"

namespace tavrin::utils {
namespace {

// Guards `published`, which capture appends to and events_of clears and copies.
std::mutex published_mu;
std::vector<std::pair<std::string, nlohmann::json>> published;

void capture(std::string_view name, nlohmann::json payload) {
  std::lock_guard lock(published_mu);
  published.emplace_back(std::string(name), std::move(payload));
}

// The events published by `run`, with the test publisher installed.
template <class F>
std::vector<std::pair<std::string, nlohmann::json>> events_of(F run) {
  set_global_event_publisher(&capture);
  {
    std::lock_guard lock(published_mu);
    published.clear();
  }
  // Runs with the mutex released: capture locks the same one, which is not recursive, so holding
  // it here would deadlock.
  run();
  std::lock_guard lock(published_mu);
  return published;
}

// `last` seeds last_emitted. For the final count, growth is 100 - 95 = 5, below the step of 10,
// yet it goes out because completed reached total.
TEST(ModelDownloadProgress, ThinningByStep) {
  struct Case {
    const char* name;
    std::uint64_t step, last, completed, total;
    bool published;
  };
  const Case cases[] = {
      {"no step publishes every call", 0, 100, 100, 0, true},
      {"unknown total is thinned", 10, 0, 9, 0, false},
      {"unknown total, a full step", 10, 0, 10, 0, true},
      {"final count goes out after a small step", 10, 95, 100, 100, true},
      {"a restart from zero stays quiet", 10, 50, 5, 1000, false},
      {"a restart reaching the old count plus a step", 10, 50, 60, 1000, true},
  };
  for (const Case& c : cases) {
    ModelDownloadProgress p{"large-v3", "whisper", c.step, c.last};
    auto events = events_of([&] { emit_model_download_progress(p, c.completed, c.total); });
    EXPECT_EQ(events.size(), c.published ? 1u : 0u) << c.name;
    // A held-back call must leave last_emitted alone, or slow growth would never add up to a step.
    EXPECT_EQ(p.last_emitted, c.published ? c.completed : c.last) << c.name;
  }
}

TEST(ModelDownloadProgress, PayloadsAndKeyOrder) {
  // With min_step 0 nothing is thinned. The first call gives 1 / 4 = 25.0; the second has no
  // total, hence 0.0, and no status key at all.
  ModelDownloadProgress p{"qwen2.5vl:7b", "vlm", 0, 0};
  auto events = events_of([&] {
    emit_model_download_progress(p, 1, 4, "pulling abc");
    emit_model_download_progress(p, 3, 0);
    emit_model_download_event(p);
  });
  ASSERT_EQ(events.size(), 3u);
  for (auto& [name, payload] : events) EXPECT_EQ(name, "model-download-progress");
  EXPECT_EQ(
      codec::dump_json(events[0].second),
      R"({"completed":1,"kind":"vlm","model":"qwen2.5vl:7b","percentage":25.0,"status":"pulling abc","total":4})");
  EXPECT_EQ(codec::dump_json(events[1].second),
            R"({"completed":3,"kind":"vlm","model":"qwen2.5vl:7b","percentage":0.0,"total":0})");
  EXPECT_EQ(codec::dump_json(events[2].second),
            R"({"kind":"vlm","model":"qwen2.5vl:7b","percentage":100.0,"status":"complete"})");
}

}  // namespace
}  // namespace tavrin::utils
