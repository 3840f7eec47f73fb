#include "decisions/other_editions/naf_review/review_answer.h"

#include <fmt/format.h>

#include "codec/json_text_in.h"
#include "decisions/other_editions/naf_records/citation.h"
#include "text/trim.h"

namespace tavrin::decisions {
namespace {

// Whether one whole JSON object starts at the start of `text` and has a `checked` or a `doubts`
// member at its top level; the values are skipped, not built.
bool is_answer_object(std::string_view text) {
  codec::JsonTextIn in(text);
  bool found = false;
  try {
    in.begin_object();
    bool first = true;
    std::string_view key;
    while (in.next_key(first, key)) {
      if (key == "checked" || key == "doubts") found = true;
      in.colon();
      in.skip_value();
    }
    in.end_object();
  } catch (const codec::JsonReadError&) {
    return false;
  }
  return found;
}

}  // namespace

std::optional<std::size_t> find_pass_answer(std::string_view answer) {
  for (std::size_t at = answer.rfind('{'); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : answer.rfind('{', at - 1))
    if (is_answer_object(answer.substr(at))) return at;
  return std::nullopt;
}

Result<ReviewOutcome> read_pass_output(std::string_view answer) {
  const auto at = find_pass_answer(answer);
  if (!at)
    return fail(ErrorKind::malformed,
                "the review pass gave no answer (a JSON object with `checked` and `doubts`)");
  // Read from the text itself, not from a parsed value, so a repeated member is still seen.
  auto pass = read_tool_answer_text<PassOutput>(answer.substr(*at), true);
  if (!pass)
    return fail(ErrorKind::malformed,
                fmt::format("the review pass's answer could not be read: {}", pass.error().to_string()));
  if (pass->checked.empty())
    return fail(ErrorKind::malformed, "the review pass checked nothing, so it is not a review");
  for (const Checked& item : pass->checked)
    if (auto source = parse_citation(item.source); !source)
      return fail(std::move(source.error()).context(fmt::format("checked `{}`", item.what)));
  for (const Doubt& doubt : pass->doubts) {
    if (auto source = parse_citation(doubt.source); !source)
      return fail(std::move(source.error()).context(fmt::format("doubt about {}", doubt.about)));
    if (text::trim(doubt.about).empty() || text::trim(doubt.why).empty())
      return fail(ErrorKind::malformed, "a doubt must quote the line it is about and say why");
  }
  ReviewOutcome outcome;
  outcome.verdict = pass->doubts.empty() ? "ok" : "doubts";
  outcome.checked = std::move(pass->checked);
  outcome.doubts = std::move(pass->doubts);
  return outcome;
}

}  // namespace tavrin::decisions
