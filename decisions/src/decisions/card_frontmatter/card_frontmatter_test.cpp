/*
 * Checks the frontmatter reader and writer through tables of small literal cards. The first tests
 * cover the fence split and the key rule of a single line, since the later ones build on both. The
 * middle tests read values, through the free functions and through a reader object walked once.
 * The last ones rewrite cards and compare the whole resulting text, so a lost line end or a moved
 * line fails as surely as a wrong value. The literals live for the whole run, which the readers
 * need because they keep views of the text.
 */
#include "decisions/card_frontmatter/card_frontmatter.h"

#include <gtest/gtest.h>

#include "decisions/card_frontmatter/field_values.h"

namespace tavrin::decisions {
namespace {

using Split = std::optional<std::pair<std::string, std::string>>;

// Turns the result into a pair because SplitCard declares no equality, while EXPECT_EQ must
// compare the optional as a whole.
Split split(std::string_view text) {
  auto s = card_split_frontmatter(text);
  if (!s) return std::nullopt;
  return std::pair{s->frontmatter, s->body};
}

TEST(CardSplitFrontmatter, FencesAndBody) {
  struct Case {
    std::string_view text;
    Split want;
  };
  // The frontmatter starts at offset 4 when a line feed directly follows the opening "---", else
  // at 3. So "---\ntitle: A\n---\nBody" gives the 9 bytes from 4 up to the closing line at 13,
  // while after "---\r\n" or "---  \n" the rest of the opening line stays in the frontmatter. Code
  // that changes this offset changes what callers see in front of the first key.
  const Case cases[] = {
      {"---\ntitle: A\n---\nBody", {{"title: A\n", "Body"}}},
      {"---\ntitle: A\n---", {{"title: A\n", ""}}},
      {"---\n---\nBody", {{"", "Body"}}},
      {"---\na: 1\n--- \nBody", {{"a: 1\n", "Body"}}},   // trailing space on the fence
      {"---\na: 1\n---\r\nBody", {{"a: 1\n", "Body"}}},  // CR on the fence
      {"---\r\na: 1\r\n---\r\nB\r\n", {{"\r\na: 1\r\n", "B\r\n"}}},
      {"---  \na: 1\n---\n", {{"  \na: 1\n", ""}}},  // blanks after the opening fence
      {"--- x\na: 1\n---\n", std::nullopt},          // a line that only begins with --- is none
      {"----\na: 1\n---\n", std::nullopt},
      {"---\na: 1\n---\n\nBody\n---\nmore", {{"a: 1\n", "\nBody\n---\nmore"}}},
      {"---\na: 1\n  ---\nb: 2\n", std::nullopt},  // an indented fence is not one
      {"\xEF\xBB\xBF---\na: 1\n---\n", std::nullopt},
      {"\n---\na: 1\n---\n", std::nullopt},
      {" ---\na: 1\n---\n", std::nullopt},
      {"---", std::nullopt},
      {"---\n", std::nullopt},
      {"--", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.text), c.want) << c.text;
}

TEST(FrontmatterLineKey, KeyLines) {
  struct Case {
    std::string_view line;
    std::optional<std::string_view> key;
  };
  // This is the note rule, so "due_2:x" counts without a space after the colon. In "key : value"
  // the text before the colon is "key ", and the space is no key character. Letters of any script
  // pass, but a byte that does not decode as UTF-8 makes the line keyless.
  const Case cases[] = {
      {"status: open", "status"},
      {"due_2:x", "due_2"},
      {"a: b: c", "a"},
      {"Åsa-1: x", "Åsa-1"},
      {"東京: x", "東京"},
      {"key:", "key"},
      {"key : value", std::nullopt},
      {"# note", std::nullopt},
      {"- item", std::nullopt},
      {"  nested: 1", std::nullopt},
      {"\xC2\xA0k: 1", std::nullopt},  // no-break space first
      {": x", std::nullopt},
      {"no colon", std::nullopt},
      {"", std::nullopt},
      {"k.x: 1", std::nullopt},
      {"\xFFk: 1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(frontmatter_line_key(c.line), c.key) << c.line;
}

TEST(CardFrontmatterValue, ReadsOneKey) {
  struct Case {
    std::string_view text;
    std::string_view key;
    std::optional<std::string> want;
  };
  // A quote that never closes takes every line down to the end, so a "status" below it is not
  // found; the reader ignores the refusal that stops the writer. The first of two equal keys wins.
  // A "#" starts a comment only after a space or tab, which is why "Invoice#12" stays whole and
  // "Invoice #12" is cut. Values over several lines are parsed as YAML, and an empty result such
  // as '' reads as none.
  const Case cases[] = {
      {"---\nstatus: open\nstatus: done\n---\n", "status", "open"},
      {"---\nStatus: open\n---\n", "status", std::nullopt},  // case matters
      {"---\nnote: |\n  status: done\n  more\n---\n", "status", std::nullopt},
      {"---\nnote: |\n  status: done\n  more\n---\n", "note", "status: done\nmore\n"},
      {"---\nnote: |\n  a\n\n  b\nstatus: x\n---\n", "status", "x"},
      {"---\nq: \"first line\nstatus: inside\"\nstatus: open\n---\n", "status", "open"},
      {"---\nq: 'first line\nstatus: inside'\nstatus: open\n---\n", "status", "open"},
      {"---\nq: \"first line\n  second\"\n---\n", "q", "first line second"},
      {"---\nq: \"never closed\nstatus: inside\n---\n", "status", std::nullopt},
      {"---\nname: 'O''Brien'\n---\n", "name", "O'Brien"},
      {"---\nname: 'a' # who\n---\n", "name", "a"},
      {"---\nname: \"a \\\"b\\\" c\\\\d\"\n---\n", "name", "a \"b\" c\\d"},
      {"---\nname: \"line\\nnext\"\n---\n", "name", "line\nnext"},
      {"---\nname: Invoice#12\n---\n", "name", "Invoice#12"},
      {"---\nname: Invoice #12\n---\n", "name", "Invoice"},  // a comment, as YAML reads it
      {"---\nname: \"\n---\n", "name", "\""},
      {"---\na: b: c\n---\n", "a", "b: c"},
      {"---\ndue_2:x\n---\n", "due_2", "x"},
      {"---\r\nname:  x  \r\n---\r\n", "name", "x"},
      {"---\nkey:\n---\n", "key", std::nullopt},
      {"---\nkey: \"\"\n---\n", "key", std::nullopt},
      {"---\nkey: ''\n---\n", "key", std::nullopt},
      {"---\ntitle: x\n---\nkey: body\n", "key", std::nullopt},
      {"\xEF\xBB\xBF---\nkey: x\n---\n", "key", std::nullopt},
      {"no frontmatter", "key", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(card_frontmatter_value(c.text, c.key), c.want) << c.text;
    // Read once for several keys, each key reads the same.
    const CardFrontmatterValues values(c.text);
    EXPECT_EQ(values.value(c.key), c.want) << c.text;
    // A miss between two equal lookups shows that asking for one key leaves the others as they
    // were.
    EXPECT_EQ(values.value("absent"), std::nullopt) << c.text;
    EXPECT_EQ(values.value(c.key), c.want) << c.text;
  }
}

TEST(FrontmatterText, BlankReadsAsMissing) {
  EXPECT_EQ(frontmatter_text("---\nk: \"  \"\n---\n", "k"), std::nullopt);
  // The quotes keep the blanks through unquoting, and the trim comes after it; trimming the raw
  // line alone would leave " word ".
  EXPECT_EQ(frontmatter_text("---\nk: \" word \"\n---\n", "k"), "word");
  EXPECT_EQ(frontmatter_text("---\nk: 'a'\n---\n", "missing"), std::nullopt);
  EXPECT_EQ(frontmatter_text("plain", "k"), std::nullopt);
}

TEST(CardFrontmatterValues, TheCardRuleShowsSingleQuotesAndNeedsASpace) {
  const CardFrontmatterValues card("---\nslug: 'x y'\nurl:http://a\nkind:\n---\n", kQuestionCardFrontmatter,
                                   KeyLineRule::card);
  // The same quoted text under the note rule would read as x y without its quotes.
  EXPECT_EQ(card.field("slug"), "'x y'");
  EXPECT_FALSE(card.has("url"));
  // A bare "kind:" is a key line, so has() is true though field() gives none; the two answer
  // different questions.
  EXPECT_TRUE(card.has("kind"));
  EXPECT_EQ(card.field("kind"), std::nullopt);
  EXPECT_FALSE(CardFrontmatterValues("no card", kQuestionCardFrontmatter, KeyLineRule::card).found());
}

// The one writer as the set-up card, the review stamp and the batches call it over notes' fences.
TEST(CardRewriteKeys, SetsAndRemovesKeysKeepingTheLayout) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::vector<FieldUpdate> fields;
    std::vector<std::string_view> removed;
    std::optional<std::string> want;
  };
  // In the empty card the closing line directly follows the opening one, so the writer emits the
  // added line's end itself. Otherwise the last kept line takes the line end already standing
  // before the closing fence. Updates apply in order, so b set to 1 and then 2 ends as 2 on its
  // old line. Removing "note" drops both lines of its quoted value and the later bare "note:", but
  // not "note : z", whose space before the colon makes it no key.
  const Case cases[] = {
      {"empty frontmatter", "---\n---\nBody", {{"status", "open"}}, {}, "---\nstatus: open\n---\nBody"},
      {"CR LF card keeps its line ends",
       "---\r\na: 1\r\n---\r\nBody",
       {{"b", "2"}},
       {},
       "---\r\na: 1\r\nb: 2\r\n---\r\nBody"},
      {"present key keeps its place",
       "---\na: 1\nstatus: open\nz: 2\n---\n\nB",
       {{"status", "done"}},
       {},
       "---\na: 1\nstatus: done\nz: 2\n---\n\nB"},
      {"a later line of the key goes, so every reader reads the one written",
       "---\nstatus: a\nstatus: b\n---\n",
       {{"status", "c"}},
       {},
       "---\nstatus: c\n---\n"},
      {"a block replaced whole",
       "---\nnote: |\n  old one\n\n  old two\nstatus: open\n---\nB",
       {{"note", "\"new\""}},
       {},
       "---\nnote: \"new\"\nstatus: open\n---\nB"},
      {"a present key set twice",
       "---\nb: 0\na: 1\n---\nB",
       {{"b", "1"}, {"b", "2"}},
       {},
       "---\nb: 2\na: 1\n---\nB"},
      {"an indented look-alike is not the key",
       "---\nnote: |\n  status: x\n---\nB",
       {{"status", "open"}},
       {},
       "---\nnote: |\n  status: x\nstatus: open\n---\nB"},
      {"removed keys go with their values, look-alikes stay",
       "---\nnote: \"one\nstill note\"\nnotes: y\n  note: x\nnote : z\nnote:\n---\nB",
       {},
       {"note"},
       "---\nnotes: y\n  note: x\nnote : z\n---\nB"},
      {"set and removed at once",
       "---\na: 1\nb: 2\nc: 3\n---\nB\n",
       {{"b", "9"}},
       {"a", "c"},
       "---\nb: 9\n---\nB\n"},
      {"a quote never closed is refused, not swallowed",
       "---\nq: \"open\nstatus: open\n---\nB",
       {{"status", "done"}},
       {},
       std::nullopt},
      {"no frontmatter", "Body only", {{"a", "1"}}, {}, std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF---\na: 1\n---\n", {{"a", "2"}}, {}, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(card_rewrite_keys(c.text, c.fields, c.removed, kCardFrontmatter, KeyLineRule::card), c.want)
        << c.name;
}

// The note rule finds the keys card_frontmatter_value reads, whatever follows the colon.
TEST(CardRewriteKeys, TheNoteRuleTakesTheKeysTheNoteReaderReads) {
  const std::string_view text = "---\nanswer_clip:a.wav\nstatus:open\n---\nB";
  EXPECT_EQ(
      card_rewrite_keys(text, {{"status", "answered"}}, {"answer_clip"}, kCardFrontmatter, KeyLineRule::note),
      "---\nstatus: answered\n---\nB");
  // By the card rule neither line is a key, as no space follows the colon. Nothing is removed or
  // replaced, and the new status is added below the old one, so the writer's rule has to match the
  // reader's.
  EXPECT_EQ(
      card_rewrite_keys(text, {{"status", "answered"}}, {"answer_clip"}, kCardFrontmatter, KeyLineRule::card),
      "---\nanswer_clip:a.wav\nstatus:open\nstatus: answered\n---\nB");
}

// FieldUpdate values are written verbatim, so a raw line feed would split the value over two
// lines. Quoting turns it into an escape, and the reader decodes that again.
TEST(CardRewriteKeys, AQuotedLineFeedStaysOneLineAndReadsBack) {
  auto card = card_rewrite_fields("---\n---\n", {{"a", card_quote_string("x\ny\r")}}, kCardFrontmatter);
  // Stops the test here on none, since the next line dereferences the result.
  ASSERT_TRUE(card);
  EXPECT_EQ(*card, "---\na: \"x\\ny\\r\"\n---\n");
  EXPECT_EQ(card_frontmatter_value(*card, "a"), "x\ny\r");
}

}  // namespace
}  // namespace tavrin::decisions
