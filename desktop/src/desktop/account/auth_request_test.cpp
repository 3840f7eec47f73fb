#include "desktop/account/auth_request.h"

#include <gtest/gtest.h>

#include "desktop/account/account_test_support.h"

namespace tavrin::desktop::account {
namespace {

using namespace testing;

TEST(AuthErrorText, JudgesEveryOutcomeByOneRule) {
  struct Case {
    long status;
    std::string body;
    Result<std::string> want;
  };
  // Failure starts at 400, so the 302 row returns its body untouched. A body that is not a JSON
  // object, such as the HTML page or the array, falls back to the status.
  const Case cases[] = {
      {200, R"({"a":1})", R"({"a":1})"},
      {302, "not json", "not json"},
      {400, R"({"error":"invalid_grant","error_description":"Token has expired or is invalid"})",
       fail(ErrorKind::invalid_input, "Token has expired or is invalid")},
      {422, R"({"msg":"Signups not allowed"})", fail(ErrorKind::invalid_input, "Signups not allowed")},
      // A description that is no text hides `msg`: the status speaks.
      {429, R"({"error_description":7,"msg":"slow down"})", fail(ErrorKind::rate_limited, "HTTP 429")},
      {429, R"({"msg":"slow down"})", fail(ErrorKind::rate_limited, "slow down")},
      {400, R"({"msg":3})", fail(ErrorKind::invalid_input, "HTTP 400")},
      {500, "<html>oops</html>", fail(ErrorKind::server_error, "HTTP 500")},
      {401, R"(["error_description"])", fail(ErrorKind::invalid_input, "HTTP 401")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(auth_error_text(AuthReply{c.status, c.body}), c.want) << c.status << " " << c.body;
  // One failure value converts to both result types, so it serves as input and as expected
  // outcome.
  const auto transport = fail(ErrorKind::timed_out, "Operation timed out after 20000 milliseconds");
  EXPECT_EQ(auth_error_text(Result<AuthReply>(transport)), Result<std::string>(transport));
}

TEST(AuthErrorText, HidesASecretWhereverItIsQuoted) {
  // The match is by characters, not by words, so the longer "rt-1x" loses its first four and keeps
  // the "x".
  EXPECT_EQ(hide_secret("token rt-1 is not rt-1x", "rt-1"), "token [hidden] is not [hidden]x");
  // The first match at 0 gives "[hidden]aa"; the search resumes at 8, just past the mark, and
  // finds the second.
  EXPECT_EQ(hide_secret("aaaa", "aa"), "[hidden][hidden]");
  // An empty secret would match at every position and the text would grow without end, hence the
  // early return.
  EXPECT_EQ(hide_secret("nothing here", ""), "nothing here");
}

TEST(AuthPost, SendsJsonWithTheKeyAndNeverFollowsARedirect) {
  TempDir dir;
  AuthStandIn auth(dir, {{"apikey", "anon-key"},
                         {"answers", {{"/redirect", {{{"status", 307}, {"body", {{"to", "elsewhere"}}}}}}}}});
  auto refused = auth_error_text(auth_post({auth.url, "wrong-key"}, "/auth/v1/otp", R"({"email":"a@b.c"})"));
  EXPECT_EQ(refused, Result<std::string>(fail(ErrorKind::invalid_input, "HTTP 401")));
  auto sent = auth_error_text(auth_post({auth.url, "anon-key"}, "/auth/v1/otp", R"({"email":"a@b.c"})"));
  EXPECT_EQ(sent, Result<std::string>("{}"));
  // A redirect is a reply like any other for auth_post, so this is a success with status 307.
  auto moved = auth_post({auth.url, "anon-key"}, "/redirect", "{}");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->status, 307);
  const auto asked = auth.requests();
  // Three posts made three requests: nothing was sent again after the 307.
  ASSERT_EQ(asked.size(), 3u);
  // Index 1 is the accepted request; index 0 carried the wrong key.
  EXPECT_EQ(asked[1]["apikey"], "anon-key");
  EXPECT_EQ(asked[1]["content_type"], "application/json");
  EXPECT_EQ(asked[1]["body"], nlohmann::json({{"email", "a@b.c"}}));

  // With the service stopped its address no longer answers, which must give an error with a text,
  // not a reply.
  auth.child->stop();
  auto gone = auth_post({auth.url, "anon-key"}, "/auth/v1/otp", "{}");
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().is(ErrorKind::refused)) << gone.error().to_string();
  EXPECT_FALSE(gone.error().to_string().empty());
}

}  // namespace
}  // namespace tavrin::desktop::account
