/*
 * Drives read_json_body and read_optional_json_body on hand-built requests, with a small nested
 * record as the target. post() makes the request, and the describe functions give the reader its
 * field keys and their order. The refusal cases compare the full answer text, columns included, so
 * a reworded reader message fails here even when the status stays right.
 */
#include "daemon/server/json_body.h"

#include <gtest/gtest.h>

namespace tavrin::daemon::server {
namespace {

struct Day {
  std::string date;
  std::uint32_t steps = 0;
};
template <class V>
void describe(V& v, Day& r) {
  v.record("Day");
  v(codec::field("date", r.date));
  v(codec::field("steps", r.steps));
}

struct DaysBody {
  std::string source;
  std::vector<Day> days;
  std::optional<bool> force;
};
template <class V>
void describe(V& v, DaysBody& r) {
  // The order of the calls below counts when the body is an array: ["a",[],false] fills source,
  // days and force by position, and the case with a fourth element relies on that.
  v.record("DaysBody");
  v(codec::field("source", r.source));
  v(codec::field("days", r.days));
  v(codec::field("force", r.force));
}

// With nullopt the request has no content-type header at all, a different case from an unsuitable
// type. The name goes in lower case, the form read_json_body asks for.
HttpRequest post(std::string body, std::optional<std::string> content_type = "application/json") {
  HttpRequest r;
  r.method = "POST";
  r.body = std::move(body);
  if (content_type) r.headers.emplace_back("content-type", *content_type);
  return r;
}

TEST(JsonBody, ContentTypeMustDeclareJson) {
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"Application/JSON", true},
      {"application/vnd.api+json", true},
      {"text/json", false},
      {"application/jsonx", false},
      {"application/x-www-form-urlencoded", false},
      {"+json", false},
      {std::nullopt, false},
  };
  for (const auto& [type, ok] : cases) EXPECT_EQ(declares_json(type), ok) << type.value_or("(none)");

  // The body itself is a valid DaysBody, so the 415 can come from the header alone, which is
  // checked before the text is read.
  auto refused = read_json_body<DaysBody>(post(R"({"source":"x","days":[]})", "text/plain"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status, 415u);
  EXPECT_EQ(refused.error().body, "Expected request with `Content-Type: application/json`");
}

TEST(JsonBody, ReadsTheFirstValueAndIgnoresWhatFollows) {
  auto body = read_json_body<DaysBody>(
      post(R"({"source":"phone","days":[{"date":"2026-01-02","steps":5}],"x":1} trailing)"));
  ASSERT_TRUE(body);
  EXPECT_EQ(body->source, "phone");
  ASSERT_EQ(body->days.size(), 1u);
  EXPECT_EQ(body->days[0].steps, 5u);
  // Tests that the optional is empty; a force of false in the body would fail this.
  EXPECT_FALSE(body->force);
}

TEST(JsonBody, RefusalsNameTheSyntaxErrorOrTheKeyPath) {
  struct Case {
    std::string body;
    unsigned status;
    std::string text;
  };
  const std::string bad_json = "Failed to parse the request body as JSON: ";
  const std::string bad_record = "Failed to deserialize the JSON body into the target type: ";
  const std::vector<Case> cases = {
      {"", 400, bad_json + "EOF while parsing a value at line 1 column 0"},
      {"{\"source\":", 400, bad_json + "EOF while parsing a value at line 1 column 10"},
      {"{\"source\" 1}", 400, bad_json + "expected `:` at line 1 column 11"},
      {"{}", 422, bad_record + "missing field `source` at line 1 column 2"},
      // Well-formed JSON the record cannot take is a mismatch even where the reader words it
      // as syntax.
      {R"(["a",[],false,"x"])", 422, bad_record + "[3]: trailing characters at line 1 column 15"},
      {R"({"source":5})", 422,
       bad_record + "source: invalid type: integer `5`, expected a string at line 1 column 11"},
      {R"({"source":"a","days":[{"date":"d","steps":1},{"date":"e","steps":-1}]})", 422,
       bad_record + "days[1].steps: invalid value: integer `-1`, expected u32 at line 1 column 67"},
      {"{\"source\":\"a\",\n \"days\":[{\"steps\":1}]}", 422,
       bad_record + "days[0]: missing field `date` at line 2 column 20"},
  };
  for (const auto& c : cases) {
    auto r = read_json_body<DaysBody>(post(c.body));
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().status, c.status) << c.body;
    EXPECT_EQ(r.error().body, c.text) << c.body;
  }
}

TEST(JsonBody, OptionalBodyTakesEveryRefusalAsNoBody) {
  EXPECT_FALSE(read_optional_json_body<DaysBody>(post("")));
  EXPECT_FALSE(read_optional_json_body<DaysBody>(post("{}", std::nullopt)));
  EXPECT_TRUE(read_optional_json_body<DaysBody>(post(R"({"source":"a","days":[]})")));
}

}  // namespace
}  // namespace tavrin::daemon::server
