// Question cards: the Markdown files through which an agent round or the service asks the
// person something. Both programs read and write them by these functions; none touches a file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/card_frontmatter/field_values.h"
#include "text/frontmatter_split.h"

namespace tavrin::decisions {

enum class QuestionKind { login, judgment, setup, missing_doc, allocation, favour, payment, photos };

// The trimmed word as one of the eight kinds ("missing-doc" for missing_doc), matched exactly;
// none for anything else, an empty word or no word.
std::optional<QuestionKind> parse_question_kind(std::optional<std::string_view> word);

struct QuestionCard {
  std::string slug;  // trimmed, never empty
  std::string question;
  std::string status;
  // Present whenever the key is, even with an empty value.
  std::optional<std::string> kind;
  std::optional<std::string> period;
  std::optional<std::string> books;
  std::optional<std::string> asked_by;
  std::optional<std::string> asked_at;
  // Present only with a value.
  std::optional<std::string> note;
  std::optional<std::string> answer;
  std::optional<std::string> review;
  std::vector<std::string> suggested_actions;  // the "|"-separated pieces, trimmed, empties dropped
  friend bool operator==(const QuestionCard&, const QuestionCard&) = default;
};

// The card as the pages read it: every key always written (none as null), the buttons before
// the answer.
template <class V>
void describe(V& v, QuestionCard& r) {
  v.record("QuestionCard");
  v(codec::field("slug", r.slug));
  v(codec::field("question", r.question));
  v(codec::field("status", r.status));
  v(codec::field("kind", r.kind));
  v(codec::field("period", r.period));
  v(codec::field("books", r.books));
  v(codec::field("asked_by", r.asked_by));
  v(codec::field("asked_at", r.asked_at));
  v(codec::field("note", r.note));
  v(codec::field("suggested_actions", r.suggested_actions));
  v(codec::field("answer", r.answer));
  v(codec::field("review", r.review));
}

// None when the text is not a card (no frontmatter by kQuestionCardFrontmatter) or has no
// usable slug.
std::optional<QuestionCard> parse_question_card(std::string_view text);

// The value of the card's first key line of `key` by the walk, unquoted as the card reader shows
// it; none without frontmatter or such a line.
std::optional<std::string> question_card_value(std::string_view text, std::string_view key);

// One key's value as a text reader of the walk reads it (none without the key); `number`: the
// key holds an amount, which YAML may read as the number it writes (codec::yaml_plain_decimal).
struct WalkedValue {
  std::string_view key;
  std::optional<std::string> value;
  bool number = false;
};

// Why a frontmatter (`region`, between the fences) does not read one way, or none: a carriage
// return inside a line (a line break to YAML that the walk does not see), YAML 1.1 and 1.2
// readers that do not read it alike as one mapping (codec::read_yaml_mapping_alike), or a key of
// `walked` whose value YAML reads otherwise than the walk (an empty value and none are alike).
std::optional<std::string> frontmatter_reading_problem(std::string_view region,
                                                       const std::vector<WalkedValue>& walked);

// Why a rewrite of the frontmatter `before` into `after` (both between the fences) does not read
// as meant, or none: `before` or `after` not read by YAML readers alike, a key of `written` that
// YAML does not read as the value written (its text as YAML reads "key: value") or that the walk
// reads otherwise (`after_walked`, which holds those keys), a key of `removed` still there, or
// any other key added, dropped or read as another value than before. The writers of cards and
// bills write nothing when there is one.
std::optional<std::string> frontmatter_rewrite_problem(std::string_view before, std::string_view after,
                                                       const std::vector<FieldUpdate>& written,
                                                       const std::vector<std::string_view>& removed,
                                                       const std::vector<WalkedValue>& after_walked);

// Why the app does not act on the card as it stands, or none: it has no frontmatter, or its
// frontmatter does not read one way (frontmatter_reading_problem over the keys the app and the
// service read: the card's own fields, `about`, `answered_by`, `answered_at`, `dismissed_by`,
// `dismissed_at`, `dismiss_reason`, `picked_up_at`, `studio`), as the card reader walks them.
std::optional<std::string> question_card_reading_problem(std::string_view text);

// card_rewrite_fields read back: the card with the fields set, or why nothing is written (the
// walk refuses it, it does not read one way, or the result does not read as written:
// frontmatter_rewrite_problem).
Result<std::string> card_rewrite_fields_read_back(std::string_view text,
                                                  const std::vector<FieldUpdate>& fields);

// Why a question card cannot be answered or dismissed as it stands (it has no frontmatter, or
// the walk refuses it), or none. The writers then leave it unchanged.
std::optional<std::string> card_rewrite_refusal(std::string_view text);

// The card answered by the person (card_rewrite_fields_read_back): `status` "answered", the
// trimmed answer card-quoted, `answered_by` "user", `answered_at` = now; or why it is not.
Result<std::string> answered_question_card(std::string_view text, std::string_view answer,
                                           std::string_view now);
// The same, the text unchanged when it cannot be answered.
std::string answer_question_card(std::string_view text, std::string_view answer, std::string_view now);

// The card dismissed by the person (card_rewrite_fields_read_back); with a reason that is not
// blank, `dismiss_reason` (card-quoted) and a "## Dismissed (<now>)" section too, in the card's own
// line ends; or why it is not.
Result<std::string> dismissed_question_card(std::string_view text, std::optional<std::string_view> reason,
                                            std::string_view now);
// The same, the text unchanged when it cannot be dismissed.
std::string dismiss_question_card(std::string_view text, std::optional<std::string_view> reason,
                                  std::string_view now);

// The short phrase saying what kind of interruption a card is ("from your accountant", "needs
// your PC", "a judgement call", "a few details", "something to find", "a bill to approve"), or
// none (a favour, no kind).
std::optional<std::string> question_triage_label(std::optional<std::string_view> kind,
                                                 std::optional<std::string_view> asked_by);
// The `shell` catalog key the screens show a phrase by ("triage_needs_mac" for the PC phrase).
std::optional<std::string> question_triage_key(std::string_view phrase);

enum class CheckMark { failed, passed, plain };
struct CheckLine {
  CheckMark mark = CheckMark::plain;
  std::string text;
  friend bool operator==(const CheckLine&, const CheckLine&) = default;
};
// One check of a payment card's note: a failure mark (⛔ ✗ ⚠), a success mark (✓ ✔) or none;
// none for a blank line.
std::optional<CheckLine> parse_check_line(std::string_view line);
std::vector<CheckLine> check_lines_with_mark(const std::vector<CheckLine>& lines, CheckMark mark);
std::string_view check_mark_name(CheckMark mark);

// The money catalog key of a research kind's label ("cost" gives "research_cost"); none for a
// text that is not one of the six kinds.
std::optional<std::string> research_label_key(std::string_view kind);

// The ask the money research screen files for the agent.
std::string research_ask_text(std::string_view kind, std::optional<std::string_view> holding,
                              std::optional<std::string_view> isin, std::optional<std::string_view> account);

}  // namespace tavrin::decisions
