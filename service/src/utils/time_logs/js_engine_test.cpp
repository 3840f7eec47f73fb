#include "utils/time_logs/js_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <thread>

using ::testing::HasSubstr;

namespace tavrin::time_logs {
namespace {

std::unique_ptr<JsEngine> engine_with(std::string_view script) {
  auto engine = JsEngine::create();
  EXPECT_TRUE(engine.has_value());
  auto evaluated = (*engine)->evaluate(script, "test.js");
  EXPECT_TRUE(evaluated.has_value()) << evaluated.error().to_string();
  return std::move(*engine);
}

constexpr std::string_view kScript = R"js(
function join(a, b) { return a + "|" + b; }
function length(a) { return String(a.length); }
function fails(message) { throw new RangeError(message); }
function throwsText() { throw "plain"; }
function gives(kind) { return kind === "number" ? 42 : kind === "null" ? null : {}; }
function sloppy() { undeclared = 1; return "assigned"; }
var notCallable = 3;
)js";

TEST(JsEngine, CallsGlobalFunctionsWithTextBothWays) {
  auto engine = engine_with(kScript);
  std::array<std::string_view, 2> args{"a\xc3\xa4", "\xf0\x9f\x92\xa1 b"};
  auto joined = engine->call("join", args);
  ASSERT_TRUE(joined.has_value()) << joined.error().to_string();
  EXPECT_EQ(*joined, "a\xc3\xa4|\xf0\x9f\x92\xa1 b");
  // Text with a NUL inside and a missing argument both arrive as the language sees them.
  std::array<std::string_view, 1> nul{std::string_view("x\0y", 3)};
  EXPECT_EQ(engine->call("length", nul).value(), "3");
  EXPECT_EQ(engine->call("join", {}).value(), "undefined|undefined");
}

TEST(JsEngine, LaterScriptsSeeEarlierDeclarations) {
  auto engine = engine_with("var base = 'one'; class Shape { name() { return 'shape'; } }");
  ASSERT_TRUE(engine->evaluate("function both() { return base + new Shape().name(); }", "b.js").has_value());
  EXPECT_EQ(engine->call("both", {}).value(), "oneshape");
}

TEST(JsEngine, ScriptsRunInStrictMode) {
  auto engine = engine_with(kScript);
  auto result = engine->call("sloppy", {});
  ASSERT_FALSE(result.has_value());
  EXPECT_THAT(result.error().to_string(), HasSubstr("ReferenceError")) << result.error().to_string();
}

TEST(JsEngine, ExceptionsCarryMessageAndStack) {
  auto engine = engine_with(kScript);
  std::array<std::string_view, 1> args{"out of range"};
  auto result = engine->call("fails", args);
  ASSERT_FALSE(result.has_value());
  const std::string text = result.error().to_string();
  EXPECT_TRUE(text.starts_with("RangeError: out of range\n")) << text;
  EXPECT_THAT(text, HasSubstr("at fails (test.js")) << text;

  auto plain = engine->call("throwsText", {});
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().to_string(), "plain");

  // The engine is still usable after a failed call.
  std::array<std::string_view, 2> two{"x", "y"};
  EXPECT_EQ(engine->call("join", two).value(), "x|y");
}

TEST(JsEngine, EvaluationFailuresGiveTheEnginesAccount) {
  auto engine = JsEngine::create();
  ASSERT_TRUE(engine.has_value());
  auto syntax = (*engine)->evaluate("function (", "broken.js");
  ASSERT_FALSE(syntax.has_value());
  EXPECT_TRUE(syntax.error().to_string().starts_with("SyntaxError")) << syntax.error().to_string();
  EXPECT_THAT(syntax.error().to_string(), HasSubstr("broken.js"));

  auto thrown = (*engine)->evaluate("throw new Error('at load');", "load.js");
  ASSERT_FALSE(thrown.has_value());
  EXPECT_TRUE(thrown.error().to_string().starts_with("Error: at load\n")) << thrown.error().to_string();
}

TEST(JsEngine, FunctionsThatAreMissingOrNoFunctionsFail) {
  auto engine = engine_with(kScript);
  struct Case {
    const char* name;
    const char* message;
  };
  for (const Case& c : {Case{"missing", "missing is undefined, not a function"},
                        Case{"notCallable", "notCallable is a number, not a function"}}) {
    auto found = engine->find_function(c.name);
    ASSERT_FALSE(found.has_value()) << c.name;
    EXPECT_EQ(found.error().to_string(), c.message);
    auto called = engine->call(c.name, {});
    ASSERT_FALSE(called.has_value()) << c.name;
    EXPECT_EQ(called.error().to_string(), c.message);
  }
  EXPECT_TRUE(engine->find_function("join").has_value());
}

TEST(JsEngine, ResultsThatAreNoStringsFail) {
  auto engine = engine_with(kScript);
  for (auto [kind, message] : {std::pair{"number", "gives returned a number, not a string"},
                               std::pair{"null", "gives returned null, not a string"},
                               std::pair{"object", "gives returned an object, not a string"}}) {
    std::array<std::string_view, 1> args{kind};
    auto result = engine->call("gives", args);
    ASSERT_FALSE(result.has_value()) << kind;
    EXPECT_EQ(result.error().to_string(), message);
  }
}

// The engine guards its stack by the address of the stack it was last entered on; a thread
// with a stack elsewhere must not look like a stack overflow.
TEST(JsEngine, MayBeUsedFromAnotherThreadThanTheOneThatMadeIt) {
  auto engine = engine_with("function deep(n) { return n === 0 ? 'bottom' : deep(n - 1); }");
  std::string result;
  std::thread worker([&] {
    auto r = engine->evaluate("function run() { return deep(100); }", "run.js");
    if (!r) {
      result = r.error().to_string();
      return;
    }
    auto ran = engine->call("run", {});
    result = ran ? *ran : ran.error().to_string();
  });
  worker.join();
  EXPECT_EQ(result, "bottom");
}

// Released blocks are handed out again and grown or shrunk in place or moved: what a script
// built must read back whole through arrays, property tables and texts that pass every kept
// size and beyond it, round after round on the blocks the rounds before gave back.
TEST(JsEngine, ValuesKeepWhatTheyHoldAsTheirBlocksGrowShrinkAndComeBack) {
  auto engine = engine_with(R"js(
function churn() {
  for (var round = 0; round < 40; round++) {
    var items = [], table = {}, text = "";
    for (var i = 0; i < 80; i++) {
      items.push(i * round);
      table["p" + i] = i + round;
      text += String.fromCharCode(97 + (i + round) % 26);
    }
    items.length = 3 + round % 5;
    for (var j = 0; j < 60; j++) items.push(-j);
    for (i = 0; i < items.length; i++) {
      var want = i < 3 + round % 5 ? i * round : -(i - 3 - round % 5);
      if (items[i] !== want) return "round " + round + ": item " + i + " is " + items[i];
    }
    for (i = 0; i < 80; i++) {
      if (table["p" + i] !== i + round) return "round " + round + ": p" + i + " is " + table["p" + i];
      if (text.charCodeAt(i) !== 97 + (i + round) % 26) return "round " + round + ": letter " + i;
    }
  }
  return "whole";
}
)js");
  for (int call = 0; call < 3; ++call) EXPECT_EQ(engine->call("churn", {}).value_or("failed"), "whole");
}

// The engine keeps to its memory bound: a script that grows past it fails as out of memory, and
// what it held is given back, so the engine serves the next call.
TEST(JsEngine, AScriptPastTheMemoryBoundFailsAndTheEngineGoesOn) {
  JsLimits limits;
  limits.memory_bytes = std::size_t{32} << 20;
  auto engine = JsEngine::create(limits);
  ASSERT_TRUE(engine);
  ASSERT_TRUE((*engine)->evaluate(R"js(
function grow() { var parts = []; for (;;) parts.push("x".repeat(1000) + parts.length); }
function small() { var parts = []; for (var i = 0; i < 1000; i++) parts.push({i: i, s: "y" + i}); return String(parts.length); }
)js",
                                  "grow.js"));
  for (int round = 0; round < 3; ++round) {
    auto grown = (*engine)->call("grow", {});
    ASSERT_FALSE(grown);
    EXPECT_THAT(grown.error().to_string(), HasSubstr("out of memory")) << grown.error().to_string();
    EXPECT_EQ((*engine)->call("small", {}).value_or(""), "1000");
  }
}

}  // namespace
}  // namespace tavrin::time_logs
