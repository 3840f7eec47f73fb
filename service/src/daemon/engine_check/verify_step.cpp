/*
 * Turns a self-test step's result into its JSON reply and its log line, and holds the process-wide
 * flag for an engine that has answered. The log path starts in verify_log_outcome, which adds up
 * the two installers' byte counters; verify_log_line then picks level and text without writing
 * anything, so it can be tested alone. Log details and excerpts go through the same folding helper
 * and are cut by one rule.
 */
#include "daemon/engine_check/verify_step.h"

#include <fmt/format.h>

#include <atomic>

#include "codec/json_write.h"
#include "services/node_runtime/chrome_install.h"
#include "services/node_runtime/node_install.h"
#include "text/trim.h"
#include "text/truncate.h"
#include "text/words.h"

namespace tavrin::daemon::engine_check {
namespace {

constexpr std::string_view kLog = "tavrin::daemon::engine_check";
constexpr std::size_t kLogDetailLimit = 300;

std::atomic<bool> g_engine_verified{false};

// The words joined by single blanks, cut to `limit` characters with "…" when longer.
std::string collapsed(std::string_view text, std::size_t limit) {
  // The count below notices a longer text only if join_words returns more than `limit` characters
  // for it, so `limit` is no exact cut there.
  std::string joined = text::join_words(text, limit);
  if (text::char_count(joined) <= limit) return joined;
  // The mark comes on top of the limit: 301 characters at limit 300 become 300 plus "…".
  return std::string(text::first_chars(joined, limit)) + "…";
}

}  // namespace

std::string verify_step_json(const VerifyStepResult& result) {
  return codec::to_json_text(result);
}

VerifyLogLine verify_log_line(std::string_view step, const VerifyStepResult& result,
                              std::uint64_t install_bytes) {
  // Must come before the status is chosen: a running install may also be marked skipped and would
  // otherwise be logged as a warning.
  if (result.key == "verify_browser_installing") {
    return {log::Level::info,
            fmt::format("verify {}: install still running ({} MB so far), the screen asks again ({} ms)",
                        step, install_bytes / 1'000'000, result.latency_ms)};
  }
  const std::string_view status = result.ok ? "passed" : result.skipped ? "skipped" : "failed";
  const bool has_error = result.error && !text::trim(*result.error).empty();
  const std::string detail = collapsed(has_error ? *result.error : result.message, kLogDetailLimit);
  const std::string_view model = result.model ? std::string_view(*result.model) : "-";
  if (result.ok) {
    return {log::Level::info, fmt::format("verify {}: {} in {} ms (model {}): {}", step, status,
                                          result.latency_ms, model, detail)};
  }
  return {log::Level::warn, fmt::format("verify {}: {} after {} ms (model {}): {}", step, status,
                                        result.latency_ms, model, detail)};
}

void verify_log_outcome(std::string_view step, const VerifyStepResult& result) {
  const VerifyLogLine line =
      verify_log_line(step, result, services::chrome_download_bytes() + services::node_download_bytes());
  TV_LOG(line.level, kLog, "{}", line.text);
}

bool engine_verified() {
  // Pairs with the release store below: a thread that reads true also sees what the setting thread
  // wrote before it.
  return g_engine_verified.load(std::memory_order_acquire);
}
void set_engine_verified() {
  g_engine_verified.store(true, std::memory_order_release);
}

std::optional<std::string> one_line_excerpt(std::string_view text, std::size_t limit) {
  if (text.empty()) return std::nullopt;
  return collapsed(text, limit);
}

}  // namespace tavrin::daemon::engine_check
