#include "workers/questions_watcher/card_pickup.h"

#include <fmt/format.h>

#include "base/log.h"
#include "client/question_card_lock.h"
#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/card_frontmatter/field_values.h"
#include "decisions/question_cards/question_cards.h"
#include "integrations/agents/session_names.h"
#include "services/registry_index/store/entities_note.h"
#include "text/frontmatter_split.h"
#include "text/trim.h"
#include "text/truncate.h"
#include "time/rfc3339.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/question_note.h"

namespace tavrin::workers {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "tavrin::workers::questions_watcher";
constexpr std::size_t kQuestionChars = 140;
constexpr std::string_view kReviveHeader =
    "You were started because the person answered a question; their answer is below and is their "
    "instruction for this run.";

}  // namespace

std::string set_aside_message(std::string_view question, std::string_view reason) {
  const std::string because = reason.empty() ? std::string() : fmt::format(" Their reason: \"{}\".", reason);
  return fmt::format(
      "[Question set aside by the user] You asked: \"{}\" — they marked it not relevant to them.{} Do not "
      "ask it "
      "again, or anything like it. Continue the workflow without it (update the live UI as you go).",
      text::first_chars(question, kQuestionChars), because);
}

namespace {

struct PersonsAnswer {
  std::string answer;
  std::string question;
};

// The card read once: its answer and question, only while the answer is the person's on the card
// as it reads in this very reading.
std::optional<PersonsAnswer> read_persons_answer(const fs::path& card) {
  auto front = services::read_note_frontmatter(card, "", "", decisions::kQuestionCardFrontmatter);
  if (!front) return std::nullopt;
  const auto status = services::note_text(*front, "status");
  const auto answer = services::note_text(*front, "answer");
  if (status != "answered" || !answer || answer->empty()) return std::nullopt;
  if (!from_the_person(card, client::PersonAct::answered, services::note_text(*front, "answered_by"), *answer,
                       answered_card_of(*front)))
    return std::nullopt;
  return PersonsAnswer{*answer, services::note_text(*front, "question").value_or("")};
}

}  // namespace

std::optional<std::string> answered_card_message(const fs::path& card) {
  auto read = read_persons_answer(card);
  if (!read) return std::nullopt;
  return utils::answer_received_text(read->question, read->answer);
}

client::AnsweredCard answered_card_of(const codec::YamlValue& front) {
  const auto text = [&](std::string_view key) { return services::note_text(front, key); };
  return client::AnsweredCard{.slug = text("slug"),
                              .question = text("question"),
                              .note = text("note"),
                              .suggested_actions = text("suggested_actions"),
                              .asked_by = text("asked_by"),
                              .period = text("period"),
                              .books = text("books"),
                              .studio = text("studio")};
}

bool from_the_person(const fs::path& card, client::PersonAct act, const std::optional<std::string>& who,
                     std::string_view words, const client::AnsweredCard& now) {
  const auto word = client::card_word(card, act, who, words, now);
  if (word != client::CardWord::unrecorded) return word == client::CardWord::persons;
  // Whoever wrote it, the person did not give it through the app on the card as it reads now: a
  // round's own words, or the person's words on a card a round rewrote since, must not reach a
  // round as the person's.
  TV_WARN(
      kLog,
      "{} says the person {}, but the app recorded no such word of theirs on the card as it reads now; it "
      "is not handed to a round and is left for the person",
      card.string(), act == client::PersonAct::answered ? "answered it" : "set it aside");
  return false;
}

void spend_handed_word(const fs::path& card, client::PersonAct act, std::string_view words) {
  if (auto spent = client::spend_person_answer(card, act, words); !spent)
    TV_WARN(kLog, "Could not record that the answer in {} was handed to a round: {}", card.string(),
            spent.error().to_string());
}

std::optional<std::string> revive_brief(const std::vector<fs::path>& cards,
                                        std::vector<std::pair<fs::path, std::string>>* handed) {
  std::vector<std::string> messages;
  for (const auto& card : cards) {
    auto read = read_persons_answer(card);
    if (!read) continue;
    messages.push_back(utils::answer_received_text(read->question, read->answer));
    if (handed) handed->emplace_back(card, std::move(read->answer));
  }
  if (messages.empty()) return std::nullopt;
  return fmt::format("{}\n\n{}", kReviveHeader, fmt::join(messages, "\n\n"));
}

std::optional<std::string> question_card_slug(const fs::path& card) {
  auto front = services::read_note_frontmatter(card, "", "", decisions::kQuestionCardFrontmatter);
  if (!front) return std::nullopt;
  auto slug = services::note_text(*front, "slug");
  if (!slug || slug->empty()) return std::nullopt;
  return slug;
}

std::optional<std::string> studio_value(std::string_view round, std::string_view studio) {
  if (round != "studio") return std::nullopt;
  auto slug = integrations::agents::parse_kebab_slug(studio);
  if (!slug || *slug != studio) return std::nullopt;
  return slug;
}

namespace {
std::function<void(const fs::path&)> after_pickup_read;
}  // namespace

void detail::set_after_pickup_read(std::function<void(const fs::path&)> hook) {
  after_pickup_read = std::move(hook);
}

void stamp_card_picked_up(const fs::path& card, const std::optional<std::string>& by, timefmt::Instant now) {
  // Read and written under the card lock the person's answers hold, so an answer or a setting
  // aside given meanwhile is read here first, never written over.
  auto stamped = client::with_locked_card(
      [&]() -> Result<std::optional<std::string>> {
        auto text = utils::file_io::read_text(card);
        if (!text) return std::nullopt;
        return std::move(*text);
      },
      [&](const std::optional<std::string>& text) -> Result<void> {
        if (!text) return {};
        if (after_pickup_read) after_pickup_read(card);
        const decisions::CardFrontmatterValues keys(*text, decisions::kQuestionCardFrontmatter,
                                                    decisions::KeyLineRule::card);
        if (!keys.found()) return {};
        std::vector<decisions::FieldUpdate> fields;
        if (!keys.has("picked_up_at"))
          fields.push_back({"picked_up_at", fmt::format("\"{}\"", timefmt::utc_z_seconds_text(now))});
        if (by) fields.push_back({"picked_up_by", decisions::card_quote_string(*by)});
        if (fields.empty()) return {};
        // Written as every card writer writes, the card's layout kept.
        auto updated = decisions::card_rewrite_fields(*text, fields);
        if (!updated) return {};
        return utils::atomic_rewrite_file_blocking(card, *updated);
      });
  if (!stamped)
    TV_WARN(kLog, "Could not stamp the pickup on {}: {}", card.string(), stamped.error().to_string());
}

}  // namespace tavrin::workers
