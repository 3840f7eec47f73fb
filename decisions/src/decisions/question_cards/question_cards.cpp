/*
 * Reads question cards, records an answer or a dismissal in their frontmatter, and supplies the
 * words and keys for triage labels, check lines and research asks. The checked writes share one
 * path: the card must be walkable line by line, the walk and YAML must agree on its values, the
 * fields are rewritten, and the result is read again and compared with what was meant. A failure
 * on that path gives a reason instead of a text. Nothing here keeps state or touches a file, so
 * the caller loads and saves the card.
 */
#include "decisions/question_cards/question_cards.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "codec/yaml_alike.h"
#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/card_frontmatter/field_values.h"
#include "text/case.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// The frontmatter's text by the card rule; none when the text has none.
std::optional<std::string_view> card_frontmatter(std::string_view text) {
  const auto span = text::find_frontmatter(text, kQuestionCardFrontmatter);
  if (!span) return std::nullopt;
  return text.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin);
}

// Makes a key written with an empty value look the same as a key that is not there.
std::optional<std::string> non_empty(std::optional<std::string> v) {
  if (v && v->empty()) return std::nullopt;
  return v;
}

// The keys of a card that the app or the service reads as text.
constexpr std::array<std::string_view, 20> kCardReadKeys = {
    "slug",         "question",     "status",         "kind",         "period",
    "books",        "asked_by",     "asked_at",       "note",         "suggested_actions",
    "answer",       "review",       "about",          "answered_by",  "answered_at",
    "dismissed_by", "dismissed_at", "dismiss_reason", "picked_up_at", "studio"};

// The card reader's values of the keys it reads and of `more`.
std::vector<WalkedValue> card_walked_values(std::string_view region,
                                            const std::vector<FieldUpdate>& more = {}) {
  const auto card = CardFrontmatterValues::of_region(region, KeyLineRule::card);
  std::vector<WalkedValue> out;
  for (std::string_view key : kCardReadKeys) out.push_back({key, card.field(key)});
  // Written keys outside the table are walked too, so a rewrite is checked on them as well. The
  // search keeps a key that is already listed from being added twice.
  for (const FieldUpdate& f : more)
    if (std::ranges::find(out, std::string_view(f.key), &WalkedValue::key) == out.end())
      out.push_back({f.key, card.field(f.key)});
  return out;
}

// A frontmatter as YAML readers of the file read it: with the line break before the closing
// fence, which the region leaves out (a block at its end keeps its last line break).
Result<codec::YamlAlikeMapping> read_region_alike(std::string_view region) {
  if (region.empty() || region.ends_with('\n')) return codec::read_yaml_mapping_alike(region);
  return codec::read_yaml_mapping_alike(std::string(region) + "\n");
}

// Counts from 1 at the start of the text passed in. For a region that is the first line of the
// frontmatter, not of the card.
std::size_t line_number_at(std::string_view text, std::size_t at) {
  return 1 + static_cast<std::size_t>(
                 std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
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
  // The selector counts as a mark here so that the loop in parse_check_line also drops it after or
  // between real marks. It never decides whether a line passed or failed.
  if (s.starts_with(kVariation)) return kVariation;
  return std::nullopt;
}

}  // namespace

std::optional<QuestionKind> parse_question_kind(std::optional<std::string_view> word) {
  if (!word) return std::nullopt;
  // Blanks around the word are ignored but its case is not: " login " is known, "Login" is not. An
  // unknown word gives none rather than some default kind.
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
  const CardFrontmatterValues lines(text, kQuestionCardFrontmatter, KeyLineRule::card);
  if (!lines.found()) return std::nullopt;
  auto slug = lines.field("slug");
  // The slug is the one key a card must have. Without it, or with only blanks in it, the text is
  // not taken as a card at all.
  if (!slug) return std::nullopt;
  QuestionCard card;
  card.slug = std::string(text::trim(*slug));
  if (card.slug.empty()) return std::nullopt;
  // A missing question or status becomes an empty text, so callers cannot tell missing from empty
  // for these two. The fields below stay none when their key is missing.
  card.question = lines.field("question").value_or("");
  card.status = lines.field("status").value_or("");
  card.kind = lines.field("kind");
  card.period = lines.field("period");
  card.books = lines.field("books");
  card.asked_by = lines.field("asked_by");
  card.asked_at = lines.field("asked_at");
  card.note = non_empty(lines.field("note"));
  if (auto actions = lines.field("suggested_actions")) {
    std::size_t start = 0;
    for (;;) {
      const auto bar = actions->find('|', start);
      // With no further bar the length is npos, which takes the rest of the text. Empty pieces are
      // dropped, so "Pay | | Wait" gives "Pay" and "Wait".
      const auto piece =
          text::trim(std::string_view(*actions).substr(start, bar == std::string::npos ? bar : bar - start));
      if (!piece.empty()) card.suggested_actions.emplace_back(piece);
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
  }
  card.answer = non_empty(lines.field("answer"));
  card.review = non_empty(lines.field("review"));
  return card;
}

// Unlike parse_question_card this needs no slug, and it hands back the field without turning an
// empty value into none.
std::optional<std::string> question_card_value(std::string_view text, std::string_view key) {
  return CardFrontmatterValues(text, kQuestionCardFrontmatter, KeyLineRule::card).field(key);
}

// Gives the first reason why the line walk and YAML would read this region differently, or none
// when they agree on the walked keys. A carriage return passes before a line feed, before another
// carriage return or at the very end, so a run of them is judged by its last one.
std::optional<std::string> frontmatter_reading_problem(std::string_view region,
                                                       const std::vector<WalkedValue>& walked) {
  // The walk cuts lines at line feeds only; YAML breaks them at a carriage return too.
  for (std::size_t at = region.find('\r'); at != std::string_view::npos; at = region.find('\r', at + 1))
    if (at + 1 < region.size() && region[at + 1] != '\n' && region[at + 1] != '\r')
      return fmt::format(
          "line {} of its frontmatter holds a carriage return inside it, where YAML readers see a line "
          "break that the card and bill readers do not",
          line_number_at(region, at));
  auto mapping = read_region_alike(region);
  if (!mapping)
    return "its frontmatter is not read alike by YAML readers: " + std::string(mapping.error().outermost());
  using Kind = codec::YamlAlikeValue::Kind;
  for (const WalkedValue& walked_value : walked) {
    const codec::YamlAlikeValue yaml = mapping->value(walked_value.key);
    // A key the walk did not find counts as empty. So `answer : x`, which the walk does not take
    // as a key line, compares an empty text with "x" and is reported.
    const std::string line = walked_value.value.value_or("");
    const std::string key(walked_value.key);
    // A number passes only when the caller marked the value as one and its text is the same in
    // both readings. The card values built above set no such mark, so `period: 2026` is refused on
    // a card.
    if (yaml.kind == Kind::number && walked_value.number && yaml.text == line) continue;
    if (yaml.kind == Kind::other || yaml.kind == Kind::number)
      return fmt::format(
          "`{}` reads `{}` line by line but as YAML as another value than a text (a list, a "
          "number, a date, true or null)",
          key, line);
    // A key YAML does not have also becomes empty here, so absent on both sides is agreement.
    const std::string_view as_yaml =
        yaml.kind == Kind::text ? std::string_view(yaml.text) : std::string_view();
    if (as_yaml != line)
      return fmt::format("`{}` reads `{}` line by line but `{}` as YAML", key, line, as_yaml);
  }
  return std::nullopt;
}

// Compares the regions before and after a rewrite. Written keys must read as the value meant,
// removed keys must be gone, and other keys must read as they did, with none added. `after_walked`
// must come from the new region, since it is checked against `after`.
std::optional<std::string> frontmatter_rewrite_problem(std::string_view before, std::string_view after,
                                                       const std::vector<FieldUpdate>& written,
                                                       const std::vector<std::string_view>& removed,
                                                       const std::vector<WalkedValue>& after_walked) {
  auto was = read_region_alike(before);
  if (!was)
    return "its frontmatter is not read alike by YAML readers: " + std::string(was.error().outermost());
  if (auto problem = frontmatter_reading_problem(after, after_walked)) return "once rewritten, " + *problem;
  auto now = read_region_alike(after);
  if (!now) return "once rewritten, its frontmatter does not read as YAML";
  const auto is_written = [&](std::string_view key) {
    return std::ranges::find(written, key, &FieldUpdate::key) != written.end();
  };
  const auto is_removed = [&](std::string_view key) {
    return std::ranges::find(removed, key) != removed.end();
  };
  // When a key is written more than once its last update counts. Going backwards, the first match
  // for a key is that last update, so for a=1 then a=2 only a=2 is checked and a=1 is skipped.
  for (auto f = written.rbegin(); f != written.rend(); ++f) {
    const auto last =
        std::find_if(written.rbegin(), written.rend(), [&](const FieldUpdate& g) { return g.key == f->key; });
    if (last != f) continue;
    // The value is YAML source, not plain text, so it is read by itself to learn what it means. A
    // written `"x"` is then compared as x.
    auto alone = codec::read_yaml_mapping_alike(f->key + ": " + f->value + "\n");
    const codec::YamlAlikeValue meant = alone ? alone->value(f->key) : codec::YamlAlikeValue{};
    if (meant.kind == codec::YamlAlikeValue::Kind::absent)
      return fmt::format("the value written for `{}` does not read as YAML", f->key);
    if (now->value(f->key) != meant)
      return fmt::format("once rewritten, `{}` does not read as the value written", f->key);
  }
  for (std::string_view key : removed)
    if (now->value(key).kind != codec::YamlAlikeValue::Kind::absent)
      return fmt::format("once rewritten, `{}` is still there", key);
  for (const auto& entry : was->entries())
    if (!is_written(entry.key) && !is_removed(entry.key) && !now->same_value(entry.key, *was))
      return fmt::format("once rewritten, `{}` reads otherwise than before", entry.key);
  // Catches a written value that brings in a key of its own, such as the value "1" followed by a
  // line feed and "b: 2".
  for (const auto& entry : now->entries())
    if (!is_written(entry.key) && was->value(entry.key).kind == codec::YamlAlikeValue::Kind::absent)
      return fmt::format("once rewritten, `{}` is there, which was not before", entry.key);
  return std::nullopt;
}

std::optional<std::string> question_card_reading_problem(std::string_view text) {
  const auto frontmatter = card_frontmatter(text);
  if (!frontmatter) return "it has no frontmatter between \"---\" lines";
  return frontmatter_reading_problem(*frontmatter, card_walked_values(*frontmatter));
}

Result<std::string> card_rewrite_fields_read_back(std::string_view text,
                                                  const std::vector<FieldUpdate>& fields) {
  // The walk is checked first, then its agreement with YAML, so a card that fails either is never
  // rewritten. Both reasons go back to the caller as invalid input.
  if (auto refusal = card_rewrite_refusal(text)) return fail(ErrorKind::invalid_input, std::move(*refusal));
  if (auto problem = question_card_reading_problem(text))
    return fail(ErrorKind::invalid_input, std::move(*problem));
  auto rewritten = card_rewrite_fields(text, fields);
  const auto before = card_frontmatter(text);
  const auto after = rewritten ? card_frontmatter(*rewritten) : std::nullopt;
  if (!before || !after) return fail(ErrorKind::invalid_input, "its frontmatter cannot be rewritten");
  // The fields are passed twice: once as what must now stand there, and once so that the walk of
  // the new region covers their keys.
  if (auto problem =
          frontmatter_rewrite_problem(*before, *after, fields, {}, card_walked_values(*after, fields)))
    return fail(ErrorKind::invalid_input, std::move(*problem));
  return std::move(*rewritten);
}

// This asks only whether the lines can be walked and does not compare them with YAML. A card with
// `status` written twice passes here and is stopped by question_card_reading_problem.
std::optional<std::string> card_rewrite_refusal(std::string_view text) {
  const auto frontmatter = card_frontmatter(text);
  if (!frontmatter) return "it has no frontmatter between \"---\" lines";
  return frontmatter_walk_refusal(*frontmatter, KeyLineRule::card);
}

Result<std::string> answered_question_card(std::string_view text, std::string_view answer,
                                           std::string_view now) {
  // The answer is quoted because it may hold line feeds or quotes. The time goes in bare, so a
  // `now` that YAML would read as something other than the same text makes the whole call fail.
  return card_rewrite_fields_read_back(text, {{"status", "answered"},
                                              {"answer", card_quote_string(text::trim(answer))},
                                              {"answered_by", "user"},
                                              {"answered_at", std::string(now)}});
}

// A refused card comes back unchanged and the reason is lost. Use answered_question_card where the
// reason must be shown.
std::string answer_question_card(std::string_view text, std::string_view answer, std::string_view now) {
  auto answered = answered_question_card(text, answer, now);
  return answered ? std::move(*answered) : std::string(text);
}

Result<std::string> dismissed_question_card(std::string_view text, std::optional<std::string_view> reason,
                                            std::string_view now) {
  // A reason of blanks only counts as no reason: neither the dismiss_reason key nor the section in
  // the body is written.
  const std::string_view why = reason ? text::trim(*reason) : std::string_view();
  std::vector<FieldUpdate> fields = {
      {"status", "dismissed"}, {"dismissed_by", "user"}, {"dismissed_at", std::string(now)}};
  if (!why.empty()) fields.push_back({"dismiss_reason", card_quote_string(why)});
  auto rewritten = card_rewrite_fields_read_back(text, fields);
  // Without a reason the body stays as it was, including the line ends at its end.
  if (!rewritten || why.empty()) return rewritten;
  std::string out = std::move(*rewritten);
  // The section takes the card's own line end: its first one.
  const auto lf = out.find('\n');
  const std::string_view eol = lf != std::string::npos && lf > 0 && out[lf - 1] == '\r' ? "\r\n" : "\n";
  // Dropping every line end at the end of the card leaves exactly one blank line before the
  // heading, however many the card had.
  while (out.ends_with('\n')) {
    out.pop_back();
    if (out.ends_with('\r')) out.pop_back();
  }
  // The reason stands here unquoted because this is body text. The section is added after the
  // read-back, which covers the frontmatter only.
  out.append(eol).append(eol).append("## Dismissed (").append(now).append(")");
  out.append(eol).append(eol).append(why).append(eol);
  return out;
}

std::string dismiss_question_card(std::string_view text, std::optional<std::string_view> reason,
                                  std::string_view now) {
  auto dismissed = dismissed_question_card(text, reason, now);
  return dismissed ? std::move(*dismissed) : std::string(text);
}

std::optional<std::string> question_triage_label(std::optional<std::string_view> kind,
                                                 std::optional<std::string_view> asked_by) {
  // The asker is looked at before the kind, so a login card asked by "Accountant" is labelled as
  // from the accountant. With any other asker the kind decides.
  if (asked_by) {
    const std::string_view who = text::trim(*asked_by);
    if (text::ascii_equal_ignoring_case(who, "accountant")) return "from your accountant";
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
    // A favour has no label on purpose of this switch, so callers get none for it just as for an
    // unknown kind.
    case QuestionKind::favour:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> question_triage_key(std::string_view phrase) {
  // These phrases must match the ones question_triage_label returns byte for byte. If a phrase
  // changes there and not here, its key becomes none.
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
  // The first mark alone decides the kind, before any is removed. A tick followed directly by a
  // warning sign is a pass, and both signs are dropped from the text.
  const bool fail =
      std::any_of(kFailMarks.begin(), kFailMarks.end(), [&](auto m) { return t.starts_with(m); });
  const bool pass =
      std::any_of(kPassMarks.begin(), kPassMarks.end(), [&](auto m) { return t.starts_with(m); });
  // A line with no mark keeps its whole trimmed text, even when it starts with the variation
  // selector.
  if (!fail && !pass) return CheckLine{CheckMark::plain, std::string(t)};
  while (auto m = leading_mark(t)) t.remove_prefix(m->size());
  // Blanks are trimmed only after the marks are gone, so a mark that follows a blank stays in the
  // text.
  return CheckLine{fail ? CheckMark::failed : CheckMark::passed, std::string(text::trim(t))};
}

// Keeps the order of the lines, and gives an empty list when none has the mark.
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
  // Reached only by a value outside the enumeration, which is then named as a plain line.
  return "plain";
}

// An unknown kind gives none here, while research_ask_text still writes a full request for it.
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
  // The reset question is the starting value, so it serves "reset" and also any kind the chain
  // below does not know.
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
  // The ISIN and account are used only along with a holding. Holding "Fund A" with ISIN "X" and
  // account "Main" gives " about *Fund A* (ISIN X) in Main"; without a holding the suffix stays
  // empty.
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
