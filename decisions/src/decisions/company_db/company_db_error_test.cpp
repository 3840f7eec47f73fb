/*
 * Runs company_db_answer_error over a table of statuses and bodies and compares the whole variant,
 * payload included. A second test covers the cut of a long body and the flag's other value.
 */
#include "decisions/company_db/company_db_error.h"

#include <gtest/gtest.h>

namespace tavrin::decisions {
namespace {

using E = CompanyDbError;

TEST(CompanyDbAnswerError, ClassifiesByStatusAndCode) {
  // Longer than the 200 characters that Other keeps, so the last row shows the cut.
  const std::string long_body(300, 'x');
  struct Case {
    std::uint16_t status;
    std::string body;
    std::optional<E> want;
  };
  // The rows cover both kinds of decision. A 403 with an HTML body is still Forbidden, with an
  // empty message, while a 404 or 409 without a known code becomes Other. A workspace may be an
  // object or a two-element array, and one without a name leaves the list empty. The 409
  // "conflict" row has no message, so its body serves as the message.
  const Case cases[] = {
      {200, "not json", std::nullopt},
      {299, "", std::nullopt},
      {401, "", E{E::Unauthorized{true}}},
      {402, R"({"error": {"code": "plan"}})", E{E::PlanRequired{}}},
      {403, R"({"error": {"message": "Not your firm"}})", E{E::Forbidden{"Not your firm"}}},
      {403, "<html>", E{E::Forbidden{""}}},
      {404, R"({"error": {"code": "not_found", "message": "gone"}})", E{E::NotFound{}}},
      {404, R"({"error": {"code": "market_not_covered", "message": "Only SE"}})",
       E{E::MarketNotCovered{"Only SE"}}},
      {404, "Not Found: /companies/x", E{E::Other{404, "Not Found: /companies/x"}}},
      {404, R"({"error": {"code": "other", "message": "odd"}})", E{E::Other{404, "odd"}}},
      {409, R"({"error": {"code": "workspace_ambiguous"}})", E{E::WorkspaceAmbiguous{}}},
      {409,
       R"({"error": {"code": "workspace_ambiguous", "workspaces": [{"workspace_id": "w1", "name": "Firm"}, ["w2", "Two"]]}})",
       E{E::WorkspaceAmbiguous{{{"w1", "Firm"}, {"w2", "Two"}}}}},
      {409, R"({"error": {"code": "workspace_ambiguous", "workspaces": [{"workspace_id": "w1"}]}})",
       E{E::WorkspaceAmbiguous{}}},
      {409, R"({"error": {"code": "conflict"}})", E{E::Other{409, R"({"error": {"code": "conflict"}})"}}},
      {429, R"({"error": {"retry_after": 30}})", E{E::RateLimited{30}}},
      {429, R"({"error": {"retry_after": 2.5}})", E{E::RateLimited{}}},
      {429, R"({"error": {"retry_after": "soon"}})", E{E::RateLimited{}}},
      {429, R"({"error": {"retry_after": -1}})", E{E::RateLimited{}}},
      {500, R"({"error": {"message": ""}})", E{E::Other{500, R"({"error": {"message": ""}})"}}},
      {500, long_body, E{E::Other{500, std::string(200, 'x')}}},
  };
  for (const auto& c : cases) {
    // Names the failing row; the body is cut to 60 bytes so that the long one does not flood the
    // output.
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body.substr(0, 60));
    // The flag is true for every row, which is why the 401 row wants Unauthorized{true}.
    EXPECT_EQ(company_db_answer_error(c.status, c.body, true), c.want);
  }
}

TEST(CompanyDbAnswerError, BodyIsCutByCharactersNotBytes) {
  std::string body;
  // "é" takes two bytes in UTF-8, so the body has 250 characters in 500 bytes. A cut at 200 bytes
  // would keep only 100 of them, not the 200 wanted below.
  for (int i = 0; i < 250; ++i) body += "é";
  const auto error = company_db_answer_error(500, body, false);
  ASSERT_TRUE(error);
  std::string want;
  for (int i = 0; i < 200; ++i) want += "é";
  EXPECT_EQ(*error, (E{E::Other{500, want}}));
  EXPECT_EQ(company_db_answer_error(401, "", false), (E{E::Unauthorized{false}}));
}

}  // namespace
}  // namespace tavrin::decisions
