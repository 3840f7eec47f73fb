/*
 * Pins the JSON text of geocode requests and answers, what the readers accept and refuse, and how
 * error texts are classified. Written JSON is compared as exact text, so a change in member order,
 * names or spacing fails here.
 */
#include "utils/geocode_records.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

namespace tavrin::utils {
namespace {

TEST(GeocodeRecords, RequestIsCompactWithWholeNumbersKeepingTheirPoint) {
  EXPECT_EQ(coords_to_json({{59.329, 18.069}, {0, -30}}),
            R"([{"latitude":59.329,"longitude":18.069},{"latitude":0.0,"longitude":-30.0}])");
  EXPECT_EQ(coords_to_json({}), "[]");
}

// An object's members may come in either order and unknown ones are ignored; an array fills the
// record in the order describe lists its fields, so [3.5,-4] is latitude 3.5, longitude -4.
TEST(GeocodeRecords, CoordinatesReadFromObjectsOrPairs) {
  auto read = coords_from_json(R"([{"longitude":2,"latitude":1,"extra":true},[3.5,-4]] )");
  ASSERT_TRUE(read) << read.error().to_string();
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].latitude, 1);
  EXPECT_EQ((*read)[0].longitude, 2);
  EXPECT_EQ((*read)[1].latitude, 3.5);
  EXPECT_EQ((*read)[1].longitude, -4);
}

// Only a part of each message is compared, which leaves the reader free to add a position such as
// line and column.
TEST(GeocodeRecords, BadRequestsNameTheirFault) {
  struct Case {
    const char* text;
    const char* error_part;
  };
  for (const Case& c : {Case{R"([{"latitude":1}])", "missing field `longitude`"},
                        Case{R"([{"latitude":1,"longitude":2,"latitude":3}])", "duplicate field `latitude`"},
                        Case{R"({"latitude":1,"longitude":2})", "invalid type"},
                        Case{R"([[1]])", "invalid length 1"}, Case{"[] x", "trailing"}, Case{"", ""}}) {
    auto read = coords_from_json(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_THAT(read.error().to_string(), HasSubstr(c.error_part)) << read.error().to_string();
  }
}

TEST(GeocodeRecords, AnswersWriteEveryMemberAndReadMissingAsAbsent) {
  GeocodeResult stockholm{"Stockholm", "Sweden", "Stockholm", std::nullopt, std::nullopt};
  EXPECT_EQ(
      geocode_results_to_json({stockholm, {}}),
      R"([{"locality":"Stockholm","country":"Sweden","adminArea":"Stockholm","subLocality":null,)"
      R"("error":null},{"locality":null,"country":null,"adminArea":null,"subLocality":null,"error":null}])");

  // A missing member and an explicit null both read as absent. The five-element array sets `error`
  // last, and the line feed after it is accepted.
  auto read =
      geocode_results_from_json(R"([{"country":"Sweden"},{"error":null},["A","B",null,null,"rate limited"]])"
                                "\n");
  ASSERT_TRUE(read) << read.error().to_string();
  ASSERT_EQ(read->size(), 3u);
  // The outer parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ((*read)[0], (GeocodeResult{std::nullopt, "Sweden", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ((*read)[1], GeocodeResult{});
  EXPECT_EQ((*read)[2], (GeocodeResult{"A", "B", std::nullopt, std::nullopt, "rate limited"}));
}

// In "inaccurate" the letter "u" stands before "rate", so it is no rate limit; in "rate-limited" a
// space does, and "ratelimit" starts the text.
TEST(GeocodeAnswerErrorKind, ThrottlingRateLimitsAndMissingPlaces) {
  const std::vector<std::pair<std::string_view, ErrorKind>> cases = {
      {"Throttled by the geocoder", ErrorKind::rate_limited},
      {"request throttling", ErrorKind::rate_limited},
      {"RATE LIMIT exceeded", ErrorKind::rate_limited},
      {"error: rate-limited", ErrorKind::rate_limited},
      {"ratelimit", ErrorKind::rate_limited},
      {"Generated too fast", ErrorKind::unavailable},  // "rate" inside "generate"
      {"inaccurate fix", ErrorKind::unavailable},
      {"No result for this place", ErrorKind::not_found},
      {"network is down", ErrorKind::unavailable},
      {"", ErrorKind::unavailable},
  };
  for (const auto& [text, kind] : cases) EXPECT_EQ(geocode_answer_error_kind(text), kind) << text;
}

}  // namespace
}  // namespace tavrin::utils
