// What the question tools share about question cards: where the active identity's cards lie, the
// checks a new card's fields pass before anything is written, the lines inserted under
// `asked_at`, the reading of recent cards and how close a new question comes to one of them, and
// the small texts their answers are made of. Refusals are texts the tool answers as its error
// result; set-up failures are the -32603 errors the call ends with.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "decisions/ask_question_repair/ask_question_repair.h"
#include "mcp/tool_support/tool_config.h"
#include "services/question_card_filing.h"

namespace tavrin::mcp {

inline constexpr std::size_t kQuestionCardReadLimit = services::kQuestionCardLimit;

// Whether `name` names one entry inside a folder: not empty, "." or "..", and without a "/" or a
// control character.
bool is_plain_path_name(std::string_view name);

// <Registry folder>/<active identity>/questions, created (with its parents, never through a
// link) when it cannot be looked at. -32603 "No data folder configured (tavrin_path is empty)"
// first, as tool_vault_root refuses; "No active identity configured — cannot locate
// questions folder" also for an identity that is not a plain folder name (empty, ".", "..", a
// "/" or a control character), or "Failed to create questions dir {path}: {error}"; errors of
// reading the configuration pass through.
ConfigOr<std::filesystem::path> tool_questions_folder(const McpToolServer& server);

// Files a card's text as services::file_question_card does. Inside a round the cards' folders are
// read-only, so the service files it (POST /questions/card) and the refusal is its own; elsewhere
// it is filed here. A rewrite gives the card as the tool `read` it: the service refuses a round's
// rewrite when the card reads otherwise by then.
Result<bool> file_card(const McpToolServer& server, const std::filesystem::path& card, std::string_view text,
                       services::CardFiling how, std::optional<std::string_view> read = std::nullopt);

// --- Lines under `asked_at` ---------------------------------------------------------------

// `card` with "<key>: <value>\n" just below its first "\nasked_at: " line; unchanged when the
// value is absent or the card has no such line. Each insert lands directly under `asked_at`, so
// the last one inserted stands first.
std::string card_insert_after_asked_at(std::string_view card, std::string_view key,
                                       const std::optional<std::string>& value);
std::string card_insert_about(std::string_view card, const std::optional<std::string>& about);
// The value double-quoted (utils::escape_double_quoted).
std::string card_insert_review(std::string_view card, const std::optional<std::string>& review);
std::string card_insert_talk(std::string_view card, const std::optional<std::string>& talk);

// --- Checks of a new card's fields --------------------------------------------------------

// The value to write (none: leave the line out), or the refusal text.
using CardValueCheck = Result<std::optional<std::string>>;

// The trimmed kind when it is one of login, judgment, setup, missing-doc, allocation, favour,
// payment, photos; none for an absent or blank one; else "unknown kind "x" — expected one of …".
CardValueCheck validate_question_kind(const std::optional<std::string>& kind);

// The `suggested_actions` value: trimmed labels, "label => answer" where a non-blank answer
// differs, joined by " | "; none without actions. Refused: more than three, a blank label, a label
// holding "|" or "=>", a label given twice, an answer holding "|".
CardValueCheck render_suggested_actions(const std::vector<decisions::SuggestedActionParam>& actions);

// The draft a card asks the person to review. `text` is the full path when not refused, else the
// refusal the agent reads.
struct ReviewDraft {
  bool refused = false;
  std::string text;
};
// `review` (trimmed, not empty) taken as it stands when absolute, else below the vault. Refused
// when the path guard refuses it (the app would show the file), when its extension is not
// exactly "md", or when it is not an existing regular file. A vault failure passes through.
std::variant<ReviewDraft, ProtocolError> resolve_review_draft(const ConfigOr<std::filesystem::path>& vault,
                                                              std::string_view review);

// --- Reading cards ------------------------------------------------------------------------

struct QuestionCardSummary {
  std::string slug;
  std::string question;
  std::string status;  // "open" when the card has none
  std::optional<std::string> period;
  std::optional<std::string> answer;
  friend bool operator==(const QuestionCardSummary&, const QuestionCardSummary&) = default;
};

// The card's summary, its values read as the app shows them (decisions::question_card_value);
// none when it cannot be read as UTF-8 text (or is not a regular file, or is huge), has no
// frontmatter or no question. Empty values count as none; the slug falls back to the file's
// stem, the status to "open".
std::optional<QuestionCardSummary> read_question_card_summary(const std::filesystem::path& path);

// The summaries of the 200 most recently modified "*.md" regular files of `folder` (links are
// passed over), newest first; ties by file name. A folder that cannot be listed gives none.
std::vector<QuestionCardSummary> list_recent_question_cards(const std::filesystem::path& folder);

// --- How close a new question comes to earlier cards --------------------------------------

struct QuestionOverlap {
  enum class Kind { none, duplicate, similar };
  Kind kind = Kind::none;
  QuestionCardSummary card;  // the earlier card, unless none
};

// Cards of the same period (or, for a question without one, cards without one) are compared by
// the Jaccard score of their word sets: the first open card scoring at least 0.75 is a
// duplicate; otherwise the best card scoring at least 0.6 is similar, the newer on a tie.
QuestionOverlap find_question_overlap(std::string_view question, const std::optional<std::string>& period,
                                      const std::vector<QuestionCardSummary>& cards);

// --- Answer pieces ------------------------------------------------------------------------

// The text as given when it is present and not blank; else none.
std::optional<std::string> non_blank_string(const std::optional<std::string>& text);

// "\n   They answered: \"<answer>\"", the answer unescaped; none for none.
std::optional<std::string> format_optional_card_line(const std::optional<std::string>& answer);

// None when the card was written; else -32603 "Failed to write question: {error}".
std::optional<ProtocolError> optional_error_text(const Result<std::filesystem::path>& written);

}  // namespace tavrin::mcp
