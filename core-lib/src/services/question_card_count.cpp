#include "services/question_card_count.h"

#include <system_error>

#include "utils/file_io.h"
#include "utils/utf8.h"

namespace tavrin::services {
namespace fs = std::filesystem;

namespace {
// No card comes near this; a larger file is not read whole.
constexpr std::size_t kCardReadLimit = 16u << 20;
}  // namespace

std::size_t question_card_mentions(std::size_t count, const fs::path& vault, const fs::directory_entry& entry,
                                   std::string_view text) {
  // Read beneath the vault without following links, so a link planted among the cards reads nothing.
  auto body = utils::file_io::read_text_beneath(vault, entry.path().lexically_relative(vault), kCardReadLimit);
  if (!body || !utils::is_valid_utf8(*body)) return count;
  if (body->find(text) != std::string::npos && body->find("kind: favour") == std::string::npos) return count + 1;
  return count;
}

std::size_t count_question_cards_mentioning(const fs::path& vault, std::string_view text) {
  std::size_t count = 0;
  std::error_code ec;
  for (fs::directory_iterator identity(vault / "Registry", ec), end; !ec && identity != end; identity.increment(ec)) {
    std::error_code inner;
    for (fs::directory_iterator card(identity->path() / "questions", inner); !inner && card != end; card.increment(inner))
      count = question_card_mentions(count, vault, *card, text);
  }
  return count;
}

}  // namespace tavrin::services
