// The card writers and the card reader take a card's lines by one rule: whatever a hostile or
// hand-edited card holds, answering or dismissing it changes only the keys written, the reader
// then reads what was written, and a YAML reader reads the same.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "codec/yaml_codec.h"
#include "codec/yaml_value.h"
#include "decisions/question_cards/question_cards.h"
#include "decisions/yaml/yaml_unquote.h"
#include "text/lines.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::decisions {
namespace {

// The frontmatter of `card` as YAML, or none when a YAML reader refuses it.
std::optional<codec::YamlValue> card_as_yaml(std::string_view card) {
  const auto span = text::find_frontmatter(card, kQuestionCardFrontmatter);
  if (!span) return std::nullopt;
  auto value = codec::from_yaml<codec::YamlValue>(
      card.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin));
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<std::string> yaml_text(const codec::YamlValue& front, std::string_view key) {
  const auto* map = front.get<codec::YamlMapping>();
  const auto* v = map ? map->find(key) : nullptr;
  const auto* s = v ? v->get<std::string>() : nullptr;
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

// Whether every line of `before` except `gone` stands in `after`, in the same order.
bool keeps_lines(std::string_view before, std::string_view after, const std::vector<std::string_view>& gone) {
  const auto want = text::split_at_line_feeds(before);
  const auto have = text::split_at_line_feeds(after);
  std::size_t at = 0;
  for (std::string_view line : want) {
    if (std::find(gone.begin(), gone.end(), line) != gone.end()) continue;
    while (at < have.size() && have[at] != line) ++at;
    if (at == have.size()) return false;
    ++at;
  }
  return true;
}

struct HostileCard {
  std::string_view name;
  std::string text;
  // Lines that go when the card is answered (the old status and answer, whole).
  std::vector<std::string_view> answer_replaces;
  // Whether the card reads as YAML after it is answered and dismissed.
  bool yaml_after = true;
};

const std::string kTail = "question: \"Why?\"\nkind: judgment\n";

TEST(QuestionCardWriters, HostileCardsKeepTheirOtherLinesAndReadBackAsWritten) {
  const HostileCard cards[] = {
      {"an open quote before the status, closed later",
       "---\nslug: s\nnote: \"see below\nand more\"\nstatus: open\n" + kTail + "---\nBody\n",
       {"status: open"}},
      {"a multi-line answer",
       "---\nslug: s\nstatus: open\nanswer: |\n  line one\n\n  line two\nasked_by: dreamer:money\n" + kTail +
           "---\nBody\n",
       {"status: open", "answer: |", "  line one", "", "  line two"}},
      {"a quoted answer over two lines",
       "---\nslug: s\nstatus: open\nanswer: \"first\n  second\"\n" + kTail + "---\nBody\n",
       {"status: open", "answer: \"first", "  second\""}},
      {"closed by a fence with blanks after it",
       "---\nslug: s\nstatus: open\n" + kTail + "---  \n\nBody\n",
       {"status: open"}},
      {"a blank line after the fence and in the frontmatter",
       "---\nslug: s\n\nstatus: open\n" + kTail + "\n---\n\n\nBody\n",
       {"status: open"}},
      {"CR LF lines",
       "---\r\nslug: s\r\nstatus: open\r\nquestion: \"Why?\"\r\n---\r\n\r\nBody\r\n",
       {"status: open\r"}},
      {"an indented look-alike",
       "---\nslug: s\nnote: |\n  status: open\nstatus: open\n" + kTail + "---\n",
       {"status: open"}},
      {"a comment after the answer",
       "---\nslug: s\nstatus: open\nanswer: old\n# kept\n" + kTail + "---\n",
       {"status: open", "answer: old"}},
  };
  for (const HostileCard& c : cards) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(parse_question_card(c.text));
    const std::string given = "Yes \x1B[1m\x7F \xEF\xBF\xBE \xC2\x85 \xE2\x80\xA8 \xF0\x9F\xBF\xBE\tdone";
    const std::string answered = answer_question_card(c.text, given, "T");
    const auto read = parse_question_card(answered);
    ASSERT_TRUE(read) << answered;
    EXPECT_EQ(read->status, "answered") << answered;
    EXPECT_EQ(read->answer, given) << answered;
    EXPECT_EQ(read->slug, "s") << answered;
    EXPECT_TRUE(keeps_lines(c.text, answered, c.answer_replaces)) << answered;
    // Nothing of the given text is written raw but the printable characters and the quoting.
    EXPECT_THAT(answered, Not(HasSubstr("\x1B")));
    EXPECT_THAT(answered, Not(HasSubstr("\xEF\xBF\xBE")));

    const std::string dismissed = dismiss_question_card(c.text, std::string_view("Not \x1B mine"), "T");
    const auto read_dismissed = parse_question_card(dismissed);
    ASSERT_TRUE(read_dismissed) << dismissed;
    EXPECT_EQ(read_dismissed->status, "dismissed") << dismissed;
    EXPECT_EQ(question_card_value(dismissed, "dismiss_reason"), "Not \x1B mine");
    std::vector<std::string_view> status_only;
    for (std::string_view line : c.answer_replaces)
      if (line.starts_with("status")) status_only.push_back(line);
    EXPECT_TRUE(keeps_lines(c.text, dismissed, status_only)) << dismissed;

    if (!c.yaml_after) continue;
    const auto yaml_answered = card_as_yaml(answered);
    ASSERT_TRUE(yaml_answered) << answered;
    EXPECT_EQ(yaml_text(*yaml_answered, "status"), "answered");
    EXPECT_EQ(yaml_text(*yaml_answered, "answer"), given);
    EXPECT_EQ(yaml_text(*yaml_answered, "slug"), "s");
    const auto yaml_dismissed = card_as_yaml(dismissed);
    ASSERT_TRUE(yaml_dismissed) << dismissed;
    EXPECT_EQ(yaml_text(*yaml_dismissed, "status"), "dismissed");
  }
}

// The reader and the writers walk a card as YAML reads it: the lines of a quoted value that goes
// on are part of it, and a line a writer does not change stays, key line by the rule or not.
TEST(QuestionCardWriters, TheWalkSkipsWhatYamlReadsAsOneValue) {
  struct Case {
    std::string_view what;
    std::string text;
    std::string_view status;  // as the reader and YAML read it
  };
  const Case cases[] = {
      {"a key line inside a quoted question",
       "---\nslug: s\nquestion: \"Is it\nstatus: open?\"\nstatus: open\n---\n", "open"},
      {"a key line inside a single-quoted question",
       "---\nslug: s\nquestion: 'It''s\nstatus: open?'\nstatus: open\n---\n", "open"},
      {"a quoted key of no use", "---\nslug: s\nstatus: open\n\"tag\": x\nquestion: q\n---\n", "open"},
      {"a dotted key", "---\nslug: s\nstatus: open\nx.y: 1\n---\n", "open"},
      {"a key with a space", "---\nslug: s\nstatus: open\ndue date: 2026-11-01\n---\n", "open"},
      {"a plain value going on", "---\nslug: s\nstatus: open\n  still open\nkind: judgment\n---\n",
       "open still open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto card = parse_question_card(c.text);
    ASSERT_TRUE(card);
    if (!c.status.contains(' ')) {
      EXPECT_EQ(card->status, c.status);
    }
    const std::string answered = answer_question_card(c.text, "yes", "T");
    ASSERT_NE(answered, c.text);
    EXPECT_EQ(parse_question_card(answered)->status, "answered") << answered;
    const auto yaml = card_as_yaml(answered);
    ASSERT_TRUE(yaml) << answered;
    EXPECT_EQ(yaml_text(*yaml, "status"), "answered") << answered;
    EXPECT_EQ(yaml_text(*yaml, "answer"), "yes") << answered;
    // Only the status's own lines went.
    std::vector<std::string_view> gone;
    const auto lines = text::split_at_line_feeds(c.text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (!lines[i].starts_with("status:")) continue;
      gone.push_back(lines[i]);
      while (i + 1 < lines.size() && (lines[i + 1].starts_with(' ') || lines[i + 1] == "- open"))
        gone.push_back(lines[++i]);
    }
    EXPECT_TRUE(keeps_lines(c.text, answered, gone)) << answered;
    const auto before = card_as_yaml(c.text);
    ASSERT_TRUE(before);
    for (std::string_view key : {"question", "x.y", "due date", "tag", "kind"})
      EXPECT_EQ(yaml_text(*yaml, key), yaml_text(*before, key)) << key;
  }
}

// A card that is not in a form the writers can rewrite exactly is left as it stands, and the
// reason is given.
TEST(QuestionCardWriters, ACardTheyCannotRewriteExactlyIsLeftWithTheReason) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"---\nslug: s\nnote: \"see below\nstatus: open\n---\n", "never closed"},
      {"---\nslug: s\nstatus: \"open\nquestion: \"Why?\"\n---\n", "closes with more text after it"},
      {"---\nslug: s\nstatus: \"open\" x\n---\n", "text after its closing quote"},
      {"---\nslug: s\nnote: 'open\nstatus: open\n---\n", "never closed"},
      {"---\nslug: s\ntags: [a,\n  b]\nstatus: open\n---\n", "goes on over lines"},
  };
  for (const auto& [text, why] : cases) {
    SCOPED_TRACE(text);
    const auto refusal = card_rewrite_refusal(text);
    ASSERT_TRUE(refusal);
    EXPECT_THAT(*refusal, HasSubstr(why));
    EXPECT_EQ(answer_question_card(text, "yes", "T"), text);
    EXPECT_EQ(dismiss_question_card(text, std::string_view("no"), "T"), text);
    EXPECT_EQ(card_rewrite_fields(text, {{"status", "x"}}), std::nullopt);
  }
  EXPECT_EQ(card_rewrite_refusal("---\nslug: s\nnote: \"a\n  b\" # c\n---\n"), std::nullopt);
  EXPECT_THAT(card_rewrite_refusal("no card").value_or(""), HasSubstr("no frontmatter"));
}

// Cards that YAML readers would read otherwise than the card reader are not written: the
// service reads them as YAML, so an answer written there would be lost or read two ways. The
// reason is given and the card stays as it was.
TEST(QuestionCardWriters, ACardYamlReadsOtherwiseIsLeftWithTheReason) {
  const std::pair<std::string, std::string_view> cases[] = {
      {"---\nslug: s\nstatus: open\nkind: judgment\nstatus: answered\n---\n", "`status` is written twice"},
      {"---\nslug: s\nstatus:\topen\n---\n", "a tab at line 2"},
      {"---\nslug: s\nstatus: open\n\tnote: x\n---\n", "tab character"},
      {"---\nslug: s\nquestion: Which account: A or B?\nstatus: open\n---\n", "does not read as YAML"},
      {"---\nslug: s\nstatus: open\nanswer : x\n---\n", "`answer` reads `` line by line but `x` as YAML"},
      {"---\nslug: s\nstatus: open\n? answer\n: x\n---\n", "`answer` reads ``"},
      {"---\nslug: s\nstatus: open\n\"answer\": x\n---\n", "`answer` reads ``"},
      {"---\nslug: s\nstatus: open\nnote: x\ranswer: y\n---\n", "carriage return inside it"},
      {"---\nslug: s\nstatus: open\nstatus: \"open\"\n  tail\n---\n", "does not read as YAML"},
      {"---\nslug: s\nstatus:\n- open\n---\n", "`status` reads `` line by line but as YAML as another value"},
      {"---\nslug: s\nstatus: open\nperiod: 2026\n---\n", "`period` reads `2026` line by line but as YAML"},
      {"---\nslug: s\nstatus: 'open'\n---\n", "`status` reads `'open'` line by line but `open` as YAML"},
      {"---\nslug: s\nstatus: open\nnote: yes\n---\n", "`note` reads `yes`"},
  };
  for (const auto& [text, why] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(card_rewrite_refusal(text), std::nullopt);
    const auto answered = answered_question_card(text, "yes", "T");
    ASSERT_FALSE(answered);
    EXPECT_THAT(answered.error().outermost(), HasSubstr(why));
    EXPECT_EQ(answer_question_card(text, "yes", "T"), text);
    const auto dismissed = dismissed_question_card(text, std::string_view("no"), "T");
    ASSERT_FALSE(dismissed);
    EXPECT_THAT(dismissed.error().outermost(), HasSubstr(why));
  }
}

// The words of an answer are kept as given (trimmed): a carriage return too, so that the app's
// record of them and the card agree.
TEST(QuestionCardWriters, AnAnswerKeepsItsWords) {
  const std::string card = "---\nslug: s\nstatus: open\n---\n";
  for (std::string_view words : {"first\r\nsecond", "a\rb", "tab\tand \\ \"quote\"", "line\xE2\x80\xA8sep"}) {
    const auto answered = answered_question_card(card, words, "2026-10-24T09:00:00Z");
    ASSERT_TRUE(answered) << words;
    EXPECT_EQ(parse_question_card(*answered)->answer, words);
    const auto yaml = card_as_yaml(*answered);
    ASSERT_TRUE(yaml) << *answered;
    EXPECT_EQ(yaml_text(*yaml, "answer"), words);
    EXPECT_THAT(*answered, Not(HasSubstr("\r")));
  }
}

TEST(QuestionCardWriters, LayoutIsKeptByteForByte) {
  // Fences with blanks after them, a byte-order mark, the blank lines before the body and CR LF
  // lines all stay; a new key takes the file's line end.
  EXPECT_EQ(
      answer_question_card("\xEF\xBB\xBF--- \r\nslug: s\r\nstatus: open\r\n---\t\r\n\r\nB\r\n", "x", "T"),
      "\xEF\xBB\xBF--- \r\nslug: s\r\nstatus: answered\r\nanswer: \"x\"\r\nanswered_by: user\r\n"
      "answered_at: T\r\n---\t\r\n\r\nB\r\n");
  // A line that only begins with "---" is no fence: YAML front-matter readers read on past it.
  for (const char* card : {"---\nslug: s\nstatus: open\n---extra\n\nB\n", "--- card\nslug: s\n---\n",
                           "---\nslug: s\nstatus: open\n---: x\nanswer: planted\n"})
    EXPECT_EQ(answer_question_card(card, "x", "T"), card);
  EXPECT_EQ(dismiss_question_card("---\n---\n\nB\n", std::nullopt, "T"),
            "---\nstatus: dismissed\ndismissed_by: user\ndismissed_at: T\n---\n\nB\n");
  // A card with nothing but fences, closed at the end of the text.
  EXPECT_EQ(card_rewrite_fields("---\nslug: s\n---", {{"a", "1"}}), "---\nslug: s\na: 1\n---");
  EXPECT_EQ(card_rewrite_fields("no card", {{"a", "1"}}), std::nullopt);
  // A dismissal's section takes the card's line end.
  EXPECT_EQ(dismiss_question_card("---\r\nslug: s\r\n---\r\n\r\nB\r\n", std::string_view("no"), "T"),
            "---\r\nslug: s\r\nstatus: dismissed\r\ndismissed_by: user\r\ndismissed_at: T\r\n"
            "dismiss_reason: \"no\"\r\n---\r\n\r\nB\r\n\r\n## Dismissed (T)\r\n\r\nno\r\n");
}

TEST(QuestionCardWriters, QuotedTextReadsBackWhateverItHolds) {
  const std::vector<std::string> pieces = {"a",
                                           "\\",
                                           "\"",
                                           "\n",
                                           "\t",
                                           "\x01",
                                           "\x1B",
                                           "\x7F",
                                           "\xC2\x80",
                                           "\xC2\x9F",
                                           "\xC2\xA0",
                                           "\xC3\xA9",
                                           "\xE2\x80\xA8",
                                           "\xEF\xBB\xBF",
                                           "\xEF\xBF\xBF",
                                           "\xEF\xB7\x90",
                                           "\xF4\x8F\xBF\xBF",
                                           "\xF0\x9F\x98\x80",
                                           "\\x41",
                                           " "};
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), length(0, 10);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (std::size_t n = length(rng); n > 0; --n) text += pieces[pick(rng)];
    const std::string quoted = card_quote_string(text);
    ASSERT_EQ(yaml_unquote_scalar(quoted), text) << quoted;
    // One line of printable characters.
    for (unsigned char c : quoted) ASSERT_TRUE(c >= 0x80 || (c >= 0x20 && c != 0x7F)) << quoted;
    EXPECT_THAT(quoted, Not(HasSubstr("\xEF\xBF\xBF"))) << quoted;
    EXPECT_THAT(quoted, Not(HasSubstr("\xC2\x80"))) << quoted;
    const auto yaml = codec::from_yaml<codec::YamlValue>("a: " + quoted + "\n");
    ASSERT_TRUE(yaml) << quoted << ": " << yaml.error().to_string();
    EXPECT_EQ(yaml_text(*yaml, "a"), text) << quoted;
  }
}

}  // namespace
}  // namespace tavrin::decisions
