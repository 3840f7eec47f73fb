#include "desktop/inbox/question_card_commands.h"

#include <filesystem>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "client/person_answers.h"
#include "client/person_stamp.h"
#include "codec/json_write.h"
#include "decisions/agent_acceptance/suggested_actions.h"
#include "decisions/i18n/plural_text.h"
#include "decisions/money_round/bill_ok_state.h"
#include "decisions/money_round/bill_pay_view.h"
#include "decisions/money_round/bills.h"
#include "decisions/money_round/books_folders.h"
#include "decisions/question_cards/question_cards.h"
#include "decisions/wording/small_texts.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/demo/demo_household.h"
#include "desktop/first_run_files.h"
#include "desktop/inbox/inbox_cards.h"
#include "desktop/screen_locale.h"
#include "desktop/session_commands.h"
#include "money/bills_view.h"
#include "money/money_word.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"
#include "utils/nul_text.h"
#include "utils/spent_person_oks.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

// A question card or a bill is a short note; anything far larger is not one.
constexpr std::size_t kCardReadLimit = std::size_t{1} << 20;

struct FoundCard {
  fs::path relative;  // below the vault
  std::string text;
  decisions::QuestionCard card;
};

// One path part a card may name: not blank, not "." or "..", no separator, no control byte (a
// NUL would cut the path short).
bool plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  return true;
}

// The first card of `questions` in listing order whose slug is `slug`: ".md" regular files read
// beneath the vault (a link, a FIFO or a huge file is passed over) that read as cards.
Result<FoundCard> find_card(const fs::path& vault, const fs::path& questions, std::string_view slug) {
  const auto unreadable = [&](const std::error_code& ec) {
    return fail(ErrorKind::io, questions.string() + ": " + utils::io_error(ec).root_cause());
  };
  std::error_code ec;
  fs::directory_iterator it(questions, ec);
  if (ec) return unreadable(ec);
  const fs::path folder = questions.lexically_relative(vault);
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return unreadable(ec);
    const fs::path name = it->path().filename();
    if (name.extension() != ".md") continue;
    auto text = utils::file_io::read_text_beneath(vault, folder / name, kCardReadLimit);
    if (!text) continue;
    auto card = decisions::parse_question_card(*text);
    if (!card || card->slug != slug) continue;
    return FoundCard{folder / name, std::move(*text), std::move(*card)};
  }
  if (ec) return unreadable(ec);
  return fail(ErrorKind::not_found, fmt::format("no open card with slug {}", slug));
}

// The card in the file named `file` of `questions`, read as find_card reads one: the card the
// person sees is the file the inbox drew, whichever other file holds its slug.
Result<FoundCard> card_by_file(const fs::path& vault, const fs::path& questions, std::string_view file) {
  if (!plain_name(file) || !file.ends_with(".md"))
    return fail(ErrorKind::invalid_input, fmt::format("{} is not the name of a card file", file));
  const fs::path relative = questions.lexically_relative(vault) / std::string(file);
  auto text = utils::file_io::read_text_beneath(vault, relative, kCardReadLimit);
  if (!text)
    return fail(ErrorKind::not_found, fmt::format("no card file {}: {}", file, text.error().to_string()));
  auto card = decisions::parse_question_card(*text);
  if (!card) return fail(ErrorKind::not_found, fmt::format("{} is not a question card", file));
  return FoundCard{relative, std::move(*text), std::move(*card)};
}

// The other card files of `questions` that hold `found`'s slug, by name in listing order: an
// answer by slug may land on any of them, so none of them is paid from.
std::vector<std::string> twin_card_files(const fs::path& vault, const fs::path& questions,
                                         const FoundCard& found) {
  std::vector<std::string> twins;
  std::error_code ec;
  const fs::path folder = questions.lexically_relative(vault);
  for (fs::directory_iterator it(questions, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path name = it->path().filename();
    if (name.extension() != ".md" || folder / name == found.relative) continue;
    auto text = utils::file_io::read_text_beneath(vault, folder / name, kCardReadLimit);
    if (!text) continue;
    if (auto card = decisions::parse_question_card(*text); card && card->slug == found.card.slug)
      twins.push_back(name.string());
  }
  return twins;
}

// A bill file of the vault as it was and as an answer rewrites it.
struct BillChange {
  fs::path relative;
  std::string before;
  std::string after;
};

bool is_payment_card(const decisions::QuestionCard& card) {
  return decisions::parse_question_kind(card.kind) == decisions::QuestionKind::payment;
}

// The bill file (below the vault) a payment card is `about`, read; or why there is none to use.
struct NamedBill {
  std::string about;
  fs::path relative;
  std::string text;
};
std::variant<NamedBill, std::string> bill_named_by(const fs::path& vault, const FoundCard& found) {
  const std::string about(text::trim(decisions::question_card_value(found.text, "about").value_or("")));
  if (about.empty()) return std::string("the card does not say which bill it is `about`");
  std::optional<std::string> books;
  if (found.card.books && !text::trim(*found.card.books).empty())
    books = std::string(text::trim(*found.card.books));
  if (!plain_name(about) || (books && (!plain_name(*books) || decisions::books_name_is_reserved(*books))))
    return std::string("the card's `about` or `books` is not the name of a bill file");
  const fs::path relative =
      decisions::money_books_entry_file(vault, books, decisions::BooksEntry::Bills, about)
          .lexically_relative(vault);
  auto text = utils::file_io::read_text_beneath(vault, relative, kCardReadLimit);
  if (!text) return fmt::format("{}: {}", relative.generic_string(), text.error().to_string());
  if (!text::is_valid_utf8(*text)) return relative.generic_string() + " is not UTF-8 text";
  return NamedBill{about, relative, std::move(*text)};
}

// The words of the card a person reads beside the pay control: its question, note and answer
// buttons, one a line.
std::string card_words(const decisions::QuestionCard& card) {
  std::string words = card.question;
  if (card.note) words += "\n" + *card.note;
  for (const auto& action : decisions::parse_suggested_actions(card.suggested_actions))
    words += "\n" + action.label + "\n" + action.action;
  return words;
}

// What the pay control shows of the bill a payment card is about, and the digest of what it was
// drawn from (the card's file and text, the bill's file and text), which the press sends back:
// a byte of either changed in between, and the press is refused. `ok` is where the person's OK
// on the bill stands now.
struct PayShown {
  NamedBill bill;
  decisions::BillPayView view;
  std::string digest;
  decisions::BillOkState ok = decisions::BillOkState::none;
};

// The pay control of `found`, or why it gives no OK at all, in the person's words: a card whose
// slug another card file holds too (an answer by slug could land on that one), a card of another
// set of books (the night pays only the household's own bills, so an OK there would pay
// nothing), a bill that cannot be read.
std::variant<PayShown, std::string> pay_shown(const fs::path& vault, const fs::path& questions,
                                              const FoundCard& found, const decisions::UiLocale& locale) {
  if (const auto twins = twin_card_files(vault, questions, found); !twins.empty())
    return money::money_word(
        "pay_refusal_twin", locale,
        {{"slug", found.card.slug}, {"files", fmt::format("{}", fmt::join(twins, ", "))}});
  if (found.card.books && !text::trim(*found.card.books).empty())
    return money::money_word("pay_refusal_books", locale,
                             {{"books", std::string(text::trim(*found.card.books))}});
  auto named = bill_named_by(vault, found);
  if (auto* why = std::get_if<std::string>(&named))
    return money::money_word("pay_refusal_no_bill", locale, {{"detail", *why}});
  NamedBill& bill = std::get<NamedBill>(named);
  const std::string vault_text = vault.lexically_normal().string();
  auto view = decisions::bill_pay_view(vault_text, bill.about, bill.text, card_words(found.card));
  const auto ok = money::household_bill_ok(vault, bill.about, bill.text);
  crypto::Hasher hasher(crypto::Hash::sha256);
  for (const std::string& part : {std::string("pay-control"), vault_text, found.relative.generic_string(),
                                  found.text, bill.relative.generic_string(), bill.text}) {
    hasher.update(std::to_string(part.size()) + ":");
    hasher.update(part);
  }
  std::string digest = hasher.finish_hex();
  return PayShown{std::move(bill), std::move(view), std::move(digest), ok};
}

// The person's OK to pay `bill`, stamped at `now`; fails with why when the bill cannot carry one
// the night would pay, or the stamp cannot be made.
Result<BillChange> bill_ok(const fs::path& vault, NamedBill bill, std::int64_t now) {
  const std::string where = bill.relative.generic_string();
  const auto refused = [&](std::string_view why) -> Result<BillChange> {
    return fail(ErrorKind::invalid_input, fmt::format("{}: {}", where, why));
  };
  if (auto problems = decisions::bill_file_reading_problems(bill.text); !problems.empty())
    return refused(fmt::format("{}", fmt::join(problems, "; ")));

  const std::string vault_text = vault.lexically_normal().string();
  // An OK given again within the second its last one was taken back would carry that spent stamp
  // and never pay: its time is then the next second that gives a stamp not used yet.
  const auto spent = utils::spent_person_oks();
  std::string at;
  Result<std::string> stamp = std::string();
  for (std::int64_t later = 0;; ++later) {
    at = utc_civil_text(now + later);
    // The stamp covers what the OK writes (its `approved_` copies and time), not the stamp itself.
    const std::string draft = decisions::approve_bill_text(bill.text, at, "");
    if (draft == bill.text) return refused("it has no frontmatter to hold an OK");
    stamp = client::person_stamp(decisions::bill_ok_stamp_text(vault_text, bill.about, draft));
    if (!stamp)
      return fail(
          std::move(stamp.error()).set_kind(ErrorKind::io).context("could not stamp the OK to pay " + where));
    if (!spent || !spent->contains(*stamp) || later == 60) break;
  }
  // Read back as written, and written only when the night's own check would pay it.
  auto approved = decisions::approved_bill_text(bill.text, at, *stamp);
  if (!approved) return refused(approved.error().outermost());
  if (auto problems =
          decisions::bill_payable_problems(vault_text, bill.about, *approved, &client::person_stamp_matches))
    return refused(fmt::format("{}", fmt::join(*problems, "; ")));
  return BillChange{bill.relative, std::move(bill.text), std::move(*approved)};
}

// The person's OK taken back from the bill a payment card is about, when the card is answered
// in words (whatever they say: only the app's pay control gives an OK), or dismissed: the person's last word
// about a bill is the one that counts, whichever of its cards carries it. None when the bill carries no OK
// (or the card names none that can be read: then there is none the night could pay either). Fails when the OK
// stands and cannot be taken off, so that no answer is written beside it.
Result<std::optional<BillChange>> bill_ok_withdrawal(const fs::path& vault, const FoundCard& found) {
  if (!is_payment_card(found.card)) return std::nullopt;
  auto named = bill_named_by(vault, found);
  auto* bill = std::get_if<NamedBill>(&named);
  if (!bill || !decisions::bill_file_says_approved(bill->text)) return std::nullopt;
  auto withdrawn = decisions::withdrawn_bill_text(bill->text);
  if (!withdrawn)
    return fail(ErrorKind::invalid_input,
                fmt::format("{}: the OK to pay it cannot be taken back ({}), so the answer was not written",
                            (vault / bill->relative).string(), withdrawn.error().outermost()));
  return BillChange{bill->relative, std::move(bill->text), std::move(*withdrawn)};
}

// Records the stamp of the OK a bill's text carries as spent; answers the stamps it spent. A
// record that cannot be written is logged and the withdrawal goes on: the person's "no" is
// written in any case, and the service acts on no OK while its record cannot be read.
std::vector<std::string> spend_withdrawn_stamp(std::string_view bill_text) {
  const auto stamp = decisions::bill_file_field(bill_text, "approved_stamp");
  if (!stamp || stamp->empty()) return {};
  auto spent = utils::spend_person_oks({std::string(text::trim(*stamp))});
  if (!spent) {
    append_app_log("bills", "could not record the OK taken back as used: " + spent.error().to_string());
    return {};
  }
  return std::move(*spent);
}

void give_back_stamps(const std::vector<std::string>& stamps) {
  if (auto back = utils::return_person_oks(stamps); !back)
    append_app_log("bills", "could not give back the OK kept in place: " + back.error().to_string());
}

// Writes the card's new text together with the change of its bill, in the order that never
// leaves an OK standing beside an answer that is not the pay answer: an OK taken back goes
// before the card, an OK given after it. A failed write puts back what was already written.
// The person's word is recorded where no round writes before the card says it, over the card as
// it was read for the answer: the service hands a card to a round as the person's only when the
// two agree and the card still reads that way.
Result<void> record_persons_word(const fs::path& vault, const FoundCard& card, client::PersonAct act,
                                 std::string_view words) {
  if (auto recorded =
          client::record_person_answer(vault / card.relative, act, words, answered_card_of(card.text));
      !recorded)
    return std::unexpected(std::move(recorded.error()).context("your word could not be recorded as yours"));
  return {};
}

Result<void> write_card_and_bill(const fs::path& vault, const FoundCard& card, std::string_view card_text,
                                 const std::optional<BillChange>& withdrawal,
                                 const std::optional<BillChange>& ok, const VaultRename& rename) {
  // An OK taken back is spent first, so that the bill's old text restored from git (or put back
  // by an agent) cannot make it valid again.
  std::vector<std::string> withdrawn_stamps;
  if (withdrawal) withdrawn_stamps = spend_withdrawn_stamp(withdrawal->before);
  if (withdrawal)
    if (auto written = rewrite_vault_file(vault, withdrawal->relative, withdrawal->after, rename); !written) {
      give_back_stamps(withdrawn_stamps);
      return fail(std::move(written.error()));
    }
  if (auto written = rewrite_vault_file(vault, card.relative, card_text, rename); !written) {
    if (withdrawal) {
      if (auto restored = rewrite_vault_file(vault, withdrawal->relative, withdrawal->before, rename);
          !restored)
        append_app_log("bills", "could not put back the OK to pay: " + restored.error().to_string());
      else
        give_back_stamps(withdrawn_stamps);
    }
    return fail(std::move(written.error()));
  }
  if (ok)
    if (auto written = rewrite_vault_file(vault, ok->relative, ok->after, rename); !written) {
      if (auto restored = rewrite_vault_file(vault, card.relative, card.text, rename); !restored)
        append_app_log("bills", "could not put back the card " + card.relative.generic_string() + ": " +
                                    restored.error().to_string());
      return fail(std::move(written.error()));
    }
  if (withdrawal)
    append_app_log("bills", fmt::format("the person's OK to pay {} is taken back ({})",
                                        withdrawal->relative.generic_string(), card.card.slug));
  if (ok)
    append_app_log("bills", fmt::format("the person's OK to pay {} is written ({})",
                                        ok->relative.generic_string(), card.card.slug));
  return {};
}

std::uint64_t open_card_count(const fs::path& questions) {
  return list_open_question_cards(questions).size();
}

std::string field_word(std::string_view key, const decisions::UiLocale& locale) {
  if (key == "payee") return money::money_word("pay_control_payee", locale);
  if (key == "amount") return money::money_word("pay_control_amount", locale);
  if (key == "currency") return money::money_word("pay_control_currency", locale);
  if (key == "iban") return money::money_word("pay_control_iban", locale);
  if (key == "reference") return money::money_word("pay_control_reference", locale);
  return money::money_word("pay_control_due", locale);
}

const decisions::BillPayValue& shown_value_of(const decisions::BillPayView& view, std::string_view key) {
  return *std::ranges::find(view.values, key, &decisions::BillPayValue::key);
}

// Why the pay control gives no OK, in the person's words.
std::vector<std::string> refusal_words(const decisions::BillPayView& view,
                                       const decisions::UiLocale& locale) {
  std::vector<std::string> out;
  for (const auto& refusal : view.refusals) {
    using Kind = decisions::BillPayRefusalKind;
    switch (refusal.kind) {
      case Kind::unreadable:
        out.push_back(money::money_word("pay_refusal_unreadable", locale, {{"detail", refusal.detail}}));
        break;
      case Kind::missing:
        out.push_back(money::money_word("pay_refusal_missing", locale,
                                        {{"field", field_word(refusal.detail, locale)}}));
        break;
      case Kind::marked:
        out.push_back(money::money_word(
            "pay_refusal_marked", locale,
            {{"field", field_word(refusal.detail, locale)},
             {"characters",
              fmt::format("{}", fmt::join(shown_value_of(view, refusal.detail).marked, ", "))}}));
        break;
      case Kind::not_payable:
        out.push_back(money::money_word("pay_refusal_not_payable", locale, {{"detail", refusal.detail}}));
        break;
      case Kind::amount:
        out.push_back(
            money::money_word("pay_refusal_amount", locale,
                              {{"value", shown_value_of(view, "amount").shown}, {"detail", refusal.detail}}));
        break;
      case Kind::currency:
        out.push_back(
            money::money_word("pay_refusal_currency", locale,
                              {{"value", shown_value_of(view, "amount").shown}, {"detail", refusal.detail}}));
        break;
      case Kind::iban:
        out.push_back(
            money::money_word("pay_refusal_iban", locale,
                              {{"value", shown_value_of(view, "iban").shown}, {"detail", refusal.detail}}));
        break;
      case Kind::settled:
        out.push_back(money::money_word("pay_refusal_settled", locale, {{"detail", refusal.detail}}));
        break;
    }
  }
  return out;
}

// The amount an OK pays with its currency, as the person reads it: "295.00 EUR", or "295.00 GBP"
// for an amount whose currency the bill names apart.
std::string amount_with_currency(std::string_view amount, std::string_view currency) {
  if (currency.empty() || decisions::split_amount_currency(amount).second) return std::string(amount);
  return std::string(amount) + " " + std::string(currency);
}

// The person's OK on the bill as it stands, in their words: what they approved and when.
std::string standing_ok_words(const PayShown& pay, const decisions::UiLocale& locale) {
  return money::bill_ok_words(pay.bill.text, pay.ok, locale).value_or("");
}

bool ok_in_place(decisions::BillOkState ok) {
  return ok == decisions::BillOkState::standing || ok == decisions::BillOkState::spent;
}

nlohmann::json pay_view_json(const fs::path& vault, const FoundCard& found,
                             const decisions::UiLocale& locale) {
  nlohmann::json view;
  view["title"] = money::money_word("pay_control_title", locale);
  view["chips_note"] = money::money_word("pay_chips_note", locale);
  view["rows"] = nlohmann::json::array();
  view["differs"] = nlohmann::json::array();
  view["refused"] = nlohmann::json::array();
  view["refused_lead"] = money::money_word("pay_control_refused", locale);
  view["covers"] = nullptr;
  view["flags_note"] = nullptr;
  view["standing"] = nullptr;
  view["button"] = nullptr;
  view["shown"] = nullptr;
  view["source"] = nullptr;
  view["file"] = nullptr;
  auto shown = pay_shown(vault, vault_questions_dir(vault), found, locale);
  if (auto* why = std::get_if<std::string>(&shown)) {
    view["refused"].push_back(*why);
    return view;
  }
  const PayShown& pay = std::get<PayShown>(shown);
  view["file"] = pay.bill.relative.generic_string();
  view["source"] =
      money::money_word("pay_control_source", locale, {{"file", pay.bill.relative.generic_string()}});
  for (const auto& value : pay.view.values) {
    nlohmann::json row;
    row["key"] = value.key;
    row["label"] = field_word(value.key, locale);
    const bool blank = text::trim(value.value).empty();
    row["value"] = blank ? money::money_word("pay_control_not_written", locale) : value.shown;
    row["blank"] = blank;
    row["marked"] = value.marked;
    view["rows"].push_back(std::move(row));
  }
  for (const auto& differ : pay.view.differs) {
    const auto& value = shown_value_of(pay.view, differ.key == "amount" ? "amount" : "iban");
    const std::string bill_value =
        differ.key == "amount" ? amount_with_currency(value.shown, shown_value_of(pay.view, "currency").shown)
                               : value.shown;
    view["differs"].push_back(
        money::money_word(differ.key == "amount" ? "pay_differs_amount" : "pay_differs_iban", locale,
                          {{"named", differ.named}, {"value", bill_value}}));
  }
  // An OK in place is shown as the person gave it; a second one is not offered beside it.
  if (ok_in_place(pay.ok)) {
    view["standing"] = standing_ok_words(pay, locale);
    view["covers"] = money::money_word("pay_control_covered", locale);
    return view;
  }
  const auto refused = refusal_words(pay.view, locale);
  view["refused"] = refused;
  if (refused.empty()) {
    view["covers"] = money::money_word("pay_control_covers", locale);
    if (!pay.view.differs.empty()) view["flags_note"] = money::money_word("pay_control_flags_note", locale);
    view["button"] =
        money::money_word("pay_control_button", locale,
                          {{"amount", amount_with_currency(shown_value_of(pay.view, "amount").shown,
                                                           shown_value_of(pay.view, "currency").shown)}});
    view["shown"] = pay.digest;
  }
  return view;
}

}  // namespace

std::optional<std::string> inbox_more_label(std::uint64_t hidden) {
  if (hidden == 0) return std::nullopt;
  if (hidden > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return fmt::format("+ {} more", hidden);
  return decisions::more_count_text(static_cast<std::int64_t>(hidden));
}

Result<std::uint64_t> answer_question(std::string_view slug, std::string_view text,
                                      const VaultRename& rename) {
  if (text::trim(text).empty()) return fail(ErrorKind::invalid_input, "nothing was typed");
  // A NUL would make the card binary for git and no YAML for the agents: refused as the service
  // refuses it.
  if (auto nul = utils::refuse_nul(text, "text"); !nul) return fail(std::move(nul.error()));
  if (auto demo = demo_nothing_sent_note("answer_question")) return fail(ErrorKind::invalid_input, *demo);
  const fs::path vault = current_vault_dir();
  const fs::path questions = vault_questions_dir(vault);
  auto card = find_card(vault, questions, slug);
  if (!card) return fail(std::move(card.error()));
  const auto now_secs = static_cast<std::int64_t>(unix_now_secs());
  const std::string now = utc_civil_text(now_secs);

  // The card as it will be written, read back, before anything is recorded: a card that would not
  // hold the words as they were typed is left as it is.
  auto answered = decisions::answered_question_card(card->text, text, now);
  if (!answered)
    return fail(ErrorKind::invalid_input,
                fmt::format("{}: {}, so the answer was not written", (vault / card->relative).string(),
                            answered.error().outermost()));
  // Words never pay, whatever they say and whichever button of the card gave them.
  auto withdrawal = bill_ok_withdrawal(vault, *card);
  if (!withdrawal) return fail(std::move(withdrawal.error()));
  if (auto recorded = record_persons_word(vault, *card, client::PersonAct::answered, text); !recorded)
    return fail(std::move(recorded.error()));
  if (auto written = write_card_and_bill(vault, *card, *answered, *withdrawal, std::nullopt, rename);
      !written)
    return fail(std::move(written.error()));
  last_answer_at.store(static_cast<std::int64_t>(unix_now_secs()));
  return open_card_count(questions);
}

Result<std::uint64_t> dismiss_question(std::string_view slug, const std::optional<std::string>& reason,
                                       const VaultRename& rename) {
  if (reason)
    if (auto nul = utils::refuse_nul(*reason, "reason"); !nul) return fail(std::move(nul.error()));
  if (auto demo = demo_nothing_sent_note("dismiss_question")) return fail(ErrorKind::invalid_input, *demo);
  const fs::path vault = current_vault_dir();
  const fs::path questions = vault_questions_dir(vault);
  auto card = find_card(vault, questions, slug);
  if (!card) return fail(std::move(card.error()));
  const std::optional<std::string_view> why =
      reason ? std::optional<std::string_view>(*reason) : std::optional<std::string_view>();
  auto dismissed = decisions::dismissed_question_card(card->text, why, utc_now_civil());
  if (!dismissed)
    return fail(ErrorKind::invalid_input,
                fmt::format("{}: {}, so the card was not dismissed", (vault / card->relative).string(),
                            dismissed.error().outermost()));
  auto withdrawal = bill_ok_withdrawal(vault, *card);
  if (!withdrawal) return fail(std::move(withdrawal.error()));
  if (auto recorded =
          record_persons_word(vault, *card, client::PersonAct::dismissed, why.value_or(std::string_view()));
      !recorded)
    return fail(std::move(recorded.error()));
  if (auto written = write_card_and_bill(vault, *card, *dismissed, *withdrawal, std::nullopt, rename);
      !written)
    return fail(std::move(written.error()));
  return open_card_count(questions);
}

Result<std::string> bill_pay_view(std::string_view file, const std::optional<std::string>& locale) {
  const fs::path vault = current_vault_dir();
  auto card = card_by_file(vault, vault_questions_dir(vault), file);
  if (!card) return fail(std::move(card.error()));
  if (!is_payment_card(card->card)) return std::string("null");
  auto view = pay_view_json(vault, *card, resolve_ui_locale(locale));
  // What the person was shown before any OK, for the record of who approved what.
  std::vector<std::string> values;
  for (const auto& row : view["rows"]) values.push_back(row["value"].get<std::string>());
  append_app_log("bills", fmt::format("{} ({}): the pay control shows {} ({}){}", card->card.slug, file,
                                      view["file"].is_string() ? view["file"].get<std::string>() : "no bill",
                                      fmt::join(values, " | "),
                                      view["standing"].is_string() ? ", approved already"
                                      : view["button"].is_null()   ? ", refused"
                                                                   : ""));
  return codec::dump_json(view);
}

Result<std::uint64_t> pay_bill(std::string_view file, std::string_view shown,
                               const std::optional<std::string>& locale, const VaultRename& rename) {
  if (auto demo = demo_nothing_sent_note("pay_bill")) return fail(ErrorKind::invalid_input, *demo);
  const auto words = resolve_ui_locale(locale);
  const fs::path vault = current_vault_dir();
  const fs::path questions = vault_questions_dir(vault);
  auto card = card_by_file(vault, questions, file);
  if (!card) return fail(std::move(card.error()));
  if (!is_payment_card(card->card))
    return fail(ErrorKind::invalid_input, fmt::format("{} is not a card about paying a bill", file));
  auto drawn = pay_shown(vault, questions, *card, words);
  if (auto* why = std::get_if<std::string>(&drawn)) return fail(ErrorKind::invalid_input, *why);
  PayShown& pay = std::get<PayShown>(drawn);
  // The OK covers what the person was shown, or nothing: a card or bill rewritten since is shown
  // again first.
  if (shown != pay.digest) {
    append_app_log("bills", fmt::format("{} ({}): the bill or its card changed after the pay control was "
                                        "drawn; no OK was written",
                                        card->card.slug, file));
    return fail(ErrorKind::invalid_input, money::money_word("pay_changed", words));
  }
  if (ok_in_place(pay.ok)) return fail(ErrorKind::invalid_input, standing_ok_words(pay, words));
  if (const auto refused = refusal_words(pay.view, words); !refused.empty())
    return fail(ErrorKind::invalid_input, fmt::format("{}", fmt::join(refused, " ")));
  const auto now_secs = static_cast<std::int64_t>(unix_now_secs());
  const std::string answer = money::money_word("pay_control_answer", words);
  auto answered = decisions::answered_question_card(card->text, answer, utc_civil_text(now_secs));
  if (!answered)
    return fail(ErrorKind::invalid_input,
                fmt::format("{}: {}, so no OK was written", (vault / card->relative).string(),
                            answered.error().outermost()));
  auto ok = bill_ok(vault, std::move(pay.bill), now_secs);
  if (!ok) {
    append_app_log("bills",
                   fmt::format("{}: no OK to pay was written: {}", card->card.slug, ok.error().to_string()));
    return fail(std::move(ok.error()));
  }
  if (auto recorded = record_persons_word(vault, *card, client::PersonAct::answered, answer); !recorded)
    return fail(std::move(recorded.error()));
  if (auto written = write_card_and_bill(vault, *card, *answered, std::nullopt, *ok, rename); !written)
    return fail(std::move(written.error()));
  last_answer_at.store(static_cast<std::int64_t>(unix_now_secs()));
  return open_card_count(questions);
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

CommandResult bill_pay_view_command(const CommandArgs& args, Shell&) {
  const std::string file = args.text("file");
  return page_result(bill_pay_view(file, args.text_opt("locale")));
}

CommandResult pay_bill_command(const CommandArgs& args, Shell&) {
  const std::string file = args.text("file");
  const std::string shown = args.text("shown");
  return count_reply(pay_bill(file, shown, args.text_opt("locale")));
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
      {"bill_pay_view", {Runs::task, bill_pay_view_command}},
      {"pay_bill", {Runs::task, pay_bill_command}},
  };
}

}  // namespace tavrin::desktop
