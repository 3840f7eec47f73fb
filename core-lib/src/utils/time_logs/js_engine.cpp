/*
 * Runs JavaScript in a QuickJS runtime and context owned by one JsEngine. Scripts enter as source
 * through evaluate or as the bytecode from compile through run_compiled, and leave their functions
 * on the global object. call and call_json then look a function up by name through invoke, which
 * passes string arguments, sets the time limit and lends the result to a reader. Script errors are
 * taken off the context and returned as an Error, so none stays pending for the next call.
 */
#include "utils/time_logs/js_engine.h"

#include <quickjs.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/utf8.h"

namespace tavrin::time_logs {

namespace {

// Owns one value of the context and frees it at scope end.
class Value {
 public:
  // Takes over one reference, which must not be freed elsewhere; get only lends it out.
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
    // The failed conversion left its own exception pending; it is fetched and freed so that later
    // calls do not meet it.
    JS_FreeValue(ctx, JS_GetException(ctx));
    return fallback;
  }
  std::string out(text, len);
  JS_FreeCString(ctx, text);
  return out;
}

// The pending exception as text and, for an error object, its stack.
Error take_exception(JSContext* ctx) {
  // JS_GetException also clears the pending exception, so the conversions below start clean and
  // may fail on their own.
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

// Whatever none of the tests catches is called an object, functions included.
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
  // A name that was never defined gives undefined here, not an exception, and ends in the "is
  // undefined, not a function" error.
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

// A limit of zero leaves the QuickJS default in place. The limits are set before the context
// exists, so they cover its creation too.
Result<std::unique_ptr<JsEngine>> JsEngine::create(JsLimits limits) {
  JSRuntime* runtime = JS_NewRuntime();
  if (runtime == nullptr) return fail("Failed to create QuickJS runtime");
  if (limits.memory_bytes != 0) JS_SetMemoryLimit(runtime, limits.memory_bytes);
  if (limits.stack_bytes != 0) JS_SetMaxStackSize(runtime, limits.stack_bytes);
  if (limits.collect_after_bytes != 0) JS_SetGCThreshold(runtime, limits.collect_after_bytes);
  JSContext* context = JS_NewContext(runtime);
  if (context == nullptr) {
    // No engine owns the runtime yet, so it is freed by hand.
    JS_FreeRuntime(runtime);
    return fail("Failed to create QuickJS context");
  }
  std::unique_ptr<JsEngine> engine(new JsEngine(runtime, context, limits));
  // The handler keeps a raw pointer to the engine. The engine lives on the heap, so its address
  // holds when the unique_ptr is moved.
  if (limits.call_time.count() > 0) JS_SetInterruptHandler(runtime, &JsEngine::interrupt, engine.get());
  return engine;
}

// The engine asks now and then while it runs script code; non-zero ends the script with an
// uncatchable "interrupted" error.
int JsEngine::interrupt(JSRuntime*, void* opaque) {
  const auto* engine = static_cast<const JsEngine*>(opaque);
  return std::chrono::steady_clock::now() >= engine->deadline_ ? 1 : 0;
}

// The context goes first, because the runtime must outlive it.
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
  // The script's own result is dropped; what counts is what it leaves on the global object, or the
  // exception it throws.
  Value result(context_, JS_Eval(context_, text.c_str(), text.size(), name.c_str(),
                                 JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT));
  if (result.is_exception()) return fail(take_exception(context_));
  return {};
}

// Works in a scratch engine with default limits, so no existing context is touched. Locals are
// destroyed in reverse order, which frees the function before the scratch engine that owns its
// memory.
Result<std::vector<std::uint8_t>> JsEngine::compile(std::string_view source, std::string_view file_name) {
  auto scratch = create();
  if (!scratch) return fail(std::move(scratch.error()));
  JSContext* ctx = (*scratch)->context_;
  JS_UpdateStackTop((*scratch)->runtime_);
  const std::string text(source);  // the parser reads one byte past the end, which must be a NUL
  const std::string name(file_name);
  // With COMPILE_ONLY the script is parsed and returned as a function, and none of it runs.
  Value function(ctx, JS_Eval(ctx, text.c_str(), text.size(), name.c_str(),
                              JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT | JS_EVAL_FLAG_COMPILE_ONLY));
  if (function.is_exception()) return fail(take_exception(ctx));
  std::size_t size = 0;
  std::uint8_t* bytes = JS_WriteObject(ctx, &size, function.get(), JS_WRITE_OBJ_BYTECODE);
  if (bytes == nullptr) return fail(take_exception(ctx));
  std::vector<std::uint8_t> out(bytes, bytes + size);
  // The buffer belongs to the context's allocator, so it is copied out and then released with
  // js_free.
  js_free(ctx, bytes);
  return out;
}

// QuickJS bytecode is tied to the library version that wrote it, so bytes from compile must be run
// by that same version.
Result<> JsEngine::run_compiled(std::span<const std::uint8_t> bytecode) {
  JS_UpdateStackTop(runtime_);
  JSValue function = JS_ReadObject(context_, bytecode.data(), bytecode.size(), JS_READ_OBJ_BYTECODE);
  if (JS_IsException(function)) return fail(take_exception(context_));
  // Running takes the function over, whatever the outcome.
  Value result(context_, JS_EvalFunction(context_, function));
  if (result.is_exception()) return fail(take_exception(context_));
  return {};
}

// Only checks that the name is a global function; the reference is given back at once and nothing
// is called.
Result<> JsEngine::find_function(std::string_view name) {
  JS_UpdateStackTop(runtime_);
  Value global(context_, JS_GetGlobalObject(context_));
  auto function = global_function(context_, global.get(), std::string(name));
  if (!function) return fail(std::move(function.error()));
  JS_FreeValue(context_, *function);
  return {};
}

// The common path of call and call_json. The pointer given to read is valid only during that call,
// and read must not free the value, which is released when invoke returns.
Result<> JsEngine::invoke(std::string_view name, std::span<const std::string_view> args,
                          const std::function<Result<>(JSContext*, const void* value)>& read) {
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
      // The strings made so far are held in a plain vector with no owner, so they are freed here
      // before leaving.
      for (JSValue v : argv) JS_FreeValue(context_, v);
      return fail(take_exception(context_));
    }
    argv.push_back(value);
  }
  // Set only once the arguments are built. The limit covers read as well, since reading a value
  // can run script code such as getters.
  if (limits_.call_time.count() > 0) deadline_ = std::chrono::steady_clock::now() + limits_.call_time;
  Value result(context_,
               JS_Call(context_, function.get(), global.get(), static_cast<int>(argv.size()), argv.data()));
  // JS_Call only borrows its arguments, so they are freed here whatever the outcome.
  for (JSValue v : argv) JS_FreeValue(context_, v);
  if (result.is_exception()) {
    // Lifted before the exception is read: turning it into text may run script code, which a
    // passed deadline would interrupt again.
    deadline_ = std::chrono::steady_clock::time_point::max();
    return fail(take_exception(context_));
  }
  const JSValue value = result.get();
  auto read_result = read(context_, &value);
  deadline_ = std::chrono::steady_clock::time_point::max();
  return read_result;
}

Result<std::string> JsEngine::call(std::string_view name, std::span<const std::string_view> args) {
  std::string text;
  auto called = invoke(name, args, [&](JSContext* ctx, const void* returned) -> Result<> {
    const JSValue value = *static_cast<const JSValue*>(returned);
    // No conversion is made: a function that returns the number 5 fails with "returned a number,
    // not a string".
    if (!JS_IsString(value))
      return fail(std::string(name) + " returned " + type_name(value) + ", not a string");
    text = to_text(ctx, value, "");
    return {};
  });
  if (!called) return fail(std::move(called.error()));
  return text;
}

namespace {

// Nesting deeper than this is taken as a cycle, which JSON.stringify refuses.
constexpr int kMaxJsonDepth = 1000;

// A number as a JSON reader gives back what JSON.stringify wrote of it: null for NaN and the
// infinities, an integer for a whole number written without an exponent (unsigned when not
// negative), else the double itself.
nlohmann::json json_number(double d) {
  if (!std::isfinite(d)) return nullptr;
  if (d == std::floor(d) && std::fabs(d) < 1e21) {
    // 3.0 becomes unsigned 3 and -2.0 signed -2. 1e20 is whole but beyond both integer ranges, so
    // it stays a double. The upper bound is strict because 2^64 itself does not fit.
    if (d >= 0 && d < 18446744073709551616.0) return static_cast<std::uint64_t>(d);
    if (d < 0 && d >= -9223372036854775808.0) return static_cast<std::int64_t>(d);
  }
  return d;
}

// `value` read into `out` as above (`to_json_atom` names "toJSON"); false when it holds anything but plain
// data, which is then left to JSON.stringify.
bool read_plain(JSContext* ctx, JSValueConst value, JSAtom to_json_atom, nlohmann::json& out, int depth) {
  // A cycle would recurse for ever. Returning false hands it to JSON.stringify, which throws on a
  // cycle but can still write data that is merely deep.
  if (depth > kMaxJsonDepth) return false;
  switch (JS_VALUE_GET_NORM_TAG(value)) {
    case JS_TAG_INT: {
      const std::int32_t n = JS_VALUE_GET_INT(value);
      // Non-negative integers are stored unsigned, as the JSON parser stores them, so both ways
      // through call_json give the same number type.
      out = n >= 0 ? nlohmann::json(static_cast<std::uint64_t>(n))
                   : nlohmann::json(static_cast<std::int64_t>(n));
      return true;
    }
    case JS_TAG_FLOAT64:
      out = json_number(JS_VALUE_GET_FLOAT64(value));
      return true;
    case JS_TAG_BOOL:
      out = JS_VALUE_GET_BOOL(value) != 0;
      return true;
    case JS_TAG_NULL:
      out = nullptr;
      return true;
    case JS_TAG_STRING: {
      std::size_t len = 0;
      const char* text = JS_ToCStringLen(ctx, &len, value);
      if (text == nullptr) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return false;
      }
      // A lone surrogate has no UTF-8 form: the language's own conversion decides what it becomes.
      const bool valid = utils::is_valid_utf8(std::string_view(text, len));
      if (valid) out = std::string(text, len);
      JS_FreeCString(ctx, text);
      return valid;
    }
    case JS_TAG_OBJECT:
      break;
    default:
      return false;
  }
  // JSON.stringify leaves a function out of an object and writes null for it in an array, so that
  // choice is left to it.
  if (JS_IsFunction(ctx, value)) return false;
  {
    // The lookup includes the prototype chain, so a Date, which inherits toJSON, is turned away
    // here.
    Value to_json(ctx, JS_GetProperty(ctx, value, to_json_atom));
    if (to_json.is_exception()) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      return false;
    }
    if (!JS_IsUndefined(to_json.get())) return false;
  }
  const int array = JS_IsArray(ctx, value);
  // A negative answer means the test itself threw, as it does for a revoked proxy.
  if (array < 0) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return false;
  }
  if (array) {
    Value length(ctx, JS_GetPropertyStr(ctx, value, "length"));
    std::int64_t n = 0;
    if (JS_ToInt64(ctx, &n, length.get()) != 0) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      return false;
    }
    // 0xFFFFFFFF is the longest length a JavaScript array can have; within it each index fits the
    // uint32_t cast below.
    if (n < 0 || n > 0xFFFFFFFFll) return false;
    out = nlohmann::json::array();
    auto& items = out.get_ref<nlohmann::json::array_t&>();
    items.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
      Value item(ctx, JS_GetPropertyUint32(ctx, value, static_cast<std::uint32_t>(i)));
      if (item.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        return false;
      }
      nlohmann::json element;
      if (JS_IsUndefined(item.get())) {
        element = nullptr;  // JSON.stringify writes a hole or undefined as null
      } else if (!read_plain(ctx, item.get(), to_json_atom, element, depth + 1)) {
        return false;
      }
      items.push_back(std::move(element));
    }
    return true;
  }
  JSPropertyEnum* names = nullptr;
  std::uint32_t count = 0;
  // Own enumerable string keys are the ones JSON.stringify writes; symbol keys and inherited
  // members stay out.
  if (JS_GetOwnPropertyNames(ctx, &names, &count, value, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) != 0) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return false;
  }
  bool ok = true;
  out = nlohmann::json::object();
  for (std::uint32_t i = 0; i < count; ++i) {
    // After a failure the loop still runs to the end, because each remaining atom has to be freed.
    if (ok) {
      Value member(ctx, JS_GetProperty(ctx, value, names[i].atom));
      if (member.is_exception()) {
        JS_FreeValue(ctx, JS_GetException(ctx));
        ok = false;
      } else if (!JS_IsUndefined(member.get())) {
        const char* key = JS_AtomToCString(ctx, names[i].atom);
        if (key == nullptr) {
          JS_FreeValue(ctx, JS_GetException(ctx));
          ok = false;
        } else {
          nlohmann::json element;
          ok = read_plain(ctx, member.get(), to_json_atom, element, depth + 1);
          if (ok) out[key] = std::move(element);
          JS_FreeCString(ctx, key);
        }
      }
    }
    JS_FreeAtom(ctx, names[i].atom);
  }
  js_free(ctx, names);
  return ok;
}

}  // namespace

// Copies plain data straight into JSON and falls back to JSON.stringify and a parse for the rest.
// Getters may run a second time in the fallback.
Result<nlohmann::json> JsEngine::call_json(std::string_view name, std::span<const std::string_view> args) {
  nlohmann::json out;
  auto called = invoke(name, args, [&](JSContext* ctx, const void* returned) -> Result<> {
    const JSValue value = *static_cast<const JSValue*>(returned);
    const JSAtom to_json = JS_NewAtom(ctx, "toJSON");
    const bool plain =
        to_json != JS_ATOM_NULL && !JS_IsUndefined(value) && read_plain(ctx, value, to_json, out, 0);
    if (to_json != JS_ATOM_NULL) JS_FreeAtom(ctx, to_json);
    if (plain) return {};
    // Anything else takes the language's own conversion, and the reader after it.
    Value text(ctx, JS_JSONStringify(ctx, value, JS_UNDEFINED, JS_UNDEFINED));
    if (text.is_exception()) return fail(take_exception(ctx));
    // JSON.stringify gives undefined, not text, for undefined itself, a function or a symbol.
    if (!JS_IsString(text.get())) return fail(std::string(name) + " returned a value with no JSON form");
    auto parsed = nlohmann::json::parse(to_text(ctx, text.get(), ""), nullptr, false);
    if (parsed.is_discarded())
      return fail(std::string(name) + " returned a value whose JSON text does not read back");
    // Replaces whatever read_plain had filled in before it gave up.
    out = std::move(parsed);
    return {};
  });
  if (!called) return fail(std::move(called.error()));
  return out;
}

}  // namespace tavrin::time_logs
