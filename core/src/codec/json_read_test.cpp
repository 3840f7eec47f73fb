/*
 * Runs small JSON inputs through the readers and checks the exact error texts, positions and
 * values that come back. The main table sends each input down two paths, straight from text and
 * through a parsed nlohmann value, because the two can differ over duplicate keys, key order and
 * positions. Later tests look at the parser alone, at the fields of a failure and at the records a
 * successful read fills in. The Action codec defined first lets the table cover an untagged choice
 * between a bare string and a record. Columns count bytes, so adding a space to an input can
 * change its expected text.
 */
#include "codec/json_read.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "codec/json_test_records.h"
#include "codec/json_write.h"

namespace {

// The record form of an Action, read by the ordinary record reader. The answer may be null, but
// the array form must still hold a place for it: ["Later", null] reads and ["Later"] is refused.
struct Full {
  std::string label;
  std::optional<std::string> answer;
};
// The order of the field calls is the order of the array form, so ["Later", null] puts Later in
// label and null in answer. Swapping the calls would break array input while object input still
// read.
template <class V>
void describe(V& v, Full& r) {
  v.record("Full");
  v(tavrin::codec::field("label", r.label));
  v(tavrin::codec::field("answer", r.answer));
}

}  // namespace

// Tries the bare string first, so "Yes" becomes the label with no answer. Anything else has to
// read as Full, which takes both an object and a two-element array.
tavrin::Result<jt::Action> tavrin::codec::JsonCodec<jt::Action>::from_json(const nlohmann::json& value) {
  if (value.is_string()) return jt::Action{value.get<std::string>(), std::nullopt};
  auto full = from_json_value<Full>(value);
  // The reason Full gave is dropped, so 5 and ["Later"] end in the same text. A read from text
  // adds a position after the element: for [5] that is column 3, the closing bracket.
  if (!full) return fail("data did not match any variant of untagged enum Either");
  return jt::Action{full->label, full->answer};
}

// Writes the object form even for an Action that was read from a bare string: "Yes" comes out as
// label Yes with answer null. Reading that back through Full gives the same Action.
void tavrin::codec::JsonCodec<jt::Action>::to_json(JsonSink& out, const jt::Action& value) {
  out.begin_object();
  out.key("label");
  out.string(value.label);
  out.key("answer");
  if (value.answer) {
    out.string(*value.answer);
  } else {
    out.null();
  }
  out.end_object();
}

namespace tavrin::codec {
namespace {

// Reads `json` as T from text and from its parsed value; returns the two error texts ("ok"
// when the read succeeds).
template <class T>
std::pair<std::string, std::string> both(const std::string& json) {
  // This path sees the members as they stand in the text, so it can report a repeated key and the
  // column of a failure.
  auto text = from_json_text<T>(json);
  std::string t = text ? "ok" : text.error().to_string();
  auto parsed = parse_json(json);
  // Text that does not parse has no value to read. The prefix keeps this case apart from a value
  // that parsed but did not fit the record, as in the trailing comma row.
  if (!parsed) return {t, "unparsable: " + parsed.error().to_string()};
  auto value = from_json_value<T>(*parsed);
  return {t, value ? "ok" : value.error().to_string()};
}

// One row of the table. The std::function hides which record type is read, so rows for different
// types can share one vector.
struct Case {
  const char* what;
  std::function<std::pair<std::string, std::string>(const std::string&)> read;
  std::string json;
  std::string text_error;   // from text
  std::string value_error;  // from the parsed value
};

TEST(JsonReadTest, ErrorTextsFromTextAndValue) {
  // The parsed value holds its keys sorted, so with query 5 and limit "x" the text reader fails on
  // query while the value reader meets limit first. A repeated query fails only from text, since
  // parsing keeps just one of the two. The u32 rows go one past each end of the range, with -1 and
  // 4294967296, and 10.0 is refused although it is whole.
  auto search = both<jt::Search>;
  // A list member may be left out, but null does not stand for an empty list.
  auto lang = both<jt::Lang>;
  // In the array form the reported length counts places filled by a default. ["2026-01"] holds one
  // element, the second place takes its default and the third is required, so the text says length
  // 2. With three elements given, the fourth falls back to its default.
  auto mark = both<jt::Mark>;
  // A member that may be null is still required in an array unless it has a default, so ["main"]
  // stops at length 1. For a fourth element the text reader stops at its first byte, column 14,
  // while the value reader knows the whole length and reports 4.
  auto part = both<jt::Partition>;
  // An enum reads from its word or from an object with that word as single key and null as value.
  // With two keys the text reader stops after the first null, at column 14, while the value reader
  // sees that the map has more than one key. The words are case-sensitive, so Codex is refused.
  auto harness = both<jt::Harness>;
  // Checks the wording for more than two choices, which changes from "a or b" to "one of" with a
  // list.
  auto power = both<jt::Power>;
  // The tag may come after the other members, so these must be kept until the variant is known.
  // That is why a failure inside the variant has no position here, while a failure on the tag
  // itself has one. In the array form the tag is not counted: ["GitRepo"] has length 0 of 2.
  auto source_type = both<jt::SourceType>;
  // An alias and its key are different keys to the parser, so both readers report the duplicate,
  // unlike a repeated key. An error inside a source_type gains a position from the record around
  // it: column 90 is the brace that closes the source_type object. [true, 2] reads because the
  // other seven of the nine members have defaults.
  auto conf = both<jt::Conf>;
  // Action is read as a list element, so the rows also show where the codec's error is placed when
  // it comes from text.
  auto actions = both<std::vector<jt::Action>>;
  // Each row gives the error from text first and the error from the parsed value second; "ok"
  // stands for a successful read.
  const std::vector<Case> cases = {
      {"unknown member skipped", search, R"({"query":"x","verbose":{"a":[1,{"b":null}]}})", "ok", "ok"},
      {"missing required", search, R"({})", "missing field `query` at line 1 column 2",
       "missing field `query`"},
      {"null optional", search, R"({"query":"rain","limit":null})", "ok", "ok"},
      {"null for text", search, R"({"query":null})",
       "invalid type: null, expected a string at line 1 column 13", "invalid type: null, expected a string"},
      {"string for u32", search, R"({"query": "rain", "limit": "10"})",
       "invalid type: string \"10\", expected u32 at line 1 column 31",
       "invalid type: string \"10\", expected u32"},
      {"negative u32", search, R"({"query": "a", "limit": -1})",
       "invalid value: integer `-1`, expected u32 at line 1 column 26",
       "invalid value: integer `-1`, expected u32"},
      {"whole float for u32", search, R"({"query":"a","limit":10.0})",
       "invalid type: floating point `10.0`, expected u32 at line 1 column 25",
       "invalid type: floating point `10.0`, expected u32"},
      {"u32 overflow", search, R"({"query":"a","limit":4294967296})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 31",
       "invalid value: integer `4294967296`, expected u32"},
      {"value order is key order", search, R"({"query": 5, "limit": "x"})",
       "invalid type: integer `5`, expected a string at line 1 column 11",
       "invalid type: string \"x\", expected u32"},
      {"wrong value before missing", search, R"({"limit": "x"})",
       "invalid type: string \"x\", expected u32 at line 1 column 13",
       "invalid type: string \"x\", expected u32"},
      {"duplicate key", search, R"({"query": "a", "query": "b"})",
       "duplicate field `query` at line 1 column 22", "ok"},
      {"map for text", search, R"({"query": {"a":1}})",
       "invalid type: map, expected a string at line 1 column 10", "invalid type: map, expected a string"},
      {"record as string", search, R"("x\ty")",
       "invalid type: string \"x\\ty\", expected struct Search at line 1 column 6",
       "invalid type: string \"x\\ty\", expected struct Search"},
      {"list null", lang, R"({"language":"fi","countries":null})",
       "invalid type: null, expected a sequence at line 1 column 33",
       "invalid type: null, expected a sequence"},
      {"list element", lang, R"({"language":"fi","countries":["FI", 2]})",
       "invalid type: integer `2`, expected a string at line 1 column 37",
       "invalid type: integer `2`, expected a string"},
      {"list absent", lang, R"({"language":"fi"})", "ok", "ok"},
      {"array defaults count", mark, R"(["2026-01"])",
       "invalid length 2, expected struct Mark with 4 elements at line 1 column 11",
       "invalid length 2, expected struct Mark with 4 elements"},
      {"array ends at default", mark, R"(["2026-01", null, "e"])", "ok", "ok"},
      {"optional without default in array", part, R"(["main"])",
       "invalid length 1, expected struct Partition with 3 elements at line 1 column 8",
       "invalid length 1, expected struct Partition with 3 elements"},
      {"array too long", part, R"(["a","b","c","d"])", "trailing characters at line 1 column 14",
       "invalid length 4, expected fewer elements in array"},
      {"array trailing comma", part, R"(["a","b","c",])", "trailing comma at line 1 column 14",
       "unparsable: trailing comma at line 1 column 14"},
      {"array form", part, R"(["main", "/mnt/x", null])", "ok", "ok"},
      {"two words", harness, R"("Codex")",
       "unknown variant `Codex`, expected `claude` or `codex` at line 1 column 7",
       "unknown variant `Codex`, expected `claude` or `codex`"},
      {"many words", power, R"("Always")",
       "unknown variant `Always`, expected one of `always`, `high_power_only`, `ac_only`, `manual` at line 1 "
       "column 8",
       "unknown variant `Always`, expected one of `always`, `high_power_only`, `ac_only`, `manual`"},
      {"object form", harness, R"({"codex": null})", "ok", "ok"},
      {"object form value", harness, R"({"codex": 1})",
       "invalid type: integer `1`, expected unit at line 1 column 11",
       "invalid type: integer `1`, expected unit"},
      {"object form two keys", harness, R"({"codex": null, "claude": null})",
       "expected value at line 1 column 14", "invalid value: map, expected map with a single key"},
      {"empty object enum", harness, R"({})", "expected value at line 1 column 2",
       "invalid value: map, expected map with a single key"},
      {"null enum", harness, R"(null)", "expected value at line 1 column 1",
       "invalid type: null, expected string or map"},
      {"tag as string", source_type, R"("GitRepo")",
       "invalid type: string \"GitRepo\", expected internally tagged enum SourceType at line 1 column 9",
       "invalid type: string \"GitRepo\", expected internally tagged enum SourceType"},
      {"tag last", source_type, R"({"path":"/r","type":"GitRepo"})", "ok", "ok"},
      {"tag case", source_type, R"({"type":"gitrepo"})",
       "unknown variant `gitrepo`, expected one of `GitRepo`, `Telegram`, `WhatsApp` at line 1 column 17",
       "unknown variant `gitrepo`, expected one of `GitRepo`, `Telegram`, `WhatsApp`"},
      {"tag number", source_type, R"({"type":5})",
       "invalid type: integer `5`, expected variant identifier at line 1 column 9",
       "invalid type: integer `5`, expected variant identifier"},
      {"no tag", source_type, R"({})", "missing field `type` at line 1 column 2", "missing field `type`"},
      {"no tag array", source_type, R"([])", "missing field `type` at line 1 column 2",
       "missing field `type`"},
      {"tag twice", source_type, R"({"type":"Telegram","type":"Telegram"})",
       "duplicate field `type` at line 1 column 25", "ok"},
      {"variant missing field", source_type, R"({"type":"GitRepo"})", "missing field `path`",
       "missing field `path`"},
      {"other variant's key", source_type, R"({"type":"Telegram","store_path":"x"})", "ok", "ok"},
      {"variant array short", source_type, R"(["GitRepo"])",
       "invalid length 0, expected struct variant SourceType::GitRepo with 2 elements",
       "invalid length 0, expected struct variant SourceType::GitRepo with 2 elements"},
      {"variant array path only", source_type, R"(["GitRepo", "/r"])",
       "invalid length 1, expected struct variant SourceType::GitRepo with 2 elements",
       "invalid length 1, expected struct variant SourceType::GitRepo with 2 elements"},
      {"variant array", source_type, R"(["GitRepo", "/r", null])", "ok", "ok"},
      {"variant array long", source_type, R"(["GitRepo", "/r", null, 1])",
       "invalid length 3, expected 2 elements in sequence",
       "invalid length 3, expected 2 elements in sequence"},
      {"variant list default", source_type, R"(["Telegram"])", "ok", "ok"},
      {"variant list null", source_type, R"({"type":"WhatsApp","filter_chats":null})",
       "invalid type: null, expected a sequence", "invalid type: null, expected a sequence"},
      {"alias and key", conf, R"({"done":true,"step":1,"ollama_model":"a","model":"b"})",
       "duplicate field `model` at line 1 column 48", "duplicate field `model`"},
      {"alias", conf, R"({"done":true,"step":-3,"ollama_model":"a"})", "ok", "ok"},
      {"top-level string", conf, R"("x")",
       "invalid type: string \"x\", expected struct Conf at line 1 column 3",
       "invalid type: string \"x\", expected struct Conf"},
      {"variant error placed after parent member", conf,
       "{\"done\":true,\"step\":1,\"sources\":[{\"id\":\"a\",\"enabled\":true,\"source_type\":{\"type\":"
       "\"GitRepo\"}, \"label\":\"l\"}]}",
       "missing field `path` at line 1 column 90", "missing field `path`"},
      {"positional too short", conf, R"([true])",
       "invalid length 1, expected struct Conf with 9 elements at line 1 column 6",
       "invalid length 1, expected struct Conf with 9 elements"},
      {"positional", conf, R"([true, 2])", "ok", "ok"},
      {"null for enum field", conf, R"({"done":true,"step":1,"power":null})",
       "expected value at line 1 column 31", "invalid type: null, expected string or map"},
      {"i32 overflow", conf, R"({"done":true,"step":2147483648})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 30",
       "invalid value: integer `2147483648`, expected i32"},
      {"untagged elements", actions, R"(["Yes", {"label": "No", "answer": "not now"}, ["Later", null]])",
       "ok", "ok"},
      {"untagged refused", actions, R"([5])",
       "data did not match any variant of untagged enum Either at line 1 column 3",
       "data did not match any variant of untagged enum Either"},
      {"untagged short array", actions, R"([["Later"]])",
       "data did not match any variant of untagged enum Either at line 1 column 11",
       "data did not match any variant of untagged enum Either"},
  };
  for (const auto& c : cases) {
    auto [text, value] = c.read(c.json);
    // EXPECT lets the remaining rows run after a mismatch, and the row's name is what identifies
    // it in the output.
    EXPECT_EQ(text, c.text_error) << c.what;
    EXPECT_EQ(value, c.value_error) << c.what;
  }
}

TEST(JsonReadTest, SyntaxErrorsCarryPositions) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"([1,2)", "EOF while parsing a list at line 1 column 4"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"(1 2)", "trailing characters at line 1 column 3"},
      {"{\n  \"a\": tru\n}", "expected ident at line 3 column 0"},
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\ud800")", "unexpected end of hex escape at line 1 column 8"},
      {R"(01)", "invalid number at line 1 column 2"},
      {R"(-)", "EOF while parsing a value at line 1 column 1"},
      {R"(1.)", "EOF while parsing a value at line 1 column 2"},
      {R"(1e400)", "number out of range at line 1 column 5"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {R"(])", "expected value at line 1 column 1"},
      {std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& [json, error] : cases) {
    auto r = parse_json(json);
    // Must be ASSERT, because error() below is only meaningful on a failed result.
    ASSERT_FALSE(r.has_value()) << json;
    EXPECT_EQ(r.error().to_string(), error) << json;
  }
  // The deepest nesting that still parses is 127 arrays; the last row above fails at the 128th
  // bracket.
  std::string deep = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(parse_json(deep).has_value());
}

// Callers tell a body that is not JSON from one that does not fit, and find the byte the error
// names, from the error's fields alone.
TEST(JsonReadTest, FailuresCarryKindAndPosition) {
  struct Case {
    std::string json;
    ErrorKind kind;
    std::string reason;
    JsonTextPosition at;
  };
  // An array with too many elements counts as malformed when read from text: ["x",1,2] stops at
  // the third element, offset 7, with the same reason as text after the end of a document.
  const ErrorKind syntax = ErrorKind::malformed, mismatch = ErrorKind::invalid_input;
  const std::vector<Case> cases = {
      {"", syntax, "EOF while parsing a value", {0, 1, 0}},
      {R"({"query":)", syntax, "EOF while parsing a value", {8, 1, 9}},
      {"{\"query\":\n", syntax, "EOF while parsing a value", {9, 2, 0}},
      {R"({"query":"x")", syntax, "EOF while parsing an object", {11, 1, 12}},
      {R"({"query":"x)", syntax, "EOF while parsing a string", {10, 1, 11}},
      {R"({"query":"x",})", syntax, "trailing comma", {13, 1, 14}},
      {R"({"query":"x"} 1)", syntax, "trailing characters", {14, 1, 15}},
      {R"({"query":tru})", syntax, "expected ident", {12, 1, 13}},
      {R"({"query":5})", mismatch, "invalid type: integer `5`, expected a string", {9, 1, 10}},
      {"{\"query\":\"x\",\n\"limit\":-1}",
       mismatch,
       "invalid value: integer `-1`, expected u32",
       {23, 2, 10}},
      {R"({"limit":1})", mismatch, "missing field `query`", {10, 1, 11}},
      {R"(["x",1,2])", syntax, "trailing characters", {7, 1, 8}},
  };
  for (const auto& c : cases) {
    auto r = read_json_text<jt::Search>(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().kind, c.kind) << c.json;
    EXPECT_EQ(r.error().reason, c.reason) << c.json;
    // The position is optional, and the next check dereferences it, so the test has to stop here
    // if it is absent.
    ASSERT_TRUE(r.error().at) << c.json;
    EXPECT_EQ(*r.error().at, c.at) << c.json << " got offset " << r.error().at->offset << " line "
                                   << r.error().at->line << " column " << r.error().at->column;
    // The Error keeps the kind and the exact text.
    auto e = from_json_text<jt::Search>(c.json);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), Error(c.kind, c.reason + c.at.text())) << c.json;
  }
  // A wrong enum word is well-formed JSON, so it counts as a mismatch. Column 5 is the closing
  // quote of "gpt".
  auto word = read_json_text<jt::Harness>(R"("gpt")");
  ASSERT_FALSE(word);
  EXPECT_EQ(word.error().kind, mismatch);
  EXPECT_EQ(word.error().text(), "unknown variant `gpt`, expected `claude` or `codex` at line 1 column 5");
  EXPECT_EQ(parse_json("[1,").error().kind(), syntax);
  // A parsed value has no position to give.
  auto value = from_json_value<jt::Search>(nlohmann::json::object());
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), Error(mismatch, "missing field `query`"));
}

TEST(JsonReadTest, ValuesKeepNumberKindsAndEscapes) {
  auto v = parse_json(R"({"b":[1,-2,2.5,-0,18446744073709551616],"a":"\u00e9\ud83d\ude00\n","a":"last"})");
  ASSERT_TRUE(v.has_value());
  // The kind of number depends on how it is written: 1 is stored unsigned and -2 signed.
  EXPECT_TRUE((*v)["b"][0].is_number_unsigned());
  EXPECT_TRUE((*v)["b"][1].is_number_integer());
  // An integer has no negative zero, so -0 is kept as floating point.
  EXPECT_TRUE((*v)["b"][3].is_number_float());
  // 18446744073709551616 is 2 to the 64th, one more than the largest unsigned 64-bit integer, so
  // it falls back to floating point instead of wrapping to 0.
  EXPECT_TRUE((*v)["b"][4].is_number_float());
  EXPECT_EQ((*v)["a"], "last");
  auto s = parse_json(R"("\u00e9\ud83d\ude00\n\/")");
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->get<std::string>(), "\xC3\xA9\xF0\x9F\x98\x80\n/");
  auto o = parse_ordered_json(R"({"z":1,"a":2})");
  ASSERT_TRUE(o.has_value());
  // The ordered parser keeps the order of the text; a plain nlohmann::json would sort the keys and
  // begin with a.
  EXPECT_EQ(o->begin().key(), "z");
}

TEST(JsonReadTest, ADocumentMayBeginWithOneByteOrderMark) {
  // An editor's settings.json saved with a mark still reads; the mark is no part of the value.
  auto v = parse_json("\xEF\xBB\xBF{\"hooks\":{}}");
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE((*v)["hooks"].is_object());
  EXPECT_TRUE(parse_ordered_json("\xEF\xBB\xBF[1]").has_value());
  // Only one, and only in front.
  EXPECT_FALSE(parse_json("\xEF\xBB\xBF\xEF\xBB\xBF[1]").has_value());
  // At the end the mark is just trailing text, and alone it leaves no value to read.
  EXPECT_FALSE(parse_json("[1]\xEF\xBB\xBF").has_value());
  EXPECT_FALSE(parse_json("\xEF\xBB\xBF").has_value());
}

TEST(JsonReadTest, ValueKindTexts) {
  const std::vector<std::pair<nlohmann::json, std::string>> cases = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {5, "integer `5`"},
      {-1, "integer `-1`"},
      {1e20, "floating point `1e20`"},
      {"a\"b", "string \"a\\\"b\""},
      {nlohmann::json::array(), "sequence"},
      {nlohmann::json::object(), "map"},
  };
  // The text is JSON-like rather than what a stream would print: 1e20 has no plus sign, and the
  // quote inside the string is escaped again.
  for (const auto& [value, text] : cases) EXPECT_EQ(unexpected_text(value), text);
}

TEST(JsonReadTest, RequestBodiesIgnoreTrailingText) {
  // With TrailingText::ignore the read ends at the closing brace. The same input without it fails
  // at column 15, the t of tail.
  auto r = from_json_text<jt::Search>(R"({"query":"x"} tail)", TrailingText::ignore);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->query, "x");
  EXPECT_EQ(from_json_text<jt::Search>(R"({"query":"x"} tail)").error().to_string(),
            "trailing characters at line 1 column 15");
}

// Puts path before type to show that the tag is found wherever it stands, and leaves out model,
// hour and power so that their defaults show.
TEST(JsonReadTest, TaggedAndDefaultsReadIntoRecords) {
  auto r = from_json_text<jt::Conf>(
      R"({"step":1,"done":false,"sources":[{"id":"s","enabled":true,"label":"L","source_type":{"path":"/r","type":"GitRepo"}}],"partitions":[["p",null,"u"]]})");
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_EQ(r->model, "gpt");
  EXPECT_EQ(r->hour, 23u);
  EXPECT_EQ(r->power, jt::Power::manual);
  // Stops the test before sources[0] is used on an empty list.
  ASSERT_EQ(r->sources.size(), 1u);
  // std::get throws if the variant holds another alternative, so this line also checks that the
  // tag chose GitRepo.
  EXPECT_EQ(std::get<jt::GitRepo>(r->sources[0].source_type.kind).path, "/r");
  // The outer parentheses keep the commas inside the braces from being taken as macro argument
  // separators.
  EXPECT_EQ(r->partitions[0], (jt::Partition{"p", std::nullopt, "u"}));
}

}  // namespace
}  // namespace tavrin::codec
