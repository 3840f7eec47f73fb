#include "utils/time_logs/js_engine.h"

#include <quickjs.h>

#include <vector>

namespace tavrin::time_logs {

namespace {

// Owns one value of the context and frees it at scope end.
class Value {
 public:
  Value(JSContext* ctx, JSValue value) : ctx_(ctx), value_(value) {}
  ~Value() { JS_FreeValue(ctx_, value_); }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  JSValue get() const { return value_; }
  bool is_exception() const { return JS_IsException(value_); }

 private:
  JSContext* ctx_;
  JSValue value_;
};

// The value as UTF-8 text, by the language's own conversion; `fallback` when that throws.
std::string to_text(JSContext* ctx, JSValueConst value, std::string fallback) {
  size_t len = 0;
  const char* text = JS_ToCStringLen(ctx, &len, value);
  if (text == nullptr) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return fallback;
  }
  std::string out(text, len);
  JS_FreeCString(ctx, text);
  return out;
}

// The pending exception as text and, for an error object, its stack.
Error take_exception(JSContext* ctx) {
  Value exception(ctx, JS_GetException(ctx));
  std::string account = to_text(ctx, exception.get(), "(exception without a text form)");
  if (JS_IsObject(exception.get())) {
    Value stack(ctx, JS_GetPropertyStr(ctx, exception.get(), "stack"));
    if (stack.is_exception()) {
      JS_FreeValue(ctx, JS_GetException(ctx));
    } else if (JS_IsString(stack.get())) {
      std::string text = to_text(ctx, stack.get(), "");
      if (!text.empty()) account += "\n" + text;
    }
  }
  return Error(std::move(account));
}

const char* type_name(JSValueConst value) {
  if (JS_IsUndefined(value)) return "undefined";
  if (JS_IsNull(value)) return "null";
  if (JS_IsBool(value)) return "a boolean";
  if (JS_IsNumber(value)) return "a number";
  if (JS_IsString(value)) return "a string";
  if (JS_IsSymbol(value)) return "a symbol";
  return "an object";
}

// The global `name` when it is a function, for the caller to free.
Result<JSValue> global_function(JSContext* ctx, JSValueConst global, const std::string& name) {
  JSValue function = JS_GetPropertyStr(ctx, global, name.c_str());
  if (JS_IsException(function)) return fail(take_exception(ctx));
  if (!JS_IsFunction(ctx, function)) {
    std::string kind = type_name(function);
    JS_FreeValue(ctx, function);
    return fail(name + " is " + kind + ", not a function");
  }
  return function;
}

}  // namespace

Result<std::unique_ptr<JsEngine>> JsEngine::create(JsLimits limits) {
  JSRuntime* runtime = JS_NewRuntime();
  if (runtime == nullptr) return fail("Failed to create QuickJS runtime");
  if (limits.memory_bytes != 0) JS_SetMemoryLimit(runtime, limits.memory_bytes);
  if (limits.stack_bytes != 0) JS_SetMaxStackSize(runtime, limits.stack_bytes);
  if (limits.collect_after_bytes != 0) JS_SetGCThreshold(runtime, limits.collect_after_bytes);
  JSContext* context = JS_NewContext(runtime);
  if (context == nullptr) {
    JS_FreeRuntime(runtime);
    return fail("Failed to create QuickJS context");
  }
  std::unique_ptr<JsEngine> engine(new JsEngine(runtime, context, limits));
  if (limits.call_time.count() > 0) JS_SetInterruptHandler(runtime, &JsEngine::interrupt, engine.get());
  return engine;
}

// The engine asks now and then while it runs script code; non-zero ends the script with an
// uncatchable "interrupted" error.
int JsEngine::interrupt(JSRuntime*, void* opaque) {
  const auto* engine = static_cast<const JsEngine*>(opaque);
  return std::chrono::steady_clock::now() >= engine->deadline_ ? 1 : 0;
}

JsEngine::~JsEngine() {
  JS_FreeContext(context_);
  JS_FreeRuntime(runtime_);
}

Result<> JsEngine::evaluate(std::string_view source, std::string_view file_name) {
  // The engine measures its stack from the thread that entered it last.
  JS_UpdateStackTop(runtime_);
  // The parser reads one byte past the end, which must be a NUL.
  const std::string text(source);
  const std::string name(file_name);
  Value result(context_, JS_Eval(context_, text.c_str(), text.size(), name.c_str(),
                                 JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT));
  if (result.is_exception()) return fail(take_exception(context_));
  return {};
}

Result<std::vector<std::uint8_t>> JsEngine::compile(std::string_view source, std::string_view file_name) {
  auto scratch = create();
  if (!scratch) return fail(std::move(scratch.error()));
  JSContext* ctx = (*scratch)->context_;
  JS_UpdateStackTop((*scratch)->runtime_);
  const std::string text(source);  // the parser reads one byte past the end, which must be a NUL
  const std::string name(file_name);
  Value function(ctx, JS_Eval(ctx, text.c_str(), text.size(), name.c_str(),
                              JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT | JS_EVAL_FLAG_COMPILE_ONLY));
  if (function.is_exception()) return fail(take_exception(ctx));
  std::size_t size = 0;
  std::uint8_t* bytes = JS_WriteObject(ctx, &size, function.get(), JS_WRITE_OBJ_BYTECODE);
  if (bytes == nullptr) return fail(take_exception(ctx));
  std::vector<std::uint8_t> out(bytes, bytes + size);
  js_free(ctx, bytes);
  return out;
}

Result<> JsEngine::run_compiled(std::span<const std::uint8_t> bytecode) {
  JS_UpdateStackTop(runtime_);
  JSValue function = JS_ReadObject(context_, bytecode.data(), bytecode.size(), JS_READ_OBJ_BYTECODE);
  if (JS_IsException(function)) return fail(take_exception(context_));
  // Running takes the function over, whatever the outcome.
  Value result(context_, JS_EvalFunction(context_, function));
  if (result.is_exception()) return fail(take_exception(context_));
  return {};
}

Result<> JsEngine::find_function(std::string_view name) {
  JS_UpdateStackTop(runtime_);
  Value global(context_, JS_GetGlobalObject(context_));
  auto function = global_function(context_, global.get(), std::string(name));
  if (!function) return fail(std::move(function.error()));
  JS_FreeValue(context_, *function);
  return {};
}

Result<std::string> JsEngine::call(std::string_view name, std::span<const std::string_view> args) {
  JS_UpdateStackTop(runtime_);
  Value global(context_, JS_GetGlobalObject(context_));
  const std::string key(name);
  auto found = global_function(context_, global.get(), key);
  if (!found) return fail(std::move(found.error()));
  Value function(context_, *found);
  std::vector<JSValue> argv;
  argv.reserve(args.size());
  for (std::string_view arg : args) {
    JSValue value = JS_NewStringLen(context_, arg.data(), arg.size());
    if (JS_IsException(value)) {
      for (JSValue v : argv) JS_FreeValue(context_, v);
      return fail(take_exception(context_));
    }
    argv.push_back(value);
  }
  if (limits_.call_time.count() > 0) deadline_ = std::chrono::steady_clock::now() + limits_.call_time;
  Value result(context_,
               JS_Call(context_, function.get(), global.get(), static_cast<int>(argv.size()), argv.data()));
  deadline_ = std::chrono::steady_clock::time_point::max();
  for (JSValue v : argv) JS_FreeValue(context_, v);
  if (result.is_exception()) return fail(take_exception(context_));
  if (!JS_IsString(result.get())) {
    return fail(key + " returned " + std::string(type_name(result.get())) + ", not a string");
  }
  return to_text(context_, result.get(), "");
}

}  // namespace tavrin::time_logs
