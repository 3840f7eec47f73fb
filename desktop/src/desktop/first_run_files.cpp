/*
 * Finds and reads the small vault files that show how far first run has come. Questions folders
 * are walked card by card through read_card_file and card_value, and the set-up card is then
 * chosen in one of two ways: find_setup_card_file ranks candidates itself, while
 * list_question_cards collects summaries for setup_card_state. Reading problems turn into an empty
 * optional, SetupCardNone or a default path, so callers get no reason for them. Nothing here
 * writes to the vault.
 */
#include "desktop/first_run_files.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "decisions/question_cards/question_cards.h"
#include "desktop/app_paths.h"
#include "text/trim.h"
#include "utils/files/file_io.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
std::optional<std::string> read_whole_file(const fs::path& path) {
  // A regular file only, opened without blocking: a FIFO among the vault's cards never hangs the
  // application. A read that fails after the open (a process under /proc ending meanwhile) is
  // no file either.
  auto text = utils::file_io::read_text(path);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<std::string> read_card_file(const fs::path& folder, const fs::path& name) {
  // A question card is a short note; anything far larger is not one.
  constexpr std::size_t kCardReadLimit = std::size_t{1} << 20;
  // The limit is 1 << 20, or 1048576 bytes, and a larger file gives none instead of a shortened
  // text.
  auto text = utils::file_io::read_text_beneath(folder, name, kCardReadLimit);
  if (!text) return std::nullopt;
  return std::move(*text);
}

fs::path setup_business_card_path(const fs::path& vault) {
  return vault / "Registry" / "me" / "questions" / "setup-business.md";
}

fs::path first_run_done_marker_path(const fs::path& vault) {
  return vault / ".quobel" / "first-run-done";
}

fs::path registry_me_dir(const fs::path& vault) {
  return vault / "Registry" / "me";
}

bool is_identity_folder_name(std::string_view id) {
  // Trimming serves only to detect a blank id; " me " passes and is later used with its spaces.
  if (text::trim(id).empty() || id == "." || id == "..") return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    // Plain char may be signed, and then every byte from 0x80 up would be negative, count as below
    // 0x20 and rule out names such as "é" (C3 A9). With the cast, C2 85 is refused as a control
    // character while C2 A0 passes.
    const auto c = static_cast<unsigned char>(id[i]);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    // U+0080 to U+009F, the other control characters, as UTF-8.
    if (c == 0xc2 && i + 1 < id.size() && static_cast<unsigned char>(id[i + 1]) <= 0x9f) return false;
  }
  return true;
}

fs::path vault_questions_dir(const fs::path& vault) {
  // The id becomes part of a path, so it is checked first: "ann" leads to Registry/ann/questions,
  // while "../x", a number or an unreadable configuration leads to the default folder.
  if (auto config = config_file_object(vault / ".quobel" / "config.json")) {
    auto it = config->find("active_identity_id");
    if (it != config->end() && it->is_string() && is_identity_folder_name(it->get_ref<const std::string&>()))
      return vault / "Registry" / it->get<std::string>() / "questions";
  }
  return registry_me_dir(vault) / "questions";
}

fs::path current_questions_dir() {
  return vault_questions_dir(current_vault_dir());
}

std::optional<std::string> find_setup_card_file(const fs::path& questions) {
  struct Candidate {
    std::string name;
    bool answered;
    std::string asked_at;
  };
  std::vector<Candidate> found;
  std::error_code ec;
  fs::directory_iterator it(questions, ec);
  if (ec) return std::nullopt;
  // The error_code form of increment does not throw; if the walk fails partway, the cards found so
  // far still count.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (it->path().extension() != ".md") continue;
    auto text = read_card_file(questions, name);
    if (!text) continue;
    // A missing kind is an empty optional, which compares unequal to "setup", so such a card can
    // qualify only by its name.
    auto kind = card_value(*text, "kind");
    bool by_name = name == "setup-business.md" || name.starts_with("setup-business-");
    if (!by_name && kind != "setup") continue;
    found.push_back(
        {name, card_value(*text, "status") == "answered", card_value(*text, "asked_at").value_or("")});
  }
  if (found.empty()) return std::nullopt;
  // Times are compared as text, which gives their order in time only when they share one format. A
  // card without asked_at holds "" and sorts after the dated ones with the same answered flag.
  std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
    if (a.answered != b.answered) return a.answered;
    if (a.asked_at != b.asked_at) return a.asked_at > b.asked_at;
    return a.name < b.name;
  });
  return found.front().name;
}

bool is_setup_card(const QuestionCardSummary& card) {
  return card.kind == "setup" || card.file_name == "setup-business.md" ||
         card.file_name.starts_with("setup-business-");
}

SetupCardState setup_card_state(const std::vector<QuestionCardSummary>& cards) {
  constexpr std::string_view canonical = "setup-business.md";
  // Both pointers refer into `cards`, and the names are copied into the returned state, so the
  // result does not depend on the vector afterwards.
  const QuestionCardSummary* answered = nullptr;
  const QuestionCardSummary* open = nullptr;
  // false sorts before true, so the canonical name comes first and the others follow by name.
  auto answered_key = [&](const QuestionCardSummary& c) {
    return std::make_tuple(c.file_name != canonical, std::string_view(c.file_name));
  };
  // Here the earliest asked_at wins, unlike in find_setup_card_file. For open cards
  // setup-business-a.md asked in January and setup-business-b.md asked in February of one year,
  // this picks a and the other picks b.
  auto open_key = [&](const QuestionCardSummary& c) {
    return std::make_tuple(c.file_name != canonical,
                           c.asked_at ? std::string_view(*c.asked_at) : std::string_view(),
                           std::string_view(c.file_name));
  };
  for (const QuestionCardSummary& card : cards) {
    if (!is_setup_card(card)) continue;
    if (card.status == "answered" && (!answered || answered_key(card) < answered_key(*answered)))
      answered = &card;
    if (card.status == "open" && (!open || open_key(card) < open_key(*open))) open = &card;
  }
  if (answered) return SetupCardAnswered{answered->file_name};
  // Only the winning open card is looked at. A missing asked_at sorts first, so an undated winner
  // gives SetupCardNone even when another open card has a date.
  if (open && open->asked_at && !open->asked_at->empty())
    return SetupCardOpen{open->file_name, *open->asked_at};
  return SetupCardNone{};
}

SetupCardState list_question_cards(const fs::path& folder) {
  std::vector<QuestionCardSummary> cards;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return SetupCardNone{};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().string();
    if (it->path().extension() != ".md") continue;
    auto text = read_card_file(folder, name);
    if (!text) continue;
    cards.push_back(
        {name, card_value(*text, "kind"), card_value(*text, "status"), card_value(*text, "asked_at")});
  }
  // Puts the summaries in an order that does not depend on how the file system lists the folder.
  std::sort(cards.begin(), cards.end(), [](const QuestionCardSummary& a, const QuestionCardSummary& b) {
    return a.file_name < b.file_name;
  });
  return setup_card_state(cards);
}

fs::path setup_question_card_path(const fs::path& vault) {
  const fs::path card = setup_business_card_path(vault);
  const fs::path questions = card.parent_path();
  if (auto name = find_setup_card_file(questions)) return questions / *name;
  return card;
}

fs::path load_setup_question_card(const fs::path& vault) {
  const fs::path card = setup_business_card_path(vault);
  const fs::path questions = card.has_parent_path() ? card.parent_path() : vault;
  return std::visit(
      [&](const auto& state) -> fs::path {
        using State = std::decay_t<decltype(state)>;
        // Has to be a compile-time branch: the lambda is instantiated for each alternative, and
        // SetupCardNone has no file_name.
        if constexpr (std::is_same_v<State, SetupCardNone>) {
          return card;
        } else {
          return questions / state.file_name;
        }
      },
      list_question_cards(questions));
}

std::optional<std::string> card_value(std::string_view card, std::string_view key) {
  auto value = decisions::question_card_value(card, key);
  if (!value) return std::nullopt;
  std::string_view trimmed = text::trim(*value);
  // A key with a blank value is reported like a missing key, so callers have one case to handle.
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::uint16_t> parse_daemon_port(std::string_view text) {
  std::string_view digits = text::trim(text);
  // from_chars accepts no plus sign, so one is removed here; a second one, as in "++80", fails the
  // digit test below.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint16_t port = 0;
  // The 16-bit type sets the upper bound: " +8080 " gives 8080, "65535" still fits, and "65536"
  // reports out of range and gives none. "0" is accepted as 0.
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return port;
}

std::optional<std::uint16_t> read_vault_daemon_port(const fs::path& vault) {
  auto cache = gui_vault_cache_dir(vault);
  if (!cache) return std::nullopt;
  auto text = read_whole_file(*cache / "daemon.port");
  if (!text) return std::nullopt;
  return parse_daemon_port(*text);
}

}  // namespace tavrin::desktop
