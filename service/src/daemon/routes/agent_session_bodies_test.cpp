// The agent session request records as the routes read them: object and array forms, and the
// refusals with their statuses (an array longer than the record is well-formed JSON that does
// not fit it: 422, as for every body).
#include "daemon/routes/agent_session_bodies.h"

#include <gtest/gtest.h>

#include "daemon/server/json_body.h"

namespace tavrin::daemon::server {
namespace {

using Text = std::optional<std::string>;

// Each body goes in under the JSON content type, so the outcomes in these tests turn on the body
// text alone.
HttpRequest json_request(std::string body) {
  HttpRequest request;
  request.headers = {{"content-type", "application/json"}};
  request.body = std::move(body);
  return request;
}

// "ok" or "<status> <text>" of the refusal.
template <class T>
std::string refusal_of(const std::expected<T, HttpResponse>& read) {
  // An accepted body gives "ok", so a case that expected a refusal fails on a readable comparison
  // instead of reading the error of a result that holds none.
  return read ? "ok" : std::to_string(read.error().status) + " " + read.error().body;
}

// The shared lead of the 422 texts. The cases add just the detail after it: which field, what was
// found and where.
constexpr std::string_view kMismatch = "422 Failed to deserialize the JSON body into the target type: ";

TEST(AgentSessionBodies, MessageBodyTakesItsTextAndOptionalScope) {
  struct Read {
    const char* body;
    std::string text;
    // `{}` in a row means no value, while "" is a value that is empty. The second row holds both:
    // `"cadence":""` must come back as an empty string and `"map":null` as nothing.
    Text cadence, map;
  } reads[] = {
      {R"({"text":"  "})", "  ", {}, {}},
      {R"({"text":"hi","cadence":"","map":null,"extra":[1]})", "hi", "", {}},
      {R"(["hi"])", "hi", {}, {}},
      {R"(["hi","weekly","acme"])", "hi", "weekly", "acme"},
  };
  for (const auto& r : reads) {
    const auto read = read_json_body<DreamerMessageBody>(json_request(r.body));
    ASSERT_TRUE(read) << r.body;
    EXPECT_EQ(read->text, r.text) << r.body;
    EXPECT_EQ(read->cadence, r.cadence) << r.body;
    EXPECT_EQ(read->map, r.map) << r.body;
  }
  // The column is that of the last character read. In `{"text":"hi","map":7}` the 7 is character
  // 20; a missing `text` is noticed at the closing brace, also character 20 of its body. For an
  // array the index counts from zero, so `[3]` is the fourth value, refused at its opening quote
  // in column 14.
  struct Refused {
    const char* body;
    const char* why;
  } refused[] = {
      {R"({"text":"hi","map":7})", "map: invalid type: integer `7`, expected a string at line 1 column 20"},
      {R"({"text":"hi","cadence":3})",
       "cadence: invalid type: integer `3`, expected a string at line 1 column 24"},
      {R"({"cadence":"weekly"})", "missing field `text` at line 1 column 20"},
      {"[]", "invalid length 0, expected struct DreamerMessageBody with 3 elements at line 1 column 2"},
      {R"(["a","b","c","d"])", "[3]: trailing characters at line 1 column 14"},
  };
  for (const auto& r : refused)
    EXPECT_EQ(refusal_of(read_json_body<DreamerMessageBody>(json_request(r.body))),
              std::string(kMismatch) + r.why)
        << r.body;
}

TEST(AgentSessionBodies, OptionalBodiesReadEmptyFormsAsNothingGiven) {
  struct Case {
    const char* body;
    Text value;
  } cases[] = {
      {"{}", {}},
      {"[]", {}},
      {R"({"note":null})", {}},
      {R"(["  "])", "  "},
      {R"({"note":"x","extra":1})", "x"},
  };
  for (const auto& c : cases) {
    const auto own = read_json_body<OwnSessionBody>(json_request(c.body));
    ASSERT_TRUE(own) << c.body;
    EXPECT_EQ(own->note, c.value) << c.body;
    // The same cases serve both records, as each has a single optional text. Just the key differs,
    // so it is swapped in the body; `{}`, `[]` and `["  "]` name no key and go in unchanged.
    std::string troubleshoot = c.body;
    if (auto at = troubleshoot.find("note"); at != std::string::npos)
      troubleshoot.replace(at, 4, "prompt_preamble");
    const auto trouble = read_json_body<TroubleshootBody>(json_request(troubleshoot));
    ASSERT_TRUE(trouble) << troubleshoot;
    EXPECT_EQ(trouble->prompt_preamble, c.value) << troubleshoot;
  }
  EXPECT_EQ(refusal_of(read_json_body<OwnSessionBody>(json_request(R"({"note":1})"))),
            std::string(kMismatch) + "note: invalid type: integer `1`, expected a string at line 1 column 9");
}

// Text after the object's closing brace is ignored, but a second value inside the array is
// refused: the record has one field, so index 1 is already too many.
TEST(AgentSessionBodies, KillBodyNeedsTheNameAndIgnoresWhatFollows) {
  const auto read = read_json_body<DreamerKillBody>(json_request(R"({"name":"qbl-x"} and more)"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->name, "qbl-x");
  EXPECT_EQ(refusal_of(read_json_body<DreamerKillBody>(json_request(R"(["a","b"])"))),
            std::string(kMismatch) + "[1]: trailing characters at line 1 column 6");
}

TEST(AgentSessionBodies, FollowUpBodiesReadTheirThreeTexts) {
  const auto read = read_json_body<FollowUpBody>(
      json_request(R"({"screen":"map","follows_report":" r1 ","prompt_preamble":null})"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->prompt_preamble, Text());
  // The spaces around the report survive reading, so trimming is left to whoever uses the value.
  EXPECT_EQ(read->follows_report, " r1 ");
  EXPECT_EQ(read->screen, "map");
  const auto approval = read_json_body<FollowUpApprovalBody>(json_request(R"(["r1"])"));
  ASSERT_TRUE(approval);
  EXPECT_EQ(approval->follows_report, "r1");
  EXPECT_EQ(refusal_of(read_json_body<FollowUpBody>(json_request(R"({"follows_report":1})"))),
            std::string(kMismatch) +
                "follows_report: invalid type: integer `1`, expected a string at line 1 column 19");
}

}  // namespace
}  // namespace tavrin::daemon::server
