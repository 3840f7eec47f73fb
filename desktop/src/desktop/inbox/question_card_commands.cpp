#include "desktop/inbox/question_card_commands.h"

#include <filesystem>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "client/person_answers.h"
#include "client/question_card_lock.h"
#include "codec/json_write.h"
#include "decisions/money_round/bills.h"
#include "decisions/question_cards/question_cards.h"
#include "decisions/wording/small_texts.h"
#include "desktop/app_log.h"
#include "desktop/demo/demo_household.h"
#include "desktop/first_run_files.h"
#include "desktop/inbox/card_files.h"
#include "desktop/screen_locale.h"
#include "desktop/session_commands.h"
#include "money/money_word.h"
#include "text/case.h"
#include "text/trim.h"
#include "utils/nul_text.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

using card_files::BillChange;
using card_files::FoundCard;
using card_files::NamedBill;

// The person's OK taken back from the bill a payment card is about, when the card is answered
// in words (whatever they say: only the app's pay control gives an OK), or dismissed: the person's last word
// about a bill is the one that counts, whichever of its cards carries it. None when the bill carries no OK
// (or the card names none that can be read: then there is none the night could pay either). Fails when the OK
// stands and cannot be taken off, so that no answer is written beside it.
Result<std::optional<BillChange>> bill_ok_withdrawal(const fs::path& vault, const FoundCard& found) {
  if (!card_files::is_payment_card(found.card)) return std::nullopt;
  auto named = card_files::bill_named_by(vault, found);
  auto* bill = std::get_if<NamedBill>(&named);
  if (!bill || !decisions::bill_file_says_approved(bill->text)) return std::nullopt;
  auto withdrawn = decisions::withdrawn_bill_text(bill->text);
  if (!withdrawn)
    return fail(ErrorKind::invalid_input,
                fmt::format("{}: the OK to pay it cannot be taken back ({}), so the answer was not written",
                            (vault / bill->relative).string(), withdrawn.error().outermost()));
  return BillChange{bill->relative, std::move(bill->text), std::move(*withdrawn)};
}

// The words an answer on a payment card is written with: never the pay control's own answer,
// which says the person approved with the control. The same words from a chip or the field are
// written as what they are, words that approve nothing, so no reader takes the card for an OK.
std::string payment_answer_words(const FoundCard& found, std::string_view text) {
  if (!card_files::is_payment_card(found.card)) return std::string(text);
  const auto locale = resolve_ui_locale(std::nullopt);
  const auto plain = [](std::string_view words) {
    std::string out = text::to_lower(text::trim(words));
    while (!out.empty() && (out.back() == '.' || out.back() == '!')) out.pop_back();
    return std::string(text::trim(out));
  };
  if (plain(text) != plain(money::money_word("pay_control_answer", locale))) return std::string(text);
  return money::money_word("pay_words_answer", locale, {{"words", std::string(text::trim(text))}});
}

}  // namespace

std::optional<std::string> inbox_more_label(std::uint64_t hidden) {
  if (hidden == 0) return std::nullopt;
  if (hidden > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return fmt::format("+ {} more", hidden);
  return decisions::more_count_text(static_cast<std::int64_t>(hidden));
}

namespace {

// The person's words written on the card read under the lock.
Result<std::uint64_t> write_answer(const fs::path& vault, const fs::path& questions, const FoundCard& card,
                                   std::string_view text, const VaultRename& rename) {
  const auto now_secs = static_cast<std::int64_t>(unix_now_secs());
  const std::string now = utc_civil_text(now_secs);
  const std::string words = payment_answer_words(card, text);

  // The card as it will be written, read back, before anything is recorded: a card that would not
  // hold the words as they were typed is left as it is.
  auto answered = decisions::answered_question_card(card.text, words, now);
  if (!answered)
    return fail(ErrorKind::invalid_input,
                fmt::format("{}: {}, so the answer was not written", (vault / card.relative).string(),
                            answered.error().outermost()));
  // Words never pay, whatever they say and whichever button of the card gave them.
  auto withdrawal = bill_ok_withdrawal(vault, card);
  if (!withdrawal) return fail(std::move(withdrawal.error()));
  if (auto recorded = card_files::record_persons_word(vault, card, client::PersonAct::answered, words);
      !recorded)
    return fail(std::move(recorded.error()));
  if (auto written =
          card_files::write_card_and_bill(vault, card, *answered, *withdrawal, std::nullopt, rename);
      !written)
    return fail(std::move(written.error()));
  last_answer_at.store(static_cast<std::int64_t>(unix_now_secs()));
  return card_files::open_card_count(questions);
}

// The card read under the lock set aside, with the person's reason when they gave one.
Result<std::uint64_t> write_dismissal(const fs::path& vault, const fs::path& questions, const FoundCard& card,
                                      const std::optional<std::string>& reason, const VaultRename& rename) {
  const std::optional<std::string_view> why =
      reason ? std::optional<std::string_view>(*reason) : std::optional<std::string_view>();
  auto dismissed = decisions::dismissed_question_card(card.text, why, utc_now_civil());
  if (!dismissed)
    return fail(ErrorKind::invalid_input,
                fmt::format("{}: {}, so the card was not dismissed", (vault / card.relative).string(),
                            dismissed.error().outermost()));
  auto withdrawal = bill_ok_withdrawal(vault, card);
  if (!withdrawal) return fail(std::move(withdrawal.error()));
  if (auto recorded = card_files::record_persons_word(vault, card, client::PersonAct::dismissed,
                                                      why.value_or(std::string_view()));
      !recorded)
    return fail(std::move(recorded.error()));
  if (auto written =
          card_files::write_card_and_bill(vault, card, *dismissed, *withdrawal, std::nullopt, rename);
      !written)
    return fail(std::move(written.error()));
  return card_files::open_card_count(questions);
}

}  // namespace

Result<std::uint64_t> answer_question(std::string_view slug, std::string_view text,
                                      const VaultRename& rename) {
  if (text::trim(text).empty()) return fail(ErrorKind::invalid_input, "nothing was typed");
  // A NUL would make the card binary for git and no YAML for the agents: refused as the service
  // refuses it.
  if (auto nul = utils::refuse_nul(text, "text"); !nul) return fail(std::move(nul.error()));
  if (auto demo = demo_nothing_sent_note("answer_question")) return fail(ErrorKind::invalid_input, *demo);
  const fs::path vault = current_vault_dir();
  const fs::path questions = vault_questions_dir(vault);
  // Held from the read of the card to its write: a round's rewrite filed meanwhile waits for it.
  return client::with_locked_card(
      [&] { return card_files::find_card(vault, questions, slug); },
      [&](const FoundCard& card) { return write_answer(vault, questions, card, text, rename); });
}

Result<std::uint64_t> dismiss_question(std::string_view slug, const std::optional<std::string>& reason,
                                       const VaultRename& rename) {
  if (reason)
    if (auto nul = utils::refuse_nul(*reason, "reason"); !nul) return fail(std::move(nul.error()));
  if (auto demo = demo_nothing_sent_note("dismiss_question")) return fail(ErrorKind::invalid_input, *demo);
  const fs::path vault = current_vault_dir();
  const fs::path questions = vault_questions_dir(vault);
  return client::with_locked_card(
      [&] { return card_files::find_card(vault, questions, slug); },
      [&](const FoundCard& card) { return write_dismissal(vault, questions, card, reason, rename); });
}

namespace {

CommandResult count_reply(const Result<std::uint64_t>& count) {
  if (!count) return page_error(count.error());
  return codec::dump_json(nlohmann::json(*count));
}

CommandResult answer_question_command(const CommandArgs& args, Shell&) {
  const std::string slug = args.text("slug");
  const std::string text = args.text("text");
  return count_reply(answer_question(slug, text));
}

CommandResult dismiss_question_command(const CommandArgs& args, Shell&) {
  const std::string slug = args.text("slug");
  const auto reason = args.text_opt("reason");
  return count_reply(dismiss_question(slug, reason));
}

CommandResult inbox_more_label_command(const CommandArgs& args, Shell&) {
  const auto label = inbox_more_label(args.unsigned_integer("hidden"));
  return codec::dump_json(label ? nlohmann::json(*label) : nlohmann::json(nullptr));
}

}  // namespace

CommandTable question_card_command_table() {
  return {
      {"answer_question", {Runs::task, answer_question_command}},
      {"dismiss_question", {Runs::task, dismiss_question_command}},
      {"inbox_more_label", {Runs::direct, inbox_more_label_command}},
  };
}

}  // namespace tavrin::desktop
