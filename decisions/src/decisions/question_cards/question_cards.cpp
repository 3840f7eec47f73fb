#include "decisions/question_cards/question_cards.h"

#include <algorithm>
#include <array>

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/card_frontmatter/field_values.h"
#include "decisions/yaml/yaml_unquote.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The frontmatter's text by the card rule; none when the text has none.
std::optional<std::string_view> card_frontmatter(std::string_view text) {
  const auto span = text::find_frontmatter(text, kQuestionCardFrontmatter);
  if (!span) return std::nullopt;
  return text.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin);
}

std::vector<std::string> region_lines(std::string_view region) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const auto nl = region.find('\n', start);
    std::string_view line = region.substr(start, nl == std::string_view::npos ? nl : nl - start);
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

bool starts_with_key(std::string_view line, std::string_view key) {
  return line.size() >= key.size() + 2 && line.starts_with(key) && line[key.size()] == ':' &&
         line[key.size() + 1] == ' ';
}

// The unquoted rest of the first line that begins "key: "; none without such a line.
std::optional<std::string> card_field(const std::vector<std::string>& lines, std::string_view key) {
  for (const auto& line : lines) {
    if (starts_with_key(line, key)) return yaml_unquote_scalar(std::string_view(line).substr(key.size() + 2));
  }
  return std::nullopt;
}

std::optional<std::string> non_empty(std::optional<std::string> v) {
  if (v && v->empty()) return std::nullopt;
  return v;
}

// The marks a check line may lead with, by kind; U+FE0F may follow any of them.
constexpr std::array<std::string_view, 3> kFailMarks = {"\u26D4", "\u2717", "\u26A0"};
constexpr std::array<std::string_view, 2> kPassMarks = {"\u2713", "\u2714"};
constexpr std::string_view kVariation = "\uFE0F";

std::optional<std::string_view> leading_mark(std::string_view s) {
  for (auto m : kFailMarks)
    if (s.starts_with(m)) return m;
  for (auto m : kPassMarks)
    if (s.starts_with(m)) return m;
  if (s.starts_with(kVariation)) return kVariation;
  return std::nullopt;
}

}  // namespace

std::optional<QuestionKind> parse_question_kind(std::optional<std::string_view> word) {
  if (!word) return std::nullopt;
  const std::string_view w = text::trim(*word);
  static constexpr std::array<std::pair<std::string_view, QuestionKind>, 8> kinds = {{
      {"login", QuestionKind::login},
      {"judgment", QuestionKind::judgment},
      {"setup", QuestionKind::setup},
      {"missing-doc", QuestionKind::missing_doc},
      {"allocation", QuestionKind::allocation},
      {"favour", QuestionKind::favour},
      {"payment", QuestionKind::payment},
      {"photos", QuestionKind::photos},
  }};
  for (const auto& [name, kind] : kinds)
    if (w == name) return kind;
  return std::nullopt;
}

std::optional<QuestionCard> parse_question_card(std::string_view text) {
  const auto frontmatter = card_frontmatter(text);
  if (!frontmatter) return std::nullopt;
  const auto lines = region_lines(*frontmatter);
  auto slug = card_field(lines, "slug");
  if (!slug) return std::nullopt;
  QuestionCard card;
  card.slug = std::string(text::trim(*slug));
  if (card.slug.empty()) return std::nullopt;
  card.question = card_field(lines, "question").value_or("");
  card.status = card_field(lines, "status").value_or("");
  card.kind = card_field(lines, "kind");
  card.period = card_field(lines, "period");
  card.books = card_field(lines, "books");
  card.asked_by = card_field(lines, "asked_by");
  card.asked_at = card_field(lines, "asked_at");
  card.note = non_empty(card_field(lines, "note"));
  if (auto actions = card_field(lines, "suggested_actions")) {
    std::size_t start = 0;
    for (;;) {
      const auto bar = actions->find('|', start);
      const auto piece =
          text::trim(std::string_view(*actions).substr(start, bar == std::string::npos ? bar : bar - start));
      if (!piece.empty()) card.suggested_actions.emplace_back(piece);
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
  }
  card.answer = non_empty(card_field(lines, "answer"));
  card.review = non_empty(card_field(lines, "review"));
  return card;
}

std::optional<std::string> question_card_value(std::string_view text, std::string_view key) {
  const auto frontmatter = card_frontmatter(text);
  if (!frontmatter) return std::nullopt;
  return card_field(region_lines(*frontmatter), key);
}

std::string card_quote_string(std::string_view text) {
  // yaml_quote_string leaves tabs alone; a card value also writes them as \t.
  const std::string quoted = yaml_quote_string(text);
  std::string out;
  out.reserve(quoted.size());
  for (char c : quoted) {
    if (c == '\t')
      out += "\\t";
    else
      out.push_back(c);
  }
  return out;
}

void set_card_line(std::vector<std::string>& lines, std::string_view key, std::string_view value) {
  std::string line = std::string(key) + ": " + std::string(value);
  for (auto& l : lines)
    if (starts_with_key(l, key)) {
      l = std::move(line);
      return;
    }
  lines.push_back(std::move(line));
}

std::string answer_question_card(std::string_view text, std::string_view answer, std::string_view now) {
  // The reader shows a card that starts with a byte order mark, so the person's answer must land
  // in it too: the mark is kept and the card after it answered.
  if (text.starts_with(kBom))
    return std::string(kBom) + answer_question_card(text.substr(kBom.size()), answer, now);
  const auto span = text::find_frontmatter(text, kQuestionCardFrontmatter);
  if (!span) return std::string(text);
  std::vector<std::string> lines;
  for (auto& l :
       region_lines(text.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin)))
    if (!l.empty()) lines.push_back(std::move(l));
  set_card_line(lines, "status", "answered");
  set_card_line(lines, "answer", card_quote_string(text::trim(answer)));
  set_card_line(lines, "answered_by", "user");
  set_card_line(lines, "answered_at", now);
  std::string out = "---\n";
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  // Both fences are written as "---", so the service's readers, which take that form only, read
  // the answered card too.
  out += "\n---\n";
  out += text.substr(span->body);
  return out;
}

std::string dismiss_question_card(std::string_view text, std::optional<std::string_view> reason,
                                  std::string_view now) {
  const std::string_view why = reason ? text::trim(*reason) : std::string_view();
  std::vector<FieldUpdate> fields = {
      {"status", "dismissed"}, {"dismissed_by", "user"}, {"dismissed_at", std::string(now)}};
  if (!why.empty()) fields.push_back({"dismiss_reason", yaml_quote_string(why)});
  auto rewritten = card_set_frontmatter_fields(text, fields, kQuestionCardFrontmatter);
  if (!rewritten) return std::string(text);
  if (why.empty()) return *rewritten;
  std::string out = std::move(*rewritten);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  out += "\n\n## Dismissed (" + std::string(now) + ")\n\n" + std::string(why) + "\n";
  return out;
}

std::optional<std::string> question_triage_label(std::optional<std::string_view> kind,
                                                 std::optional<std::string_view> asked_by) {
  if (asked_by) {
    const std::string_view who = text::trim(*asked_by);
    if (who.size() == 10 &&
        std::equal(who.begin(), who.end(), std::string_view("accountant").begin(),
                   [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; }))
      return "from your accountant";
  }
  auto k = parse_question_kind(kind);
  if (!k) return std::nullopt;
  switch (*k) {
    case QuestionKind::login:
    case QuestionKind::photos:
      return "needs your PC";
    case QuestionKind::judgment:
    case QuestionKind::allocation:
      return "a judgement call";
    case QuestionKind::setup:
      return "a few details";
    case QuestionKind::missing_doc:
      return "something to find";
    case QuestionKind::payment:
      return "a bill to approve";
    case QuestionKind::favour:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> question_triage_key(std::string_view phrase) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> keys = {{
      {"from your accountant", "triage_from_accountant"},
      {"needs your PC", "triage_needs_mac"},
      {"a judgement call", "triage_judgement"},
      {"a few details", "triage_few_details"},
      {"something to find", "triage_something_to_find"},
      {"a bill to approve", "triage_bill"},
  }};
  for (const auto& [p, key] : keys)
    if (p == phrase) return std::string(key);
  return std::nullopt;
}

std::optional<CheckLine> parse_check_line(std::string_view line) {
  std::string_view t = text::trim(line);
  if (t.empty()) return std::nullopt;
  const bool fail =
      std::any_of(kFailMarks.begin(), kFailMarks.end(), [&](auto m) { return t.starts_with(m); });
  const bool pass =
      std::any_of(kPassMarks.begin(), kPassMarks.end(), [&](auto m) { return t.starts_with(m); });
  if (!fail && !pass) return CheckLine{CheckMark::plain, std::string(t)};
  while (auto m = leading_mark(t)) t.remove_prefix(m->size());
  return CheckLine{fail ? CheckMark::failed : CheckMark::passed, std::string(text::trim(t))};
}

std::vector<CheckLine> check_lines_with_mark(const std::vector<CheckLine>& lines, CheckMark mark) {
  std::vector<CheckLine> out;
  for (const auto& l : lines)
    if (l.mark == mark) out.push_back(l);
  return out;
}

std::string_view check_mark_name(CheckMark mark) {
  switch (mark) {
    case CheckMark::failed:
      return "failed";
    case CheckMark::passed:
      return "passed";
    case CheckMark::plain:
      return "plain";
  }
  return "plain";
}

std::optional<std::string> research_label_key(std::string_view kind) {
  if (kind == "cost") return "research_cost";
  if (kind == "where") return "research_where";
  if (kind == "reset") return "research_reset";
  if (kind == "inside") return "research_inside";
  if (kind == "overlap") return "research_overlap";
  if (kind == "top_companies") return "research_top";
  return std::nullopt;
}

std::string research_ask_text(std::string_view kind, std::optional<std::string_view> holding,
                              std::optional<std::string_view> isin, std::optional<std::string_view> account) {
  std::string_view asked =
      "what happens to their payment at this loan's next reset, from its own terms and today's reference "
      "rate";
  if (kind == "cost")
    asked = "what this holding cost them in money over the last year";
  else if (kind == "where")
    asked = "where in the world their money is, by country and region, counting through the funds";
  else if (kind == "inside")
    asked = "what is inside this fund, one level down";
  else if (kind == "overlap")
    asked = "whether their funds hold the same companies, and how much of each fund that is";
  else if (kind == "top_companies")
    asked = "which companies they own most of, across everything, counting through the funds";
  std::string suffix;
  if (holding && !holding->empty()) {
    suffix = " about *" + std::string(*holding) + "*";
    if (isin && !isin->empty()) suffix += " (ISIN " + std::string(*isin) + ")";
    if (account && !account->empty()) suffix += " in " + std::string(*account);
  }
  return "From What you own: they asked " + std::string(asked) + suffix +
         ". Follow the money-research skill: arithmetic about what they hold, never advice; write the answer "
         "to "
         "`research/` with its data and that data's date, and mark the ask done in `asks/`.";
}

}  // namespace tavrin::decisions
