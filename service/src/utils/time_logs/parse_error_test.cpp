/*
 * Checks how a ParseError record is read, alone through parse_error_from_json and as a list
 * element through ErrorList. Tables of cases compare each optional field for the accepted texts
 * and the exact error, position included, for the refused ones. Spacing inside the refused texts
 * therefore matters: one more blank shifts the expected column.
 */
#include "utils/time_logs/parse_error.h"

#include <gtest/gtest.h>

#include "codec/json_read.h"

namespace tavrin::time_logs {
namespace {

using nlohmann::json;

// The part of a parse result that holds the records.
struct ErrorList {
  std::vector<ParseError> errors;
};
template <class V>
void describe(V& v, ErrorList& r) {
  v.record("TimeLogParseResult");
  // Without or_default the list is a required key, unlike the fields of ParseError.
  v(codec::field("errors", r.errors));
}

TEST(ParseErrorRecord, ReadsBothFormsWithEveryFieldOptional) {
  struct Case {
    const char* text;
    std::optional<std::string> ref, message;
    std::optional<json> data;
  };
  // A bare {} in an expected column means the field is absent, so an empty object has to be
  // spelled json::object(). The values false, 0, "", [] and {} must arrive as present data. Keys
  // are matched by case, so "Message" is skipped, and an unknown key such as "line" may repeat.
  const std::vector<Case> cases = {
      {"{}", {}, {}, {}},
      {"[]", {}, {}, {}},
      {R"({"message": "line one\nline two"})", {}, "line one\nline two", {}},
      {R"({"data": null, "ref": "parsing-exception"})", "parsing-exception", {}, {}},
      {R"({"ref": null, "message": null})", {}, {}, {}},
      {R"({"data": false})", {}, {}, json(false)},
      {R"({"data": 0})", {}, {}, json(0)},
      {R"({"data": ""})", {}, {}, json("")},
      {R"({"data": []})", {}, {}, json::array()},
      {R"({"data": {}})", {}, {}, json::object()},
      {R"({"data": [{"line": 3, "text": "9:00 x"}], "ref": "entry-before-session-start"})",
       "entry-before-session-start",
       {},
       json::parse(R"([{"line": 3, "text": "9:00 x"}])")},
      {R"({"Message": "skipped", "line": 7, "line": [1, {"a": null}], "ref": "r"})", "r", {}, {}},
      {R"(["only-ref"])", "only-ref", {}, {}},
      {R"(["r", "m"])", "r", "m", {}},
      {R"(["r", null, {"k": 1}])", "r", {}, json::parse(R"({"k": 1})")},
  };
  for (const auto& c : cases) {
    auto read = parse_error_from_json(c.text);
    ASSERT_TRUE(read) << c.text << ": " << read.error().to_string();
    EXPECT_EQ(read->ref, c.ref) << c.text;
    EXPECT_EQ(read->message, c.message) << c.text;
    EXPECT_EQ(read->data, c.data) << c.text;
  }
}

TEST(ParseErrorRecord, RefusalsNameWhatAndWhere) {
  struct Case {
    const char* text;
    const char* error;
  };
  // Columns count from 1. In the duplicate case 19 is the closing quote of the second "ref": the
  // key is refused before its value is read, even though the first value was null. In the array
  // case 18 is the fourth value, one more than the record has fields.
  for (const auto& c : std::vector<Case>{
           {"null", "invalid type: null, expected struct ParseError at line 1 column 4"},
           {R"("oops")", "invalid type: string \"oops\", expected struct ParseError at line 1 column 6"},
           {"12", "invalid type: integer `12`, expected struct ParseError at line 1 column 2"},
           {R"({"ref": null, "ref": "x"})", "duplicate field `ref` at line 1 column 19"},
           {R"({"ref": 5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
           {R"({"message": true})", "invalid type: boolean `true`, expected a string at line 1 column 16"},
           {R"(["a", "b", null, 4])", "trailing characters at line 1 column 18"},
           {R"({"ref": "a",})", "trailing comma at line 1 column 13"},
           {R"({"data": [1, 2)", "EOF while parsing a list at line 1 column 14"},
       }) {
    auto read = parse_error_from_json(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().to_string(), c.error) << c.text;
  }
}

TEST(ParseErrorRecord, AFailingElementFailsTheWholeList) {
  auto ok = codec::from_json_text<ErrorList>(R"({"errors": [{"ref": "a"}, ["b", "m"]]})");
  ASSERT_TRUE(ok) << ok.error().to_string();
  ASSERT_EQ(ok->errors.size(), 2u);
  EXPECT_EQ(ok->errors[1].message, "m");

  auto bad = codec::from_json_text<ErrorList>("{\"errors\": [{},\n null]}");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "invalid type: null, expected struct ParseError at line 2 column 5");
}

}  // namespace
}  // namespace tavrin::time_logs
