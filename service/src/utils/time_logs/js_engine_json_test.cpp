/*
 * Checks that call_json yields what a script value's JSON text would yield, by taking both routes
 * and comparing the results down to their number types. The first test builds a random value from
 * a seed twice in one engine, once for call_json and once for JSON.stringify followed by
 * codec::parse_json. A script counter, reset by each build, is read after each route, so the two
 * must also agree on how often script code ran. The second test holds chosen edge cases to
 * written-out JSON, or just to success or failure.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "utils/time_logs/js_engine.h"

namespace tavrin::time_logs {
namespace {

// Random script values, the same for the same seed: every kind of thing JSON.stringify meets,
// with a counter of the code it runs (getters, toJSON methods, valueOf of boxed numbers, proxy
// traps), whose value the getters hand out, so that code run twice or not at all shows.
constexpr std::string_view kValues = R"js(
var calls = 0;
function counted() { calls++; return calls; }
function random(seed) {
  var s = (seed * 2654435761) >>> 0 || 1;
  return function () { s ^= s << 13; s >>>= 0; s ^= s >>> 17; s ^= s << 5; s >>>= 0; return s / 4294967296; };
}
var numbers = [0, -0, 1, -1, 7, 2147483647, -2147483648, 2147483648, 4294967296, 9007199254740991,
  9007199254740992, 9007199254740994, -9007199254740994, 1152921504606846976, 9223372036854775807,
  -9223372036854775808, 18446744073709551615, 18446744073709551616, 36893488147419103232,
  999999999999999900000, 1e21, 1.5e22, -1e21, 0.1, 1 / 3, -2.5, 5e-324, 1.7976931348623157e308,
  1e-7, 123456789.125, NaN, Infinity, -Infinity];
var pieces = ["a", "key", "\u00e9", "\ud83d\ude00", "\ud83d", "\ude00", "\udbff", "\"", "\\", "\n",
  "\u0000", "\u001f", "\u2028", "toJSON", "0", "12", "4294967295", "-1", "1.5", "length", ""];
function make(seed) {
  var r = random(seed);
  function pick(list) { return list[Math.floor(r() * list.length)]; }
  function text() { var t = ""; for (var n = Math.floor(r() * 4); n > 0; n--) t += pick(pieces); return t; }
  function number() {
    var k = r();
    if (k < 0.5) return pick(numbers);
    if (k < 0.7) return Math.floor((r() - 0.5) * 2000);
    if (k < 0.9) return (r() - 0.5) * Math.pow(10, Math.floor(r() * 50) - 20);
    return Math.floor(r() * 9007199254740992) * Math.pow(2, Math.floor(r() * 30));
  }
  function put(o, k, v) {
    if (k === "__proto__") Object.defineProperty(o, k, {value: v, enumerable: true, writable: true, configurable: true});
    else o[k] = v;
  }
  function value(depth) {
    var k = r() * (depth > 3 ? 0.45 : 1);
    if (k < 0.12) return number();
    if (k < 0.22) return text();
    if (k < 0.26) return r() < 0.5;
    if (k < 0.29) return null;
    if (k < 0.31) return undefined;
    if (k < 0.35) {
      var which = r();
      if (which < 0.3) return new Number(number());
      if (which < 0.55) return new String(text());
      if (which < 0.75) return new Boolean(r() < 0.5);
      var boxed = new Number(number());
      boxed.valueOf = function () { return counted(); };
      return boxed;
    }
    if (k < 0.37) return r() < 0.5 ? Symbol("s") : function () { return 1; };
    if (k < 0.39) return new Date(Math.floor(r() * 4e12));
    if (k < 0.41) {
      var target = r() < 0.5 ? {p: number(), q: text()} : [number(), text()];
      return new Proxy(target, {get: function (t, key, receiver) { counted(); return Reflect.get(t, key, receiver); }});
    }
    if (k < 0.43) {
      var replaced = value(depth + 1);
      var o = {ignored: 1};
      o.toJSON = function () { counted(); return replaced; };
      return o;
    }
    if (k < 0.45) {
      var proto = r() < 0.5 ? {toJSON: function (key) { counted(); return "from proto " + key; }} : {inherited: 1};
      var child = Object.create(proto);
      child.own = number();
      return child;
    }
    if (k < 0.7) {
      var a = [];
      for (var n = Math.floor(r() * 6); n > 0; n--) a.push(value(depth + 1));
      var shape = r();
      if (shape < 0.15 && a.length > 0) delete a[Math.floor(r() * a.length)];
      else if (shape < 0.25) a.length += Math.floor(r() * 3);
      else if (shape < 0.3) a[a.length + Math.floor(r() * 20)] = value(depth + 1);
      else if (shape < 0.35 && a.length > 0)
        Object.defineProperty(a, Math.floor(r() * a.length), {get: counted, enumerable: true, configurable: true});
      else if (shape < 0.38 && a.length > 1) {
        delete a[1];
        var filled = Object.create(Array.prototype);
        filled[1] = "from the prototype";
        Object.setPrototypeOf(a, filled);
      } else if (shape < 0.4) a.extra = "not written";
      return a;
    }
    var o2 = r() < 0.1 ? Object.create(null) : r() < 0.1 ? new (class Kind { get g() { return counted(); } })() : {};
    for (var m = Math.floor(r() * 6); m > 0; m--) {
      var key = text(), kind = r();
      if (kind < 0.1)
        Object.defineProperty(o2, key, {get: counted, enumerable: r() < 0.8, configurable: true});
      else if (kind < 0.15)
        Object.defineProperty(o2, key, {value: value(depth + 1), enumerable: false, configurable: true});
      else if (kind < 0.2) o2[Symbol(key)] = value(depth + 1);
      else put(o2, key, value(depth + 1));
    }
    if (r() < 0.02) o2.self = o2;
    return o2;
  }
  if (r() < 0.003) {  // deeper than the in-place read goes
    var deep = [];
    for (var d = 0; d < 1100; d++) deep = [deep];
    return deep;
  }
  return value(0);
}
function valueOf(seed) { calls = 0; return make(Number(seed)); }
function textOf(seed) { calls = 0; return JSON.stringify(make(Number(seed))); }
function callsMade() { return String(calls); }
)js";

// The same JSON in the same form: types (unsigned, signed, floating point) and not just values.
bool same(const nlohmann::json& a, const nlohmann::json& b) {
  // nlohmann's == converts between number kinds and finds 1 and 1.0 equal, so the types are
  // compared first. Containers are walked here for the same reason: == on a whole array would
  // compare its elements in that loose way.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    // nlohmann::json keeps object keys sorted, so two iterators stepped together meet equal keys
    // at the same place, whatever order the script added them in. A difference in property order
    // alone therefore goes unnoticed. The size check above keeps jt from running past the end of
    // b.
    for (auto it = a.begin(), jt = b.begin(); it != a.end(); ++it, ++jt)
      if (it.key() != jt.key() || !same(it.value(), jt.value())) return false;
    return true;
  }
  return a == b;
}

// The value read in place is the one JSON.stringify and the reader give, for every value: a
// value they cannot give (a cycle, a lone surrogate, undefined, a BigInt) fails both ways, and
// the script's code runs as often as JSON.stringify runs it.
TEST(JsEngineJson, TheValueReadInPlaceIsTheOneItsJsonTextGives) {
  auto engine = JsEngine::create();
  ASSERT_TRUE(engine);
  ASSERT_TRUE((*engine)->evaluate(kValues, "values.js"));
  // Each seed that gets through the loop body counts as either read or refused; ran_code is
  // counted separately and can overlap both.
  int read = 0, refused = 0, ran_code = 0;
  for (int seed = 1; seed <= 20000; ++seed) {
    SCOPED_TRACE(seed);
    // args holds only a view, so the digits need a named string that lives through both calls.
    const std::string seed_text = std::to_string(seed);
    const std::array<std::string_view, 1> args{seed_text};
    // Getters and toJSON methods run while the value is converted, after valueOf has returned, so
    // the count has to be fetched by a call of its own. That call must come before textOf, which
    // sets the counter back to 0.
    const auto in_place = (*engine)->call_json("valueOf", args);
    const auto calls_in_place = (*engine)->call("callsMade", {});
    // The value is built anew from the seed rather than shared between the routes: getters hand
    // out the running count, so converting one object twice would give 1, 2 the first time and 3,
    // 4 the second.
    const auto text = (*engine)->call("textOf", args);
    const auto calls_by_text = (*engine)->call("callsMade", {});
    ASSERT_TRUE(calls_in_place && calls_by_text);
    EXPECT_EQ(*calls_in_place, *calls_by_text);
    ran_code += *calls_by_text != "0";
    // Two failures fold into one discarded value, which no successful parse gives: stringify
    // returning no string, as for undefined or a cycle, and text the reader refuses, as for the
    // escape of a lone surrogate.
    const auto parsed =
        text ? codec::parse_json(*text).value_or(nlohmann::json(nlohmann::json::value_t::discarded))
             : nlohmann::json(nlohmann::json::value_t::discarded);
    if (parsed.is_discarded()) {
      // A build that throws lands here too, for instance when strict mode refuses an assignment to
      // a key already defined with only a getter. The message dereferences in_place only when the
      // expectation fails, that is, when it holds a value.
      EXPECT_FALSE(in_place) << in_place->dump() << "\n" << (text ? *text : text.error().to_string());
      ++refused;
      continue;
    }
    // Stops the test on failure because the next line dereferences in_place. Text is present here,
    // since parsed was not discarded.
    ASSERT_TRUE(in_place) << in_place.error().to_string() << "\n" << *text;
    EXPECT_TRUE(same(*in_place, parsed)) << in_place->dump() << "\n" << parsed.dump();
    ++read;
  }
  // The values cover both outcomes and the code a conversion runs.
  EXPECT_GT(read, 10000);
  // With 20000 seeds, these bounds keep a change to the generator from letting one outcome all but
  // vanish while the comparisons still pass.
  EXPECT_GT(refused, 500);
  EXPECT_GT(ran_code, 500);
}

// Cases of the fuzzed kinds, named: what each must give.
TEST(JsEngineJson, ValuesOfEachKindReadAsTheirJsonText) {
  auto engine = JsEngine::create();
  ASSERT_TRUE(engine);
  ASSERT_TRUE((*engine)->evaluate(R"js(
var reads = 0;
function boxed() { return {n: new Number(5), s: new String("x"), b: new Boolean(false)}; }
function big() { return [Math.pow(2, 60), -Math.pow(2, 60), Math.pow(2, 64), 9007199254740993, 1e21]; }
function loneKey() { var o = {}; o["a\ud800"] = 1; return o; }
function getter() { var o = {k: "x"}; Object.defineProperty(o, "g", {get: function () { return ++reads; }, enumerable: true}); o.s = "\ud800"; return o; }
function holes() { var a = [1, , 3]; a.length = 5; return a; }
function readsMade() { return String(reads); }
function nested(n, leaf) { var v = leaf; for (var i = 0; i < n; i++) v = i % 2 ? [v] : {k: v}; return v; }
function deep127() { return nested(127, 1); }
function deep128() { return nested(128, 1); }
function deep127WithEmpty() { return nested(126, []); }
function deep128WithEmpty() { return nested(127, {}); }
function deep900() { return nested(900, "x"); }
)js",
                                  "kinds.js"));
  // json has three states: nullptr expects failure, an empty string expects success without
  // comparing the value, and other text is parsed and compared.
  struct Case {
    const char* function;
    const char* json;  // nullptr: fails
  };
  // In "big", 2^60 is 1152921504606846976, but JavaScript writes the shortest digits that identify
  // the double, padded with zeros, so the integer expected is 1152921504606847000. 2^64 is written
  // as 18446744073709552000, too large for 64 bits, and so becomes floating point. The literal
  // 9007199254740993 is already rounded to ...992 when the script is parsed. An empty container
  // counts as a level: nested(126, []) opens 127, nested(127, {}) opens 128.
  const Case cases[] = {
      {"boxed", R"({"b":false,"n":5,"s":"x"})"},
      {"big", "[1152921504606847000,-1152921504606847000,1.8446744073709552e+19,9007199254740992,1e+21]"},
      {"loneKey", nullptr},
      {"getter", nullptr},  // the lone surrogate makes the JSON text unreadable...
      {"holes", "[1,null,3,null,null]"},
      // As deep as the reader reads a JSON text and no deeper: 127 levels open.
      {"deep127", ""},
      {"deep127WithEmpty", ""},
      {"deep128", nullptr},
      {"deep128WithEmpty", nullptr},
      {"deep900", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.function);
    // Each case must be called just once, since the check after the loop relies on the getter's
    // count. That object has a plain property before its getter and the surrogate after it, so the
    // getter is met before the text that spoils the result.
    const auto value = (*engine)->call_json(c.function, {});
    if (c.json == nullptr) {
      EXPECT_FALSE(value) << value->dump();
    } else {
      ASSERT_TRUE(value) << value.error().to_string();
      if (*c.json) {
        // The expected text goes through nlohmann's own parser, which makes 5 unsigned, a negative
        // integer signed and 1e+21 floating point; same() then demands those kinds.
        EXPECT_TRUE(same(*value, nlohmann::json::parse(c.json))) << value->dump();
      }
    }
  }
  // ...and its getter ran once, by the language's conversion alone.
  EXPECT_EQ((*engine)->call("readsMade", {}).value_or(""), "1");
}

}  // namespace
}  // namespace tavrin::time_logs
