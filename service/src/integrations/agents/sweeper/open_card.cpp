#include "integrations/agents/sweeper/open_card.h"

#include <fmt/format.h>

#include "integrations/agents/session_names.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/question_card_count.h"
#include "text/trim.h"

namespace tavrin::integrations::agents {

std::optional<std::string> cadence_of_session(std::string_view session) {
  auto round = parse_round_session_name(session);
  if (!round) return std::nullopt;
  return std::move(round->cadence);
}

namespace {

bool has_books_line(std::string_view card, std::string_view map) {
  const std::string plain = fmt::format("books: {}", map);
  const std::string quoted = fmt::format("books: \"{}\"", map);
  while (!card.empty()) {
    const auto nl = card.find('\n');
    const std::string_view line = text::trim(card.substr(0, nl));
    card = nl == std::string_view::npos ? std::string_view{} : card.substr(nl + 1);
    if (line == plain || line == quoted) return true;
  }
  return false;
}

}  // namespace

bool open_card_waiting(std::string_view session) {
  const auto round = parse_round_session_name(session);
  if (!round) return false;
  const auto config = services::load_app_config();
  if (!config) return false;
  const auto vault = models::app_config_vault_dir(*config);
  if (vault.empty()) return false;
  const std::string asked = "asked_by: dreamer:" + round->cadence;
  // Cards asked under the cadence's older name still belong to it.
  const std::string asked_older = round->cadence == "growth-round" ? "asked_by: dreamer:map-scan" : asked;
  return services::find_question_card(vault, [&](std::string_view card) {
    if (card.find("status: open") == std::string_view::npos) return false;
    if (card.find(asked) == std::string_view::npos && card.find(asked_older) == std::string_view::npos)
      return false;
    return !round->map || has_books_line(card, *round->map);
  });
}

}  // namespace tavrin::integrations::agents
