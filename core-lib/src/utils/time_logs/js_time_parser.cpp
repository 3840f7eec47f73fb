/*
 * Runs the embedded time log script in a limited JavaScript engine and turns its JSON answer into
 * a parse result. The script is evaluated once, when a parser is made; each parse then looks up
 * the entry function by name and calls it. LazyJsTimeParser puts the making off until the first
 * get(), then hands out the same parser or the same failure.
 */
#include "utils/time_logs/js_time_parser.h"

#include <array>
#include <string>

#include "codec/json_text_sink.h"
#include "utils/time_logs/time_log_script.h"

namespace tavrin::time_logs {

namespace {
constexpr std::string_view kEntry = "__parseTimeLog";
}  // namespace

JsLimits time_parser_limits() {
  JsLimits limits;
  // A log of 99,999 rows peaks at about a third of this and parses in seconds on a loaded
  // machine; the time limit leaves it ample room.
  limits.memory_bytes = std::size_t{1} << 30;
  limits.stack_bytes = std::size_t{1} << 20;
  limits.call_time = std::chrono::seconds(120);
  return limits;
}

Result<std::unique_ptr<JsTimeParser>> js_time_parser_with_script(std::string_view script, JsLimits limits) {
  auto engine = JsEngine::create(limits);
  if (!engine) return fail(std::move(engine.error()));
  if (auto evaluated = (*engine)->evaluate(script, "time_log_parser.js"); !evaluated)
    return fail(std::move(evaluated.error()));
  return std::make_unique<JsTimeParser>(std::move(*engine));
}

Result<std::unique_ptr<JsTimeParser>> js_time_parser_new() {
  return js_time_parser_with_script(time_log_script(), time_parser_limits());
}

Result<JsTimeParser*> LazyJsTimeParser::get() {
  if (parser_ != nullptr) return parser_;
  // A failed creation is kept, so later calls return the same error without evaluating the script
  // again.
  if (failure_) return fail(*failure_);
  auto made = js_time_parser_new();
  if (!made) {
    failure_ = made.error();
    return fail(std::move(made.error()));
  }
  owned_ = std::move(*made);
  // Points into owned_, so the pointer handed out lasts only as long as owned_ holds this parser.
  parser_ = owned_.get();
  return parser_;
}

Result<TimeLogParseResult> js_time_parser_parse(JsTimeParser& parser, std::string_view content,
                                                std::string_view zone) {
  std::string options = "{\"timezone\":";
  // Written as a JSON string so that a quote or backslash in the zone cannot break the object;
  // Europe/Paris gives {"timezone":"Europe/Paris"}.
  codec::append_json_string(options, zone);
  options += '}';
  if (auto found = parser.engine().find_function(kEntry); !found)
    return fail(std::move(found.error()).context("__parseTimeLog not found in global scope"));
  const std::array<std::string_view, 2> args{content, options};
  auto text = parser.engine().call(kEntry, args);
  if (!text) return fail(std::move(text.error()).context("parseTimeLog call failed"));
  return with_context(parse_result_from_json(*text), "Failed to deserialize parse result");
}

}  // namespace tavrin::time_logs
