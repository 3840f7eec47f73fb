// The field checks of a new card and the small answer texts of the question tools.
#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "base/error.h"
#include "codec/debug_text.h"
#include "decisions/question_cards/question_cards.h"
#include "mcp/tool_results.h"
#include "mcp/tool_support/question_cards.h"
#include "services/path_guard.h"
#include "text/trim.h"

namespace tavrin::mcp {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMostSuggestedActions = 3;
// Used only in the refusal text. What is accepted is decided by decisions::parse_question_kind, so
// a change to the kinds there has to be repeated here.
constexpr std::string_view kQuestionKindWords =
    "login, judgment, setup, missing-doc, allocation, favour, payment, photos";

}  // namespace

// There are three outcomes: a refusal, a success holding none (no line is written) and a success
// holding the trimmed word. " login " gives "login", and a kind of spaces only gives none, not a
// refusal.
CardValueCheck validate_question_kind(const std::optional<std::string>& kind) {
  if (!kind) return std::nullopt;
  const std::string_view word = text::trim(*kind);
  if (word.empty()) return std::nullopt;
  if (!decisions::parse_question_kind(word))
    return fail(fmt::format("unknown kind {} \u2014 expected one of {}", codec::debug_quoted(word),
                            kQuestionKindWords));
  return std::string(word);
}

// Builds one line in the order given. "Yes" answered "Yes" followed by "No" answered "Not this
// year" gives `Yes | No => Not this year`: the first answer equals its label and is left out.
CardValueCheck render_suggested_actions(const std::vector<decisions::SuggestedActionParam>& actions) {
  if (actions.empty()) return std::nullopt;
  if (actions.size() > kMostSuggestedActions)
    return fail(
        fmt::format("{} suggested actions \u2014 at most {} are allowed. Past three they stop being "
                    "shortcuts and become a form, "
                    "and the answer field is right there.",
                    actions.size(), kMostSuggestedActions));
  // Holds the trimmed labels seen so far, so "Yes" and " Yes " are the same label. The comparison
  // is exact, so "Yes" and "yes" may stand together.
  std::vector<std::string_view> labels;
  std::string out;
  for (const auto& action : actions) {
    const std::string_view label = text::trim(action.label);
    if (label.empty()) return fail(std::string("a suggested action needs a label"));
    for (std::string_view separator : {std::string_view("|"), std::string_view("=>")})
      if (label.find(separator) != std::string_view::npos)
        return fail(
            fmt::format("suggested action label {} contains {}, which separates the list on disk \u2014 "
                        "choose wording without it",
                        codec::debug_quoted(label), codec::debug_quoted(separator)));
    if (std::find(labels.begin(), labels.end(), label) != labels.end())
      return fail(fmt::format("suggested action {} is listed twice", codec::debug_quoted(label)));
    labels.push_back(label);
    if (!out.empty()) out += " | ";
    out += label;
    const std::string_view answer = action.answer ? text::trim(*action.answer) : std::string_view();
    if (!answer.empty() && answer != label) {
      // Only the bar is refused here. An answer may hold "=>", since labels cannot: the first "=>"
      // of an entry is therefore the separator, and whatever follows belongs to the answer.
      if (answer.find('|') != std::string_view::npos)
        return fail(fmt::format("suggested action answer {} contains '|', which separates the list on disk",
                                codec::debug_quoted(answer)));
      out += " => ";
      out += answer;
    }
  }
  return out;
}

std::variant<ReviewDraft, ProtocolError> resolve_review_draft(const ConfigOr<fs::path>& vault,
                                                              std::string_view review) {
  // Comes first for an absolute `review` too, so a set-up failure ends the call whatever the path.
  // The std::get below relies on it, as it would throw on a vault that holds an error.
  if (const auto* error = std::get_if<ProtocolError>(&vault)) return *error;
  const fs::path given(review);
  const fs::path path = given.is_absolute() ? given : std::get<fs::path>(vault) / given;
  // The app opens the draft for the person: the file tools' guard decides what it may show, and,
  // as a page can be read back by a tool, never a file of the private or configuration folder.
  if (auto refusal = services::refuse_protected_path(path.string()))
    return ReviewDraft{true, std::move(*refusal)};
  if (auto refusal = services::refuse_read_path(path.string())) return ReviewDraft{true, std::move(*refusal)};
  // The comparison is exact: "draft.MD" and "draft.markdown" are refused as well.
  if (path.extension() != ".md")
    return ReviewDraft{true,
                       fmt::format("`review: {}` is not a Markdown file: name the draft's .md file. The app "
                                   "draws it with review-md (diagrams and the images beside it included), so "
                                   "do not render it yourself.",
                                   review)};
  // Looked at last, so that a path the guards refuse gets their text and not the one below. The
  // error code keeps a failed look from throwing; a folder named "x.md" also ends in this refusal.
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || ec)
    return ReviewDraft{true, fmt::format("`review: {}` does not exist ({}): write the draft first, then ask.",
                                         review, path.string())};
  return ReviewDraft{false, path.string()};
}

// Trimming serves the test only: "  yes " comes back with its spaces, and "   " gives none.
std::optional<std::string> non_blank_string(const std::optional<std::string>& text) {
  if (!text || text::trim(*text).empty()) return std::nullopt;
  return text;
}

// A present but empty answer still gives a line, with nothing between the quotes; only an absent
// one gives none.
std::optional<std::string> format_optional_card_line(const std::optional<std::string>& answer) {
  if (!answer) return std::nullopt;
  return fmt::format("\n   They answered: \"{}\"", *answer);
}

// The path of a written card is not used, only whether there is one, so a caller can end the call
// on a value and carry on otherwise.
std::optional<ProtocolError> optional_error_text(const Result<fs::path>& written) {
  if (written) return std::nullopt;
  return internal_error("Failed to write question: " + written.error().to_string());
}

}  // namespace tavrin::mcp
