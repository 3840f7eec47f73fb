// The service's handle on the time-log parser script: one engine in which the script has been
// evaluated once, turning a log text and a zone name into a parse result.
//
// A parser lives as long as its caller's batch and is used from one thread at a time; calls do
// not affect one another. Problems inside a log never fail a parse: they come back as errors
// and a status inside the result. A failed parse leaves the parser usable.
//
// The engine runs under limits (heap, native stack, wall time per parse) wide enough for logs
// of about 100,000 rows, so that one pathological log cannot hold a thread or the memory for
// good; a parse that runs past them fails with "parseTimeLog call failed".
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "base/error.h"
#include "utils/time_logs/js_engine.h"
#include "utils/time_logs/parse_result.h"

namespace tavrin::time_logs {

// The limits every parser runs under.
JsLimits time_parser_limits();

class JsTimeParser {
 public:
  explicit JsTimeParser(std::unique_ptr<JsEngine> engine) : engine_(std::move(engine)) {}
  JsEngine& engine() { return *engine_; }

 private:
  std::unique_ptr<JsEngine> engine_;
};

// A parser made on first use, so that a batch whose logs are all unchanged never pays for the
// script's evaluation. A failed creation is kept and given again on every later use. A parser
// it made is kept for the next LazyJsTimeParser when it goes (one per usable core at most), so
// a worker's engine is loaded once and serves the logs of many batches. Not copyable.
class LazyJsTimeParser {
 public:
  LazyJsTimeParser() = default;
  ~LazyJsTimeParser();
  LazyJsTimeParser(const LazyJsTimeParser&) = delete;
  LazyJsTimeParser& operator=(const LazyJsTimeParser&) = delete;
  // Serves `existing`, which must outlive this.
  explicit LazyJsTimeParser(JsTimeParser& existing) : parser_(&existing) {}
  // The parser, or the error of js_time_parser_new.
  Result<JsTimeParser*> get();
  // The creation's error, once a creation failed.
  const std::optional<Error>& failure() const { return failure_; }

 private:
  std::unique_ptr<JsTimeParser> owned_;
  JsTimeParser* parser_ = nullptr;
  std::optional<Error> failure_;
};

// A parser running the built-in script (its bytecode, compiled once per process). Fails with "Failed to
// create QuickJS runtime", "Failed to create QuickJS context" or the engine's account of an exception the
// script threw.
Result<std::unique_ptr<JsTimeParser>> js_time_parser_new();
// The same with another script and limits, for tests of the host.
Result<std::unique_ptr<JsTimeParser>> js_time_parser_with_script(std::string_view script, JsLimits limits);

// Parses `content` with `zone` as the log's zone. Fails with "__parseTimeLog not found in global
// scope", "parseTimeLog call failed" or "Failed to deserialize parse result", each over the
// engine's or the reader's error.
Result<TimeLogParseResult> js_time_parser_parse(JsTimeParser& parser, std::string_view content,
                                                std::string_view zone);

}  // namespace tavrin::time_logs
