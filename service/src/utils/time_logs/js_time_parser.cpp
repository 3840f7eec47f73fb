#include "utils/time_logs/js_time_parser.h"

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "codec/json_read.h"
#include "codec/json_text_sink.h"
#include "platform/host.h"
#include "utils/time_logs/time_log_script.h"

namespace tavrin::time_logs {

namespace {
constexpr std::string_view kEntry = "__parseTimeLog";
// The same entry giving the result as a value, which is read without its JSON text.
constexpr std::string_view kValueEntry = "__parseTimeLogValue";
}  // namespace

JsLimits time_parser_limits() {
  JsLimits limits;
  // A log of 99,999 rows peaks at about a third of this and parses in seconds on a loaded
  // machine; the time limit leaves it ample room.
  limits.memory_bytes = std::size_t{1} << 30;
  limits.stack_bytes = std::size_t{1} << 20;
  limits.call_time = std::chrono::seconds(120);
  // A log's parse makes many small objects, nearly all of them freed as it goes (by reference
  // counts): the cycle collector need not look at them every few hundred kilobytes.
  limits.collect_after_bytes = std::size_t{32} << 20;
  return limits;
}

namespace {

// The built-in script compiled once for the whole process: every further parser loads its
// bytecode instead of parsing the text again.
const Result<std::vector<std::uint8_t>>& compiled_script() {
  static const Result<std::vector<std::uint8_t>> bytecode =
      JsEngine::compile(time_log_script(), "time_log_parser.js");
  return bytecode;
}

// Parsers of the built-in script kept between batches, one for each worker at most, so that a
// worker thread's engine serves log after log and batch after batch instead of loading the
// script for each. Each parse builds its own objects afresh: a kept engine carries nothing from
// one log to the next but the zones the script has unpacked.
class KeptParsers {
 public:
  static KeptParsers& instance() {
    static KeptParsers* kept = new KeptParsers;  // never destroyed: used until the process ends
    return *kept;
  }
  std::unique_ptr<JsTimeParser> take() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return nullptr;
    auto parser = std::move(free_.back());
    free_.pop_back();
    return parser;
  }
  void give_back(std::unique_ptr<JsTimeParser> parser) {
    std::lock_guard lock(mutex_);
    if (free_.size() < platform::usable_processors()) free_.push_back(std::move(parser));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<JsTimeParser>> free_;
};

}  // namespace

Result<std::unique_ptr<JsTimeParser>> js_time_parser_with_script(std::string_view script, JsLimits limits) {
  auto engine = JsEngine::create(limits);
  if (!engine) return fail(std::move(engine.error()));
  if (auto evaluated = (*engine)->evaluate(script, "time_log_parser.js"); !evaluated)
    return fail(std::move(evaluated.error()));
  return std::make_unique<JsTimeParser>(std::move(*engine));
}

Result<std::unique_ptr<JsTimeParser>> js_time_parser_new() {
  const auto& bytecode = compiled_script();
  if (!bytecode) return fail(bytecode.error());
  auto engine = JsEngine::create(time_parser_limits());
  if (!engine) return fail(std::move(engine.error()));
  if (auto ran = (*engine)->run_compiled(*bytecode); !ran) return fail(std::move(ran.error()));
  return std::make_unique<JsTimeParser>(std::move(*engine));
}

LazyJsTimeParser::~LazyJsTimeParser() {
  if (owned_) KeptParsers::instance().give_back(std::move(owned_));
}

Result<JsTimeParser*> LazyJsTimeParser::get() {
  if (parser_ != nullptr) return parser_;
  if (failure_) return fail(*failure_);
  if (auto kept = KeptParsers::instance().take()) {
    owned_ = std::move(kept);
    parser_ = owned_.get();
    return parser_;
  }
  auto made = js_time_parser_new();
  if (!made) {
    failure_ = made.error();
    return fail(std::move(made.error()));
  }
  owned_ = std::move(*made);
  parser_ = owned_.get();
  return parser_;
}

Result<TimeLogParseResult> js_time_parser_parse(JsTimeParser& parser, std::string_view content,
                                                std::string_view zone) {
  std::string options = "{\"timezone\":";
  codec::append_json_string(options, zone);
  options += '}';
  const std::array<std::string_view, 2> args{content, options};
  if (parser.engine().find_function(kValueEntry)) {
    auto value = parser.engine().call_json(kValueEntry, args);
    if (!value) return fail(std::move(value.error()).context("parseTimeLog call failed"));
    return with_context(codec::from_json_value<TimeLogParseResult>(*value),
                        "Failed to deserialize parse result");
  }
  if (auto found = parser.engine().find_function(kEntry); !found)
    return fail(std::move(found.error()).context("__parseTimeLog not found in global scope"));
  auto text = parser.engine().call(kEntry, args);
  if (!text) return fail(std::move(text.error()).context("parseTimeLog call failed"));
  return with_context(parse_result_from_json(*text), "Failed to deserialize parse result");
}

}  // namespace tavrin::time_logs
