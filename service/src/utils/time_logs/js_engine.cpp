#include "utils/time_logs/js_engine.h"

#include <quickjs.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "text/utf8.h"
#include "utils/time_logs/quickjs_object_kind.h"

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

// The engine's heap: the process's allocator, each block led by its size, which the engine's
// accounting of its memory (its limit, when to collect cycles) reads on every allocation and
// release (the engine's own functions would ask the allocator for that size each time, which
// costs about as much as the allocation itself). A script makes and drops small blocks by the
// million, so released small blocks are kept on a list by size and handed out again: that
// spares the allocator most calls. What the lists keep is bounded, and freed with the engine.
class JsEngine::Heap {
 public:
  static constexpr std::size_t kHead = 16;  // keeps the blocks' alignment
  static constexpr std::size_t kStep = 16;
  static constexpr std::size_t kLargestKept = 512;
  static constexpr std::size_t kKeptBytes = std::size_t{4} << 20;

  Heap() = default;
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;
  ~Heap() {
    for (Free* block : free_) {
      while (block != nullptr) {
        Free* next = block->next;
        std::free(block);
        block = next;
      }
    }
  }

  // The block's size as asked for and the room it has, both without the head.
  struct Head {
    std::size_t size;
    std::size_t room;
  };
  static_assert(sizeof(Head) <= kHead);
  static Head& head_of(void* block) { return *static_cast<Head*>(block); }

  // A block of at least `size` bytes after its head, its head filled in; null when out of memory.
  void* take(std::size_t size) {
    if (size <= kLargestKept) {
      const std::size_t room = size == 0 ? kStep : (size + kStep - 1) / kStep * kStep;
      Free*& list = free_[room / kStep - 1];
      void* block = list;
      if (block != nullptr) {
        list = list->next;
        kept_ -= room;
      } else {
        block = std::malloc(room + kHead);
        if (block == nullptr) return nullptr;
      }
      head_of(block) = {size, room};
      return block;
    }
    void* block = std::malloc(size + kHead);
    if (block != nullptr) head_of(block) = {size, size};
    return block;
  }

  void give_back(void* block) {
    const std::size_t room = head_of(block).room;
    if (room > kLargestKept || kept_ + room > kKeptBytes) {
      std::free(block);
      return;
    }
    Free*& list = free_[room / kStep - 1];
    auto* free = static_cast<Free*>(block);
    free->next = list;
    list = free;
    kept_ += room;
  }

 private:
  // A kept block: its head's first word links the list; its room stays in place.
  struct Free {
    Free* next;
    std::size_t room;
  };

  std::array<Free*, kLargestKept / kStep> free_{};
  std::size_t kept_ = 0;
};

namespace {

using Heap = JsEngine::Heap;

void* heap_malloc(JSMallocState* s, std::size_t size) {
  if (s->malloc_size + size + Heap::kHead > s->malloc_limit) return nullptr;
  void* block = static_cast<Heap*>(s->opaque)->take(size);
  if (block == nullptr) return nullptr;
  s->malloc_count++;
  s->malloc_size += size + Heap::kHead;
  return static_cast<char*>(block) + Heap::kHead;
}

void heap_free(JSMallocState* s, void* ptr) {
  if (ptr == nullptr) return;
  void* block = static_cast<char*>(ptr) - Heap::kHead;
  s->malloc_count--;
  s->malloc_size -= Heap::head_of(block).size + Heap::kHead;
  static_cast<Heap*>(s->opaque)->give_back(block);
}

void* heap_realloc(JSMallocState* s, void* ptr, std::size_t size) {
  if (ptr == nullptr) return size == 0 ? nullptr : heap_malloc(s, size);
  if (size == 0) {
    heap_free(s, ptr);
    return nullptr;
  }
  void* block = static_cast<char*>(ptr) - Heap::kHead;
  Heap::Head& head = Heap::head_of(block);
  const std::size_t old_size = head.size;
  if (size > old_size && s->malloc_size + (size - old_size) > s->malloc_limit) return nullptr;
  if (size <= head.room && (head.room <= Heap::kLargestKept || size == head.room)) {
    // Still fits the room it has: a kept block grows or shrinks in place.
    head.size = size;
  } else if (head.room > Heap::kLargestKept && size > Heap::kLargestKept) {
    void* moved = std::realloc(block, size + Heap::kHead);
    if (moved == nullptr) return nullptr;
    Heap::head_of(moved) = {size, size};
    block = moved;
  } else {
    void* moved = static_cast<Heap*>(s->opaque)->take(size);
    if (moved == nullptr) return nullptr;
    std::memcpy(static_cast<char*>(moved) + Heap::kHead, ptr, std::min(old_size, size));
    static_cast<Heap*>(s->opaque)->give_back(block);
    block = moved;
  }
  s->malloc_size = s->malloc_size - old_size + size;
  return static_cast<char*>(block) + Heap::kHead;
}

std::size_t heap_usable_size(const void* ptr) {
  return ptr == nullptr ? 0 : Heap::head_of(static_cast<char*>(const_cast<void*>(ptr)) - Heap::kHead).size;
}

constexpr JSMallocFunctions kHeap{heap_malloc, heap_free, heap_realloc, heap_usable_size};

}  // namespace

Result<std::unique_ptr<JsEngine>> JsEngine::create(JsLimits limits) {
  auto heap = std::make_unique<Heap>();
  JSRuntime* runtime = JS_NewRuntime2(&kHeap, heap.get());
  if (runtime == nullptr) return fail("Failed to create QuickJS runtime");
  if (limits.memory_bytes != 0) JS_SetMemoryLimit(runtime, limits.memory_bytes);
  if (limits.stack_bytes != 0) JS_SetMaxStackSize(runtime, limits.stack_bytes);
  if (limits.collect_after_bytes != 0) JS_SetGCThreshold(runtime, limits.collect_after_bytes);
  JSContext* context = JS_NewContext(runtime);
  if (context == nullptr) {
    JS_FreeRuntime(runtime);
    return fail("Failed to create QuickJS context");
  }
  std::unique_ptr<JsEngine> engine(new JsEngine(std::move(heap), runtime, context, limits));
  if (limits.call_time.count() > 0) JS_SetInterruptHandler(runtime, &JsEngine::interrupt, engine.get());
  return engine;
}

// The engine asks now and then while it runs script code; non-zero ends the script with an
// uncatchable "interrupted" error.
int JsEngine::interrupt(JSRuntime*, void* opaque) {
  const auto* engine = static_cast<const JsEngine*>(opaque);
  return std::chrono::steady_clock::now() >= engine->deadline_ ? 1 : 0;
}

JsEngine::JsEngine(std::unique_ptr<Heap> heap, JSRuntime* runtime, JSContext* context, JsLimits limits)
    : heap_(std::move(heap)), runtime_(runtime), context_(context), limits_(limits) {}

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
      for (JSValue v : argv) JS_FreeValue(context_, v);
      return fail(take_exception(context_));
    }
    argv.push_back(value);
  }
  if (limits_.call_time.count() > 0) deadline_ = std::chrono::steady_clock::now() + limits_.call_time;
  Value result(context_,
               JS_Call(context_, function.get(), global.get(), static_cast<int>(argv.size()), argv.data()));
  for (JSValue v : argv) JS_FreeValue(context_, v);
  if (result.is_exception()) {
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
    if (!JS_IsString(value))
      return fail(std::string(name) + " returned " + type_name(value) + ", not a string");
    text = to_text(ctx, value, "");
    return {};
  });
  if (!called) return fail(std::move(called.error()));
  return text;
}

namespace {

// Levels of objects and arrays open at once that the JSON reader reads (it refuses the 128th): a
// value nested deeper goes to JSON.stringify, whose text the reader then refuses, as it would
// refuse it from any other writer. A cycle ends here too.
constexpr int kMaxJsonDepth = 127;
// An array longer than this is left to JSON.stringify, which may well run out of memory on it.
constexpr std::int64_t kMaxInPlaceLength = std::int64_t{1} << 24;

// Reads a value in place as JSON.stringify and then a JSON reader would give it, running no
// script code at all: it reads own data properties of ordinary objects and arrays and nothing
// else. Whatever would make JSON.stringify run code (a getter, a toJSON method, a proxy, a boxed
// value's valueOf) or write what the reader might refuse (a lone surrogate) makes the read stop
// before anything ran, so that the language's own conversion is the one that runs it, once.
class PlainReader {
 public:
  explicit PlainReader(JSContext* ctx) : ctx_(ctx), to_json_(JS_NewAtom(ctx, "toJSON")) {}
  ~PlainReader() {
    for (JSValue v : clean_) JS_FreeValue(ctx_, v);
    if (to_json_ != JS_ATOM_NULL) JS_FreeAtom(ctx_, to_json_);
  }
  PlainReader(const PlainReader&) = delete;
  PlainReader& operator=(const PlainReader&) = delete;

  // False when the value is left to JSON.stringify.
  bool read(JSValueConst value, nlohmann::json& out, int depth = 0) {
    if (to_json_ == JS_ATOM_NULL) return false;
    switch (JS_VALUE_GET_NORM_TAG(value)) {
      case JS_TAG_INT: {
        const std::int32_t n = JS_VALUE_GET_INT(value);
        out = n >= 0 ? nlohmann::json(static_cast<std::uint64_t>(n))
                     : nlohmann::json(static_cast<std::int64_t>(n));
        return true;
      }
      case JS_TAG_FLOAT64:
        return number(value, JS_VALUE_GET_FLOAT64(value), out);
      case JS_TAG_BOOL:
        out = JS_VALUE_GET_BOOL(value) != 0;
        return true;
      case JS_TAG_NULL:
        out = nullptr;
        return true;
      case JS_TAG_STRING:
        return text(value, out);
      case JS_TAG_OBJECT:
        break;
      default:
        return false;
    }
    const int kind = quobel_js_object_kind(value);
    if (kind == 0 || depth >= kMaxJsonDepth || !free_of_to_json(value)) return false;
    return kind == 2 ? array(value, out, depth) : object(value, out, depth);
  }

 private:
  // JSON.stringify writes a number as the language writes it, and the reader reads that text:
  // null for NaN and the infinities, a whole number below 2^53 exactly; past that the text has
  // only the digits that tell the double apart (2^60 is written 1152921504606847000), so the
  // text itself is read.
  bool number(JSValueConst value, double d, nlohmann::json& out) {
    if (!std::isfinite(d)) {
      out = nullptr;
      return true;
    }
    constexpr double kExact = 9007199254740992.0;  // 2^53
    if (d == std::floor(d) && std::fabs(d) < kExact) {
      out = d >= 0 ? nlohmann::json(static_cast<std::uint64_t>(d))
                   : nlohmann::json(static_cast<std::int64_t>(d));
      return true;
    }
    if (d != std::floor(d) || std::fabs(d) >= 1e21) {
      out = d;  // written with a fraction or an exponent: read back as this very double
      return true;
    }
    std::size_t len = 0;
    const char* written = JS_ToCStringLen(ctx_, &len, value);
    if (written == nullptr) {
      JS_FreeValue(ctx_, JS_GetException(ctx_));
      return false;
    }
    auto parsed = codec::parse_json(std::string_view(written, len));
    JS_FreeCString(ctx_, written);
    if (!parsed) return false;
    out = std::move(*parsed);
    return true;
  }

  // A lone surrogate has no UTF-8 form: the language's own conversion decides what it becomes.
  bool text(JSValueConst value, nlohmann::json& out) {
    std::size_t len = 0;
    const char* chars = JS_ToCStringLen(ctx_, &len, value);
    if (chars == nullptr) {
      JS_FreeValue(ctx_, JS_GetException(ctx_));
      return false;
    }
    const std::string_view view(chars, len);
    const bool valid = text::is_valid_utf8(view);
    if (valid) out = std::string(view);
    JS_FreeCString(ctx_, chars);
    return valid;
  }

  // Whether JSON.stringify would find no toJSON on the object or along its prototypes, each of
  // them an ordinary object or array (a proxy among them would run its traps).
  bool free_of_to_json(JSValueConst object) {
    if (!own_absent(object, to_json_)) return false;
    std::vector<JSValue> walked;  // found free so far; clean once the whole chain is
    JSValue proto = JS_GetPrototype(ctx_, object);
    bool free = true;
    while (free && JS_IsObject(proto) && !is_clean(proto)) {
      free = quobel_js_object_kind(proto) != 0 && own_absent(proto, to_json_);
      walked.push_back(proto);
      proto = JS_GetPrototype(ctx_, proto);
    }
    if (JS_IsException(proto)) {
      JS_FreeValue(ctx_, JS_GetException(ctx_));
      free = false;
    }
    JS_FreeValue(ctx_, proto);
    for (JSValue v : walked) {
      if (free) {
        clean_.push_back(v);
      } else {
        JS_FreeValue(ctx_, v);
      }
    }
    return free;
  }

  bool is_clean(JSValueConst proto) const {
    for (JSValueConst v : clean_)
      if (JS_VALUE_GET_PTR(v) == JS_VALUE_GET_PTR(proto)) return true;
    return false;
  }

  // Whether the ordinary object or array has no own property `atom`.
  bool own_absent(JSValueConst object, JSAtom atom) {
    const int has = JS_GetOwnProperty(ctx_, nullptr, object, atom);
    if (has < 0) JS_FreeValue(ctx_, JS_GetException(ctx_));
    return has == 0;
  }

  // The value of an own property when it is a plain data property: false for a getter.
  bool own_value(JSValueConst object, JSAtom atom, JSValue& value, bool& present) {
    JSPropertyDescriptor desc;
    const int has = JS_GetOwnProperty(ctx_, &desc, object, atom);
    if (has < 0) {
      JS_FreeValue(ctx_, JS_GetException(ctx_));
      return false;
    }
    present = has > 0;
    if (!present) return true;
    JS_FreeValue(ctx_, desc.getter);
    JS_FreeValue(ctx_, desc.setter);
    if ((desc.flags & JS_PROP_GETSET) != 0) {
      JS_FreeValue(ctx_, desc.value);
      return false;
    }
    value = desc.value;
    return true;
  }

  // A hole of an array reads through its prototypes: only one that none of them fills is null.
  bool hole_is_empty(JSValueConst array, JSAtom index) {
    JSValue proto = JS_GetPrototype(ctx_, array);
    bool empty = true;
    while (empty && JS_IsObject(proto)) {
      empty = quobel_js_object_kind(proto) != 0 && own_absent(proto, index);
      JSValue next = JS_GetPrototype(ctx_, proto);
      JS_FreeValue(ctx_, proto);
      proto = next;
    }
    if (JS_IsException(proto)) {
      JS_FreeValue(ctx_, JS_GetException(ctx_));
      empty = false;
    }
    JS_FreeValue(ctx_, proto);
    return empty;
  }

  // Where JSON.stringify writes null in an array or leaves a member out of an object: undefined.
  // A function or a symbol would be too, but may carry a toJSON of its own: those go whole.
  static bool left_out(JSValueConst value) { return JS_IsUndefined(value); }

  bool array(JSValueConst value, nlohmann::json& out, int depth) {
    JSValue length_value = JS_GetPropertyStr(ctx_, value, "length");  // an array's own data property
    std::int64_t n = 0;
    const int failed = JS_ToInt64(ctx_, &n, length_value);
    JS_FreeValue(ctx_, length_value);
    if (failed != 0) {
      JS_FreeValue(ctx_, JS_GetException(ctx_));
      return false;
    }
    if (n < 0 || n > kMaxInPlaceLength) return false;
    out = nlohmann::json::array();
    auto& items = out.get_ref<nlohmann::json::array_t&>();
    items.reserve(static_cast<std::size_t>(n));
    for (std::int64_t i = 0; i < n; ++i) {
      const JSAtom index = JS_NewAtomUInt32(ctx_, static_cast<std::uint32_t>(i));
      if (index == JS_ATOM_NULL) {
        JS_FreeValue(ctx_, JS_GetException(ctx_));
        return false;
      }
      JSValue item = JS_UNDEFINED;
      bool present = false;
      bool ok = own_value(value, index, item, present);
      if (ok && !present) ok = hole_is_empty(value, index);
      JS_FreeAtom(ctx_, index);
      nlohmann::json element;
      if (ok && !left_out(item)) ok = read(item, element, depth + 1);
      JS_FreeValue(ctx_, item);
      if (!ok) return false;
      items.push_back(std::move(element));  // a hole or undefined is written as null
    }
    return true;
  }

  bool object(JSValueConst value, nlohmann::json& out, int depth) {
    JSPropertyEnum* names = nullptr;
    std::uint32_t count = 0;
    if (JS_GetOwnPropertyNames(ctx_, &names, &count, value, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) != 0) {
      JS_FreeValue(ctx_, JS_GetException(ctx_));
      return false;
    }
    bool ok = true;
    out = nlohmann::json::object();
    for (std::uint32_t i = 0; i < count; ++i) {
      if (ok) ok = member(value, names[i].atom, out, depth);
      JS_FreeAtom(ctx_, names[i].atom);
    }
    js_free(ctx_, names);
    return ok;
  }

  bool member(JSValueConst object, JSAtom atom, nlohmann::json& out, int depth) {
    JSValue member = JS_UNDEFINED;
    bool present = false;
    if (!own_value(object, atom, member, present)) return false;
    bool ok = true;
    if (present && !left_out(member)) {
      // The key as text of its own length (it may hold a NUL), read as a string is: a key
      // holding a lone surrogate has no UTF-8 form either.
      JSValue key_value = JS_AtomToString(ctx_, atom);
      nlohmann::json key;
      ok = !JS_IsException(key_value) && text(key_value, key);
      if (JS_IsException(key_value)) JS_FreeValue(ctx_, JS_GetException(ctx_));
      JS_FreeValue(ctx_, key_value);
      nlohmann::json element;
      if (ok) ok = read(member, element, depth + 1);
      if (ok) out[key.get_ref<const std::string&>()] = std::move(element);
    }
    JS_FreeValue(ctx_, member);
    return ok;
  }

  JSContext* ctx_;
  JSAtom to_json_;
  std::vector<JSValue> clean_;  // prototypes already found free of toJSON
};

}  // namespace

Result<nlohmann::json> JsEngine::call_json(std::string_view name, std::span<const std::string_view> args) {
  nlohmann::json out;
  auto called = invoke(name, args, [&](JSContext* ctx, const void* returned) -> Result<> {
    const JSValue value = *static_cast<const JSValue*>(returned);
    if (!JS_IsUndefined(value) && PlainReader(ctx).read(value, out)) return {};
    // Anything else takes the language's own conversion, and the reader after it.
    out = nullptr;
    Value text(ctx, JS_JSONStringify(ctx, value, JS_UNDEFINED, JS_UNDEFINED));
    if (text.is_exception()) return fail(take_exception(ctx));
    if (!JS_IsString(text.get())) return fail(std::string(name) + " returned a value with no JSON form");
    auto parsed = codec::parse_json(to_text(ctx, text.get(), ""));
    if (!parsed) return fail(std::string(name) + " returned a value whose JSON text does not read back");
    out = std::move(*parsed);
    return {};
  });
  if (!called) return fail(std::move(called.error()));
  return out;
}

}  // namespace tavrin::time_logs
