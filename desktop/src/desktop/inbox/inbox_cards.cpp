#include "desktop/inbox/inbox_cards.h"

#include <algorithm>

#include "client/person_answers.h"
#include "decisions/card_frontmatter/card_frontmatter.h"
#include "desktop/app_log.h"
#include "desktop/first_run_files.h"
#include "desktop/vault_file_write.h"
#include "text/trim.h"
#include "utils/files/file_io.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {

namespace {

// A question card is a short note; anything far larger is not one.
constexpr std::size_t kOpenCardReadLimit = std::size_t{1} << 20;

// Whether a closed card still waits for the person: it says the person answered it or set it
// aside ("user" as `answered_by` or `dismissed_by`) and the app recorded no such word of theirs on
// the card as it reads now (a round's planted card, or one rewritten since the person answered).
bool unrecorded_claim(const fs::path& path, std::string_view text, const decisions::QuestionCard& card) {
  const bool answered = card.status == "answered";
  if (!answered && card.status != "dismissed") return false;
  const auto who = decisions::question_card_value(text, answered ? "answered_by" : "dismissed_by");
  if (!who || text::trim(*who) != "user") return false;
  const auto words = answered ? card.answer.value_or("")
                              : decisions::question_card_value(text, "dismiss_reason").value_or("");
  return client::card_word(path, answered ? client::PersonAct::answered : client::PersonAct::dismissed, who,
                           words, answered_card_of(text)) == client::CardWord::unrecorded;
}

}  // namespace

std::vector<OpenCardFile> list_open_question_card_files(const fs::path& questions) {
  std::vector<OpenCardFile> cards;
  std::error_code ec;
  fs::directory_iterator it(questions, ec);
  if (ec) return cards;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path name = it->path().filename();
    if (name.extension() != ".md") continue;
    auto text = utils::file_io::read_text_beneath(questions, name, kOpenCardReadLimit);
    if (!text) continue;
    auto card = decisions::parse_question_card(*text);
    if (!card) continue;
    if (card->status != "open") {
      if (!unrecorded_claim(questions / name, *text, *card)) continue;
      // Shown as the open question it still is, without the words nobody recorded as the person's.
      card->status = "open";
      card->answer.reset();
    }
    cards.push_back({name.string(), std::move(*card)});
  }
  std::stable_sort(cards.begin(), cards.end(), [](const OpenCardFile& a, const OpenCardFile& b) {
    if (!a.card.asked_at || !b.card.asked_at)
      return a.card.asked_at.has_value() && !b.card.asked_at.has_value();
    return *a.card.asked_at > *b.card.asked_at;
  });
  return cards;
}

std::vector<decisions::QuestionCard> list_open_question_cards(const fs::path& questions) {
  std::vector<decisions::QuestionCard> cards;
  for (OpenCardFile& open : list_open_question_card_files(questions)) cards.push_back(std::move(open.card));
  return cards;
}

std::vector<decisions::QuestionCard> list_open_question_cards() {
  return list_open_question_cards(current_questions_dir());
}

std::vector<decisions::QuestionCard> cards_in_order(const std::vector<std::string>& slugs,
                                                    const std::vector<decisions::QuestionCard>& cards) {
  std::vector<decisions::QuestionCard> out;
  for (const std::string& slug : slugs) {
    auto it = std::find_if(cards.begin(), cards.end(),
                           [&](const decisions::QuestionCard& c) { return c.slug == slug; });
    if (it != cards.end()) out.push_back(*it);
  }
  return out;
}

std::optional<std::string> io_error_text(const fs::path& path, const std::optional<std::string>& error) {
  if (!error) return std::nullopt;
  return path.string() + ": " + *error;
}

Result<void> skip_setup_question(const fs::path& vault, const std::string& now) {
  const fs::path card = setup_question_card_path(vault);
  // Read beneath the vault, so a card that is a link never carries the rewrite outside it.
  auto text = utils::file_io::read_text_beneath(vault, card.lexically_relative(vault), kOpenCardReadLimit);
  if (!text) return fail(ErrorKind::io, *io_error_text(card, text.error().to_string()));
  if (decisions::question_card_value(*text, "status") != "open") return {};
  auto dismissed = decisions::dismissed_question_card(*text, std::nullopt, now);
  if (!dismissed)
    return fail(ErrorKind::invalid_input, card.string() + ": " + dismissed.error().outermost() +
                                              ", so the first question was not skipped");
  // Written beneath the vault as the other card writers write, never through a link.
  if (auto written = rewrite_vault_file(vault, card.lexically_relative(vault), *dismissed); !written)
    return fail(std::move(written.error()));
  append_app_log("setup", "skipped the first question");
  return {};
}

client::AnsweredCard answered_card_of(std::string_view card_text) {
  const auto value = [&](std::string_view key) { return decisions::question_card_value(card_text, key); };
  return client::AnsweredCard{.slug = value("slug"),
                              .question = value("question"),
                              .note = value("note"),
                              .suggested_actions = value("suggested_actions"),
                              .asked_by = value("asked_by"),
                              .period = value("period"),
                              .books = value("books"),
                              .studio = value("studio")};
}

}  // namespace tavrin::desktop
