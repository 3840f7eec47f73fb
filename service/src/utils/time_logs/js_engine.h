// One QuickJS runtime and one context with every standard built-in object, for running scripts
// of our own from memory and calling their global functions with text.
//
// An engine is used from one thread at a time and is not re-entrant; any thread may use it, one
// after another. Not copyable.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"

struct JSRuntime;
struct JSContext;

namespace tavrin::time_logs {

// Bounds on what scripts may take; a zero leaves the engine's own default in force.
struct JsLimits {
  std::size_t memory_bytes = 0;            // heap of the runtime
  std::size_t stack_bytes = 0;             // native stack the engine may use below its entry
  std::chrono::milliseconds call_time{0};  // wall time of one `call`
  // Heap growth between the engine's cycle collections; zero keeps the engine's own (small)
  // start, which collects over and over while a script builds up many objects.
  std::size_t collect_after_bytes = 0;
};

class JsEngine {
 public:
  // A runtime with the given limits. Fails with "Failed to create QuickJS runtime" or "Failed
  // to create QuickJS context".
  static Result<std::unique_ptr<JsEngine>> create(JsLimits limits = {});

  ~JsEngine();
  JsEngine(const JsEngine&) = delete;
  JsEngine& operator=(const JsEngine&) = delete;

  // Evaluates `source` (UTF-8) as a global script in strict mode; its global declarations stay
  // for later scripts and calls. A thrown exception fails with the engine's account of it: the
  // exception as text, then its stack when it has one.
  Result<> evaluate(std::string_view source, std::string_view file_name);

  // `source` compiled as evaluate() would run it, as bytecode for run_compiled(), so that many
  // engines load one script without each parsing it anew. Fails as evaluate() fails on a script
  // that does not compile.
  static Result<std::vector<std::uint8_t>> compile(std::string_view source, std::string_view file_name);
  // Runs bytecode made by compile() (in any engine of this build), as evaluate() runs the source.
  Result<> run_compiled(std::span<const std::uint8_t> bytecode);

  // Succeeds when the global `name` is a function; else fails saying what it is.
  Result<> find_function(std::string_view name);

  // Calls the global function `name` with text arguments and gives back the string it returns.
  // Fails when `name` is no function, when the call throws (the engine's account, as above) and
  // when it returns anything but a string. A call that runs past the limits fails as a thrown
  // exception would ("InternalError: interrupted" for the time limit, "InternalError: out of
  // memory", "InternalError: stack overflow"). The engine stays usable after a
  // failure.
  Result<std::string> call(std::string_view name, std::span<const std::string_view> args);

  // The same call, giving the value it returns as JSON.stringify and then a JSON reader would
  // give it, without the text between: ordinary objects and arrays of own data properties,
  // strings, numbers, booleans and null are read in place, running no script code. A value with
  // anything else in it (a getter, a toJSON method, a proxy, a boxed primitive, a function, a
  // symbol, a lone surrogate) goes whole through JSON.stringify, which alone runs its code.
  // Fails as call() does, and when the value has no JSON form (undefined, a cycle, a text
  // with a lone surrogate) or is nested deeper than the JSON reader reads (127 levels).
  Result<nlohmann::json> call_json(std::string_view name, std::span<const std::string_view> args);

 public:
  class Heap;  // the runtime's allocator

 private:
  JsEngine(std::unique_ptr<Heap> heap, JSRuntime* runtime, JSContext* context, JsLimits limits);
  static int interrupt(JSRuntime* runtime, void* opaque);
  // Calls `name` as call() does and hands `read` the context and the JSValue it returned (by
  // address; freed after `read` returns), giving what `read` gives.
  Result<> invoke(std::string_view name, std::span<const std::string_view> args,
                  const std::function<Result<>(JSContext*, const void* value)>& read);

  std::unique_ptr<Heap> heap_;  // outlives the runtime, which hands its blocks back on the way out
  JSRuntime* runtime_;
  JSContext* context_;
  JsLimits limits_;
  // End of the running call's time; time_point::max() while no limit runs.
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
};

}  // namespace tavrin::time_logs
