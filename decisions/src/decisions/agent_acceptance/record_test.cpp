/*
 * Checks the record's JSON text against stored files, then the rules for accepting and declining,
 * then what the reader refuses. The records are built with the same functions that the program
 * uses for an acceptance or a decline, so a change in those or in the JSON layout shows up as a
 * difference from the stored bytes. The file comparison needs QUOBEL_SOURCE_DIR; the other tests
 * run without it.
 */
#include "decisions/agent_acceptance/record.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::decisions {
namespace {

namespace fs = std::filesystem;

// Gives an empty string both when the variable is unset and when the file can't be opened, so
// callers must check for empty before comparing. Binary mode keeps line ends as stored, which a
// byte comparison needs.
std::string stored_acceptance(const std::string& name) {
  const char* source = std::getenv("QUOBEL_SOURCE_DIR");
  if (!source) return {};
  std::ifstream in(fs::path(source) / "decisions/testdata/acceptance" / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

using Question = std::pair<std::string, std::string>;

// The stored texts are what the record operations write, byte for byte, and read back equal.
TEST(AcceptanceRecord, StoredTextsAreWrittenAndReadBack) {
  if (!std::getenv("QUOBEL_SOURCE_DIR")) GTEST_SKIP() << "QUOBEL_SOURCE_DIR is not set";
  const AcceptanceRecord fresh =
      acceptance_record_for_trigger(std::nullopt, "2026-11-02T09:14:00Z", std::nullopt, std::nullopt);
  // The question holds double quotes, which JSON must escape, and a curly apostrophe outside
  // ASCII, so the stored file pins down how both are written.
  const AcceptanceRecord with_question =
      acceptance_record_for_trigger(std::nullopt, "2026-11-03T18:02:41Z", "login-nordea-2026-10",
                                    Question{"login-nordea-2026-10",
                                             "May I sign in to Nordea as you to fetch October’s statement? "
                                             "It says \"Tap to confirm\" on the phone."});
  // The third decline repeats the first, so two triggers remain, in the order they were first
  // declined.
  const AcceptanceRecord declined_twice = acceptance_add_trigger(
      acceptance_add_trigger(acceptance_add_trigger(std::nullopt, "login-nordea-2026-10"),
                             "login-amex-2026-10"),
      "login-nordea-2026-10");
  const AcceptanceRecord accepted_then_declined = acceptance_add_trigger(fresh, "login-amex-2026-10");
  // The table points at the records above, which have to outlive the loop.
  const std::pair<const char*, const AcceptanceRecord*> cases[] = {
      {"new-record.json", &fresh},
      {"accepted-with-question.json", &with_question},
      {"declined-at-two-cards.json", &declined_twice},
      {"accepted-then-declined.json", &accepted_then_declined},
  };
  for (const auto& [name, record] : cases) {
    const std::string stored = stored_acceptance(name);
    ASSERT_FALSE(stored.empty()) << name;
    // Equal text alone would miss a reader that drops a field, so the stored text is also read
    // back and compared as a record.
    EXPECT_EQ(acceptance_record_json(*record), stored) << name;
    EXPECT_EQ(read_acceptance_record(stored), *record) << name;
  }
}

TEST(AcceptanceRecord, AcceptingAndDeclining) {
  const AcceptanceRecord fresh =
      acceptance_record_for_trigger(std::nullopt, "2026-11-02T09:14:00Z", std::nullopt, std::nullopt);
  EXPECT_EQ(fresh.atTrigger, "setup:browser-check");
  EXPECT_EQ(fresh.wording, 4);
  EXPECT_EQ(fresh.product, "Quobel");
  EXPECT_FALSE(fresh.atQuestion);
  EXPECT_FALSE(fresh.atQuestionText);
  EXPECT_TRUE(fresh.declined.empty());

  // The first acceptance stands: a later one at another card changes nothing, to the byte.
  const AcceptanceRecord again =
      acceptance_record_for_trigger(fresh, "2027-01-01T00:00:00Z", "login-x", Question{"login-x", "?"});
  EXPECT_EQ(acceptance_record_json(again), acceptance_record_json(fresh));

  // Declines made before the acceptance are kept; every other old value goes.
  AcceptanceRecord declined_only = acceptance_add_trigger(std::nullopt, std::nullopt);
  // Set by hand, as a decline doesn't fill this field. With acceptedAt still absent the record
  // counts as not accepted, so the next call builds a new one and must leave this value behind.
  declined_only.atQuestion = "stale";
  const AcceptanceRecord after =
      acceptance_record_for_trigger(declined_only, "2026-11-05T10:00:00Z", "login-y", std::nullopt);
  EXPECT_EQ(after.declined, std::vector<std::string>{"setup:browser-check"});
  EXPECT_EQ(after.atTrigger, "login-y");
  EXPECT_FALSE(after.atQuestion);
  EXPECT_EQ(after.acceptedAt, "2026-11-05T10:00:00Z");

  // A decline after the acceptance keeps it; the same trigger counts once, compared exactly.
  const AcceptanceRecord later = acceptance_add_trigger(acceptance_add_trigger(fresh, "Login-Y"), "login-y");
  EXPECT_EQ(later.acceptedAt, fresh.acceptedAt);
  EXPECT_EQ(later.declined, (std::vector<std::string>{"Login-Y", "login-y"}));
  // Declining again at a known trigger gives an equal record, with no second entry and no change
  // of order.
  EXPECT_EQ(acceptance_add_trigger(later, "login-y"), later);
}

TEST(AcceptanceRecord, StrictReading) {
  // Any key order, unknown keys skipped (and gone at the next write), missing ones absent.
  auto extra = read_acceptance_record(R"({"declined":["a"],"note":{"x":[1]},"acceptedAt":"",)"
                                      R"("product":"Quobel"})");
  ASSERT_TRUE(extra);
  // An empty string is kept as a present value, unlike a missing key, which leaves the field
  // without one.
  EXPECT_EQ(extra->acceptedAt, "");
  EXPECT_EQ(extra->declined, std::vector<std::string>{"a"});
  EXPECT_THAT(acceptance_record_json(*extra), Not(HasSubstr("note")));
  auto bare = read_acceptance_record("{}");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, AcceptanceRecord{});

  // The two arrays, the empty text and the plain words are turned away by the check for an opening
  // brace. The others start like an object and must be refused by the parser: wrong types, a key
  // given twice, a null list, a fraction for a whole number, a missing closing brace and text
  // after the end.
  const char* unreadable[] = {
      R"({"acceptedAt":"2026-11-02T09:14:00Z","wording":"4"})",
      R"({"acceptedAt":"2026-11-02T09:14:00Z","acceptedAt":"2026-11-03T09:14:00Z"})",
      R"({"declined":null})",
      R"({"declined":["a",1]})",
      R"({"wording":4.5})",
      R"({"acceptedAt":"2026-11-02T09:14:00Z")",
      R"([])",
      R"(["2026-11-02T09:14:00Z",4,"Quobel","setup:browser-check",null,null,[]])",
      "",
      "not json",
      R"({"acceptedAt":"x"} trailing)",
  };
  for (const char* text : unreadable) EXPECT_FALSE(read_acceptance_record(text)) << text;
}

}  // namespace
}  // namespace tavrin::decisions
