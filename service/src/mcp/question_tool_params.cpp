/*
 * Looks up a Markdown note by folder and name, and breaks text into a set of lower-cased words.
 */
#include "mcp/question_tool_params.h"

#include <system_error>

#include "text/case.h"
#include "text/char_class.h"
#include "text/words.h"

namespace tavrin::mcp {
namespace {

bool is_alphanumeric(char32_t c) {
  return text::is_alphabetic(c) || text::is_numeric(c);
}

}  // namespace

bool joined_path_exists(const std::filesystem::path& folder, std::string_view name) {
  std::error_code ec;
  // The error_code overload does not throw, so a failed lookup ends as false. A directory at that
  // path counts as existing.
  const auto status = std::filesystem::status(folder / (std::string(name) + ".md"), ec);
  return !ec && status.type() != std::filesystem::file_type::not_found;
}

std::set<std::string> string_set_from_text(std::string_view text) {
  auto words = text::character_runs(text::to_lower(text), is_alphanumeric);
  // The set drops repeats, so "Ada, ada 7" gives "7" and "ada".
  return {std::make_move_iterator(words.begin()), std::make_move_iterator(words.end())};
}

}  // namespace tavrin::mcp
