/*
 * Runs read_last_fired on small JSON texts. The helper folds a value, a null and a thrown error
 * into one string, so a case is a plain text comparison.
 */
#include "services/registry_index/queries/minute_field.h"

#include <gtest/gtest.h>

#include "codec/json_text_in.h"

namespace tavrin::services {
namespace {

// The value read, "none", or "error: <message>".
std::string read(std::string_view json) {
  codec::JsonTextIn in(json);
  try {
    auto t = read_last_fired(in);
    if (!t) return "none";
    return std::to_string(t->date.year) + "-" + std::to_string(t->date.month) + "-" +
           std::to_string(t->date.day) + " " + std::to_string(t->hour) + ":" + std::to_string(t->minute) +
           ":" + std::to_string(t->second);
  } catch (const codec::JsonReadError& e) {
    return "error: " + e.text();
  }
}

TEST(LastFired, ReadsNullAndMinuteTexts) {
  EXPECT_EQ(read("null"), "none");
  EXPECT_EQ(read(" \n\t null"), "none");
  // The numbers are printed without padding, so 09:05 shows as 9:5, and the second is 0 because
  // the pattern has none.
  EXPECT_EQ(read("\"2025-03-14T09:05\""), "2025-3-14 9:5:0");
}

TEST(LastFired, Failures) {
  // Covers text after the minute, a missing time, a wrong separator, values out of range, and JSON
  // that is neither null nor a string.
  struct Case {
    const char* json;
    const char* error;
  } cases[] = {
      {"\"2025-03-14T09:05:30\"", "trailing input"},
      {"\"2025-03-14T09:05Z\"", "trailing input"},
      {"\"2025-03-14\"", "premature end of input"},
      {"\"2025-03-14 09:05\"", "input contains invalid characters"},
      {"\"2025-13-14T09:05\"", "input is out of range"},
      {"\"2025-03-14T24:00\"", "input is out of range"},
      {"\"2025-02-30T09:05\"", "input is out of range"},
      {"1741943100", "invalid type: integer `1741943100`, expected a string"},
      {"nul", "EOF while parsing a value"},
      {"nill", "expected ident"},
  };
  for (const auto& c : cases) {
    auto got = read(c.json);
    // Compares just the start of the message, so details that follow it may vary.
    EXPECT_TRUE(got.starts_with(std::string("error: ") + c.error)) << c.json << " -> " << got;
  }
}

}  // namespace
}  // namespace tavrin::services
