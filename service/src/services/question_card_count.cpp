#include "services/question_card_count.h"

#include <optional>
#include <string>
#include <system_error>

#include "text/utf8.h"
#include "utils/files/file_io.h"

namespace tavrin::services {
namespace fs = std::filesystem;

namespace {
// No card comes near this; a larger file is not read whole.
constexpr std::size_t kCardReadLimit = 16u << 20;

// Read beneath the vault without following links, so a link planted among the cards reads nothing.
std::optional<std::string> read_card(const fs::path& vault, const fs::directory_entry& entry) {
  auto body =
      utils::file_io::read_text_beneath(vault, entry.path().lexically_relative(vault), kCardReadLimit);
  if (!body || !text::is_valid_utf8(*body)) return std::nullopt;
  return std::move(*body);
}
}  // namespace

bool find_question_card(const fs::path& vault, const std::function<bool(std::string_view)>& visit) {
  std::error_code ec;
  for (fs::directory_iterator identity(vault / "Registry", ec), end; !ec && identity != end;
       identity.increment(ec)) {
    std::error_code inner;
    for (fs::directory_iterator card(identity->path() / "questions", inner); !inner && card != end;
         card.increment(inner))
      if (const auto body = read_card(vault, *card); body && visit(*body)) return true;
  }
  return false;
}

std::size_t count_question_cards_mentioning(const fs::path& vault, std::string_view text) {
  std::size_t count = 0;
  // Favour cards never count, wherever "kind: favour" stands in them.
  find_question_card(vault, [&](std::string_view body) {
    if (body.find(text) != std::string::npos && body.find("kind: favour") == std::string::npos) ++count;
    return false;
  });
  return count;
}

}  // namespace tavrin::services
