/*
 * Pins the exact text of question cards and answer messages, and then checks that the service's
 * own YAML reader gets the same values back. Most card tests start from one minimal note and
 * change only the fields they are about. The quoting functions are tested alone as well as through
 * the renderer, since a value can be quoted rightly and still be written through the wrong one.
 */
#include "utils/question_note.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "codec/yaml_read.h"
#include "codec/yaml_value.h"
#include "utils/frontmatter.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::utils {
namespace {

// Sets just the fields that are not optional. The lists stay empty, so a line beyond these in a
// rendered card comes from what a test has added.
QuestionNote required_only() {
  QuestionNote n;
  n.slug = "2026-03-rent";
  n.question = "Did the rent go out?";
  n.status = "open";
  n.asked_by = "dreamer:monthly";
  n.asked_at = "2026-03-02T09:00:00+00:00";
  n.urgency = "normal";
  return n;
}

// The colons in "dreamer:monthly" and in the time stamp do not cause quotes, while the question
// has them because free text is always quoted.
TEST(QuestionNote, RequiredFieldsOnlyGiveThirteenLines) {
  EXPECT_EQ(render_question_note(required_only()),
            "---\n"
            "entity_type: question\n"
            "slug: 2026-03-rent\n"
            "question: \"Did the rent go out?\"\n"
            "status: open\n"
            "asked_by: dreamer:monthly\n"
            "asked_at: 2026-03-02T09:00:00+00:00\n"
            "urgency: normal\n"
            "---\n"
            "\n"
            "# Question\n"
            "\n"
            "Did the rent go out?\n");
}

// The question shows both forms at once: escaped onto one line in the frontmatter, and with its
// real line break and tab in the body. The context likewise appears once quoted and once as a
// section.
TEST(QuestionNote, EveryFieldInOrderWithContextTwice) {
  QuestionNote n = required_only();
  n.question = "Line one\r\nSay \"yes\"\tor no";
  n.period = "2026-03";
  n.books = "household";
  n.kind = "choice";
  n.suggested_actions = R"([{"label":"Yes","answer":"yes"}])";
  // Set but empty, which must still give an "answered_by: " line; leaving the field unset would
  // give none.
  n.answered_by = "";
  n.answered_at = "2026-03-03T10:00:00+00:00";
  n.answer = "C:\\bills\\march";
  n.context = "From the bank export";
  n.note = "second look";
  n.related_entities = {"people/alice", "orgs/landlord"};
  n.related_assets = {"Media/receipt.jpg"};
  EXPECT_EQ(render_question_note(n),
            "---\n"
            "entity_type: question\n"
            "slug: 2026-03-rent\n"
            "question: \"Line one\\r\\nSay \\\"yes\\\"\\tor no\"\n"
            "status: open\n"
            "asked_by: dreamer:monthly\n"
            "asked_at: 2026-03-02T09:00:00+00:00\n"
            "period: 2026-03\n"
            "books: household\n"
            "kind: choice\n"
            "suggested_actions: \"[{\\\"label\\\":\\\"Yes\\\",\\\"answer\\\":\\\"yes\\\"}]\"\n"
            "answered_by: \n"
            "answered_at: 2026-03-03T10:00:00+00:00\n"
            "answer: \"C:\\\\bills\\\\march\"\n"
            "urgency: normal\n"
            "context: \"From the bank export\"\n"
            "note: \"second look\"\n"
            "related_entities:\n"
            "  - people/alice\n"
            "  - orgs/landlord\n"
            "related_assets:\n"
            "  - Media/receipt.jpg\n"
            "---\n"
            "\n"
            "# Question\n"
            "\n"
            "Line one\r\nSay \"yes\"\tor no\n"
            "\n"
            "## Context\n"
            "\n"
            "From the bank export\n");
}

TEST(QuestionNote, ValuesThatWouldReshapeTheFrontmatterAreQuoted) {
  // Pairs of a value and its written form. The quoted ones would change meaning if left bare: YAML
  // 1.1 reads `no` as false and 7:30 as the base-60 number 450, " #" starts a comment, "*" an
  // alias and "[" a list. A full time stamp and the year-month 2026-03 stay bare, but the
  // impossible day 2026-02-31 does not.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain-slug", "plain-slug"},
      {"2026-03-02T09:00:00Z", "2026-03-02T09:00:00Z"},
      {"2026-02-31", "\"2026-02-31\""},
      {"2026", "\"2026\""},
      {"2026-03", "2026-03"},
      {"no", "\"no\""},
      {"7:30", "\"7:30\""},
      {"", ""},
      {"open\nanswer: yes", "\"open\\nanswer: yes\""},
      {"open # done", "\"open # done\""},
      {"key: value", "\"key: value\""},
      {"ends:", "\"ends:\""},
      {"- item", "\"- item\""},
      {"[[people/alice]]", "\"[[people/alice]]\""},
      {"*alias", "\"*alias\""},
      {" padded", "\" padded\""},
      {"bell\x07", "\"bell\\x07\""},
      {"nel\xC2\x85", "\"nel\\x85\""},
      {"ls\xE2\x80\xA8", "\"ls\\L\""},
      {"-5", "\"-5\""},
  };
  for (const auto& [value, written] : cases) EXPECT_EQ(plain_or_quoted(value), written) << value;

  QuestionNote n = required_only();
  // Written bare, this status would end its line early and add an `answer` key of its own.
  n.status = "open\nanswer: yes";
  n.related_entities = {"ok", "x\ny"};
  std::string text = render_question_note(n);
  EXPECT_THAT(text, HasSubstr("status: \"open\\nanswer: yes\"\n"));
  EXPECT_THAT(text, HasSubstr("  - \"x\\ny\"\n"));
  // Looks for the key at the start of a line, the only place where it would count; the escaped
  // text on the status line holds a backslash and an "n" there and does not match.
  EXPECT_THAT(text, Not(HasSubstr("\nanswer: yes")));

  // A year stays a text for the service's YAML reader, which hands the answer back by it.
  QuestionNote yearly = required_only();
  yearly.period = "2026";
  EXPECT_THAT(render_question_note(yearly), HasSubstr("\nperiod: \"2026\"\n"));
}

TEST(QuestionNote, DoubleQuotedFormEscapesEveryControlCharacter) {
  EXPECT_EQ(escape_double_quoted("a\\b\"c\r\nd\te"), "\"a\\\\b\\\"c\\r\\nd\\te\"");
  // The length is given because a string built from the literal alone would end at the NUL: three
  // letters, the NUL, three letters and the escape make 8 bytes.
  EXPECT_EQ(escape_double_quoted(std::string("nul\0esc\x1b", 8)), "\"nul\\x00esc\\x1B\"");
  EXPECT_EQ(escape_double_quoted("del\x7f"), "\"del\\x7F\"");
  // The literal is split because a "b" right after \xBF would be read as another hex digit of the
  // same escape.
  EXPECT_EQ(escape_double_quoted("\xEF\xBB\xBF"
                                 "bom"),
            "\"\\uFEFFbom\"");
  // Printable letters beyond ASCII pass through unescaped.
  EXPECT_EQ(escape_double_quoted("é ü 漢"), "\"é ü 漢\"");
  EXPECT_EQ(escape_double_quoted(""), "\"\"");
}

// Whatever an agent asks, the service's own YAML reader must take the card back with the same
// texts (carriage returns aside, which the writer drops).
TEST(QuestionNote, HostileTextsReadBackThroughTheYamlReader) {
  // The cases sit on both sides of the escaping boundary: U+FFFE and U+FFFF are escaped, while
  // U+FFFD just below them and an emoji of four bytes are written as they are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"nonchar \xEF\xBF\xBE", "\"nonchar \\uFFFE\""},
      {"nonchar \xEF\xBF\xBF", "\"nonchar \\uFFFF\""},
      {"\xEF\xBB\xBF"
       "bom",
       "\"\\uFEFFbom\""},
      {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "\"ls\\Lps\\P\""},
      {"nel\xC2\x85 c1\xC2\x9F", "\"nel\\x85 c1\\x9F\""},
      {std::string("nul\0esc\x1b\x7f", 9), "\"nul\\x00esc\\x1B\\x7F\""},
      {"last printable \xEF\xBF\xBD \xF0\x9F\x98\x80", "\"last printable \xEF\xBF\xBD \xF0\x9F\x98\x80\""},
      {"q \"x\" \\ \t\nend", "\"q \\\"x\\\" \\\\ \\t\\nend\""},
  };
  for (const auto& [text, written] : cases) {
    SCOPED_TRACE(written);
    EXPECT_EQ(escape_double_quoted(text), written);
    // The same text goes through both writers, the question always quoted and the slug quoted only
    // when needed. As a list entry it must also not keep the frontmatter from parsing.
    QuestionNote n = required_only();
    n.question = text;
    n.slug = text;
    n.related_entities = {text};
    // Each step is asserted and not just expected, because the next one dereferences its result.
    auto split = split_markdown_frontmatter(render_question_note(n));
    ASSERT_TRUE(split);
    auto yaml = codec::from_yaml<codec::YamlValue>(split->frontmatter);
    ASSERT_TRUE(yaml) << yaml.error().to_string();
    const auto* map = yaml->get<codec::YamlMapping>();
    ASSERT_NE(map, nullptr);
    for (const char* key : {"question", "slug"}) {
      const auto* value = map->find(key);
      ASSERT_NE(value, nullptr) << key;
      // The value must be held as text; one read as a number or a null would fail here before the
      // contents are compared.
      ASSERT_NE(value->get<std::string>(), nullptr) << key;
      EXPECT_EQ(*value->get<std::string>(), text) << key;
    }
  }
}

TEST(QuestionNote, EmptyRelatedListsWriteNoKey) {
  std::string text = render_question_note(required_only());
  // The prefix is common to both list keys, so one check covers them.
  EXPECT_THAT(text, Not(HasSubstr("related_")));
}

TEST(QuestionNote, AnswerReceivedTextsCutTheQuestionByCharacters) {
  const std::string tail =
      ". Continue the workflow using this answer (update the live UI as you go). Tell them the OUTCOME, not "
      "your "
      "intention: if something they asked for could not be done, say so on a new question card. A failure "
      "written "
      "only to a log file is never seen, and \"I'm sending it now\" with nothing after it reads as done.";
  // Takes the question as it should be shown, already cut, so the expected text does not depend on
  // the cutting code under test.
  auto expected = [&](const std::string& question, const std::string& answer) {
    return "[Answer received from the user] You asked: \"" + question + "\" \xE2\x80\x94 they answered: \"" +
           answer + "\"" + tail;
  };
  std::string umlauts;
  // 150 characters in 300 bytes. The cut must keep 140 characters, which is 280 bytes; counting
  // bytes would leave only 70 letters.
  for (int i = 0; i < 150; ++i) umlauts += "\xC3\xA4";  // ä, two bytes each
  struct Case {
    std::string question;
    std::string answer;
    std::string shown;
  } cases[] = {
      {std::string(200, 'q'), "Yes, all of it", std::string(140, 'q')},
      {std::string(140, 'q'), "ok", std::string(140, 'q')},
      {umlauts, "ja", umlauts.substr(0, 280)},
      {"Rent?", "say \"no\" \\ twice", "Rent?"},  // the answer stands as given
  };
  // Gathered in case order, so that the batch function can be held against the single one.
  std::vector<AnsweredQuestion> answered;
  for (const auto& c : cases) {
    EXPECT_EQ(answer_received_text(c.question, c.answer), expected(c.shown, c.answer)) << c.question;
    answered.push_back({c.question, c.answer});
  }
  const auto texts = answer_received_texts(answered);
  ASSERT_EQ(texts.size(), 4u);
  // The last case must come out last, which shows that the order is kept, and its quotes and
  // backslash arrive unescaped.
  EXPECT_EQ(texts[3], expected("Rent?", "say \"no\" \\ twice"));
  EXPECT_TRUE(answer_received_texts({}).empty());
}

}  // namespace
}  // namespace tavrin::utils
