// The record every self-test step replies with, the one log line each step writes, the flag
// that says this process saw the agent engine answer, and the one-line excerpts of an engine's
// output that the records carry.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/log.h"
#include "codec/describe.h"

namespace tavrin::daemon::engine_check {

struct VerifyStepResult {
  bool ok = false;
  bool skipped = false;
  std::optional<std::string> text;
  std::string message;
  std::optional<std::string> model;
  std::uint64_t latency_ms = 0;
  std::optional<std::string> error;
  std::optional<std::string> key;
  // Placeholder values of the keyed message; a map, so they are written in name order.
  std::optional<std::map<std::string, std::string>> args;
  std::optional<std::string> account_email;
  std::optional<std::string> account_plan;
  bool operator==(const VerifyStepResult&) const = default;
};

template <class V>
void describe(V& v, VerifyStepResult& r) {
  using codec::field;
  v.record("VerifyStepResult");
  v(field("ok", r.ok));
  v(field("skipped", r.skipped));
  v(field("text", r.text).or_default().skip_if_none());
  v(field("message", r.message));
  v(field("model", r.model).or_default().skip_if_none());
  v(field("latency_ms", r.latency_ms));
  v(field("error", r.error).or_default().skip_if_none());
  v(field("key", r.key).or_default().skip_if_none());
  v(field("args", r.args).or_default().skip_if_none());
  v(field("account_email", r.account_email).or_default().skip_if_none());
  v(field("account_plan", r.account_plan).or_default().skip_if_none());
}

// The record as compact JSON, keys in the order above, absent ones left out.
std::string verify_step_json(const VerifyStepResult& result);

// The step's log line: its level and text ("verify engine: passed in 12 ms (model -): …").
struct VerifyLogLine {
  log::Level level = log::Level::info;
  std::string text;
  bool operator==(const VerifyLogLine&) const = default;
};
// `install_bytes` is what the prerequisite installs (Chrome, Node.js) have downloaded so far; only
// the browser check's "still installing" outcome names it.
VerifyLogLine verify_log_line(std::string_view step, const VerifyStepResult& result,
                              std::uint64_t install_bytes = 0);
// Writes that line, with the installers' own byte counters; every check calls it once before its
// route replies.
void verify_log_outcome(std::string_view step, const VerifyStepResult& result);

// Set once the agent engine answered a check in this process; never cleared.
bool engine_verified();
void set_engine_verified();

// The text's white-space runs (line ends too) made single blanks, at most `limit` characters,
// else the first `limit` followed by "…"; none for an empty text.
std::optional<std::string> one_line_excerpt(std::string_view text, std::size_t limit);

}  // namespace tavrin::daemon::engine_check
