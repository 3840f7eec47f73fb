/*
 * Checks the question inbox's helpers by value and, through the command table, the text the page
 * receives. Lists of slugs are split by inbox_layout in a table of cases, then the same split is
 * asked for with JSON arguments. Allocation texts and card JSON are compared as whole strings, so
 * a change in spacing, key order or escaping fails a test.
 */
#include "desktop/inbox/inbox_commands.h"

#include <gtest/gtest.h>

#include "desktop/command_test_support.h"

namespace tavrin::desktop {
namespace {

using testing::Answer;
using Slugs = std::vector<std::string>;

// Names count from 1, so numbered(3) is q1, q2, q3 and each name tells its place in the page's
// order; 0 gives an empty list.
Slugs numbered(int n) {
  Slugs out;
  for (int i = 1; i <= n; ++i) out.push_back("q" + std::to_string(i));
  return out;
}

TEST(InboxLayout, SplitsTheSlugsIntoCardsRowsAndHidden) {
  struct Case {
    const char* what;
    Slugs slugs;
    std::optional<std::string> focused;
    bool expanded;
    InboxLayout want;
  };
  const Slugs twelve = numbered(12);
  // Unexpanded, twelve slugs split into 3 cards, 7 rows and 2 hidden, and eleven leave 1 hidden.
  // Expanding moves the hidden ones into the rows, so the count falls to 0.
  const Case cases[] = {
      {"no slugs", {}, std::nullopt, false, {{}, {}, 0}},
      {"no slugs, expanded, a focus that matches nothing", {}, "q1", true, {{}, {}, 0}},
      {"three slugs are all cards", numbered(3), std::nullopt, false, {numbered(3), {}, 0}},
      {"twelve slugs",
       twelve,
       std::nullopt,
       false,
       {{"q1", "q2", "q3"}, {"q4", "q5", "q6", "q7", "q8", "q9", "q10"}, 2}},
      {"twelve slugs, expanded",
       twelve,
       std::nullopt,
       true,
       {{"q1", "q2", "q3"}, {"q4", "q5", "q6", "q7", "q8", "q9", "q10", "q11", "q12"}, 0}},
      {"the focused eleventh comes first and the third card becomes the first row",
       twelve,
       "q11",
       false,
       {{"q11", "q1", "q2"}, {"q3", "q4", "q5", "q6", "q7", "q8", "q9"}, 2}},
      {"a focus already first changes nothing",
       twelve,
       "q1",
       false,
       {{"q1", "q2", "q3"}, {"q4", "q5", "q6", "q7", "q8", "q9", "q10"}, 2}},
      {"a focus is matched exactly",
       twelve,
       "Q11",
       false,
       {{"q1", "q2", "q3"}, {"q4", "q5", "q6", "q7", "q8", "q9", "q10"}, 2}},
      {"only the first of duplicate focused slugs moves; duplicates are kept",
       {"a", "b", "c", "b", "d"},
       "b",
       false,
       {{"b", "a", "c"}, {"b", "d"}, 0}},
      {"eleven slugs leave one hidden",
       numbered(11),
       std::nullopt,
       false,
       {{"q1", "q2", "q3"}, {"q4", "q5", "q6", "q7", "q8", "q9", "q10"}, 1}},
  };
  // The message names the failing case, and EXPECT_EQ lets the loop go on to the others.
  for (const Case& c : cases) EXPECT_EQ(inbox_layout(c.slugs, c.focused, c.expanded), c.want) << c.what;
}

// Through the table as the page calls them: the layout's keys in order, a text answer, and a
// null focus taken as none.
TEST(InboxLayout, AnswersThePageThroughTheCommandTable) {
  using testing::call_app_command;
  EXPECT_EQ(
      call_app_command("inbox_layout", R"({"slugs":["a","b","c","d"],"focused":null,"expanded":false})"),
      (Answer{true, R"({"cards":["a","b","c"],"rows":["d"],"hidden":0})"}));
  // Moving "d" to the front pushes "c", until then the third card, down into the rows.
  EXPECT_EQ(call_app_command("inbox_layout", R"({"slugs":["a","b","c","d"],"focused":"d","expanded":false})"),
            (Answer{true, R"({"cards":["d","a","b"],"rows":["c"],"hidden":0})"}));
  EXPECT_EQ(call_app_command("allocation_fill", R"({"draft":"half to","choice":"Flat"})"),
            (Answer{true, R"("half to Flat")"}));
}

TEST(AllocationFill, AddsTheChoiceAfterWhatWasTyped) {
  struct Case {
    const char* draft;
    const char* want;
  };
  // A draft with text in it is kept as typed, so one that ends in a blank has two blanks before
  // the choice.
  const Case cases[] = {
      {"", "Rent"},
      {" \n\t \r\n", "Rent"},
      // No-break and ideographic spaces are white space too; a zero-width space is not.
      {"\u00a0\u3000\u2028", "Rent"},
      {"\u200b", "\u200b Rent"},
      {"half to", "half to Rent"},
      {"half to ", "half to  Rent"},
      {"  half\n", "  half\n Rent"},
  };
  for (const Case& c : cases) EXPECT_EQ(allocation_fill(c.draft, "Rent"), c.want) << "[" << c.draft << "]";
  // A blank draft is dropped even when the choice is empty, so the two typed blanks do not come
  // back.
  EXPECT_EQ(allocation_fill("  ", ""), "");
}

TEST(QuestionCardsJson, WritesEveryKeyInTheListedOrderWithNullsForMissingValues) {
  decisions::QuestionCard full;
  full.slug = "rent";
  // The quotes here and the newline in the note make the writer escape something.
  full.question = "Which \"account\"?";
  full.status = "open";
  full.kind = "allocation";
  full.period = "2026-03";
  full.books = "bakery";
  full.asked_by = "agent";
  full.asked_at = "2026-04-01T10:00:00Z";
  full.note = "line\nbreak";
  full.suggested_actions = {"Bakery", "Flat"};
  full.answer = "Bakery";
  full.review = "ok";
  // Only text fields are set, two of them empty: an empty kind must stay "" while values never set
  // become null and the actions an empty array.
  decisions::QuestionCard bare;
  bare.slug = "bare";
  bare.question = "";
  bare.status = "open";
  bare.kind = "";
  EXPECT_EQ(
      question_cards_json({full, bare}),
      R"([{"slug":"rent","question":"Which \"account\"?","status":"open","kind":"allocation","period":"2026-03",)"
      R"("books":"bakery","asked_by":"agent","asked_at":"2026-04-01T10:00:00Z","note":"line\nbreak",)"
      R"("suggested_actions":["Bakery","Flat"],"answer":"Bakery","review":"ok"},)"
      R"({"slug":"bare","question":"","status":"open","kind":"","period":null,"books":null,"asked_by":null,)"
      R"("asked_at":null,"note":null,"suggested_actions":[],"answer":null,"review":null}])");
  // No cards is still a list the page can parse, not an empty text.
  EXPECT_EQ(question_cards_json({}), "[]");
}

}  // namespace
}  // namespace tavrin::desktop
