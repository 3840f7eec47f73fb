#include "desktop/pay/pay_control.h"

#include <filesystem>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "client/person_stamp.h"
#include "codec/json_write.h"
#include "decisions/agent_acceptance/suggested_actions.h"
#include "decisions/money_round/bill_ok_state.h"
#include "decisions/money_round/bill_pay_view.h"
#include "decisions/money_round/bills.h"
#include "decisions/money_round/books_folders.h"
#include "decisions/money_round/money_text.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/demo/demo_household.h"
#include "desktop/first_run_files.h"
#include "desktop/inbox/card_files.h"
#include "desktop/screen_locale.h"
#include "desktop/session_commands.h"
#include "money/bills_view.h"
#include "money/money_word.h"
#include "text/trim.h"
#include "utils/files/file_io.h"
#include "utils/spent_person_oks.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {
namespace {

using card_files::BillChange;
using card_files::FoundCard;
using card_files::NamedBill;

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
    auto text = utils::file_io::read_text_beneath(vault, folder / name, card_files::kCardReadLimit);
    if (!text) continue;
    if (auto card = decisions::parse_question_card(*text); card && card->slug == found.card.slug)
      twins.push_back(name.string());
  }
  return twins;
}

// The words of the card a person reads beside the pay control, as the round wrote them: its
// question, note and answer buttons, one a line (a button's answer after "=>" where it is not
// its label). Read for amounts and accounts, and quoted on the bill's page.
std::string card_words(const decisions::QuestionCard& card) {
  std::string words = card.question;
  if (card.note) words += "\n" + *card.note;
  for (const auto& action : decisions::parse_suggested_actions(card.suggested_actions))
    words += "\n" + (action.label == action.action ? action.label : action.label + " => " + action.action);
  return words;
}

// What the pay control shows of the bill a payment card is about, and the digest of what it was
// drawn from (where it is drawn, the card's file and text, the bill's file and text), which the
// press sends back: a byte of either changed in between, and the press is refused. `ok` is where
// the person's OK on the bill stands now; `body_differs` what the bill's own text names otherwise
// than its values, read on the bill's page, where that text stands under the control.
struct PayShown {
  NamedBill bill;
  decisions::BillPayView view;
  std::string digest;
  decisions::BillOkState ok = decisions::BillOkState::none;
  std::string card_words;
  std::vector<decisions::CardWordsDiffer> body_differs;
};

// The pay control of `found`, or why it gives no OK at all, in the person's words: a card whose
// slug another card file holds too (an answer by slug could land on that one), a card of another
// set of books (the night pays only the household's own bills, so an OK there would pay
// nothing), a bill that cannot be read, or on the bill's page `page` a card that is not the one
// that page offers (payment_card_about).
std::variant<PayShown, std::string> pay_shown(const fs::path& vault, const fs::path& questions,
                                              const FoundCard& found, const decisions::UiLocale& locale,
                                              const std::optional<std::string>& page) {
  if (const auto twins = twin_card_files(vault, questions, found); !twins.empty())
    return money::money_word(
        "pay_refusal_twin", locale,
        {{"slug", found.card.slug}, {"files", fmt::format("{}", fmt::join(twins, ", "))}});
  if (found.card.books && !text::trim(*found.card.books).empty())
    return money::money_word("pay_refusal_books", locale,
                             {{"books", std::string(text::trim(*found.card.books))}});
  if (page && card_files::payment_card_about(vault, questions, *page) !=
                  std::optional(found.relative.filename().string()))
    return money::money_word("pay_refusal_not_page_card", locale);
  auto named = card_files::bill_named_by(vault, found);
  if (auto* why = std::get_if<std::string>(&named))
    return money::money_word("pay_refusal_no_bill", locale, {{"detail", *why}});
  NamedBill& bill = std::get<NamedBill>(named);
  if (page && bill.about != *page) return money::money_word("pay_refusal_not_page_card", locale);
  const std::string vault_text = vault.lexically_normal().string();
  std::string words = card_words(found.card);
  auto view = decisions::bill_pay_view(vault_text, bill.about, bill.text, words);
  std::vector<decisions::CardWordsDiffer> body_differs;
  if (page)
    body_differs = decisions::card_words_differ(view, decisions::markdown_body_after_front_matter(bill.text));
  const auto ok = money::household_bill_ok(vault, bill.about, bill.text);
  crypto::Hasher hasher(crypto::Hash::sha256);
  const std::string place = page ? "page:" + *page : std::string("card");
  for (const std::string& part :
       {std::string("pay-control"), place, vault_text, found.relative.generic_string(), found.text,
        bill.relative.generic_string(), bill.text}) {
    hasher.update(std::to_string(part.size()) + ":");
    hasher.update(part);
  }
  std::string digest = hasher.finish_hex();
  return PayShown{std::move(bill),  std::move(view),        std::move(digest), ok,
                  std::move(words), std::move(body_differs)};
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

// Why the pay control gives no OK, in the person's words. On a card (not `page`), words of the
// card that cannot be read one way against the bill's values give none there: the bill's page
// offers it from the bill's values alone.
std::vector<std::string> refusal_words(const decisions::BillPayView& view, bool page,
                                       const decisions::UiLocale& locale) {
  std::vector<std::string> out;
  if (!page && !view.differs.empty()) out.push_back(money::money_word("pay_refusal_card_words", locale));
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
std::string standing_ok_words_of(std::string_view bill_text, decisions::BillOkState ok,
                                 const decisions::UiLocale& locale) {
  return money::bill_ok_words(bill_text, ok, locale).value_or("");
}
std::string standing_ok_words(const PayShown& pay, const decisions::UiLocale& locale) {
  return standing_ok_words_of(pay.bill.text, pay.ok, locale);
}

bool ok_in_place(decisions::BillOkState ok) {
  return ok == decisions::BillOkState::standing || ok == decisions::BillOkState::spent;
}

// What `differ` says, in the person's words: `whose` words ("card" or "body", the bill's own
// text) name `named`, drawn with each character that turns or hides text marked, so nothing of
// a round's reaches the app's words around it.
std::string differ_words(const decisions::CardWordsDiffer& differ, std::string_view whose,
                         const decisions::BillPayView& view, const decisions::UiLocale& locale) {
  // Words that cannot be read one way show their other script's letters marked too.
  const std::string named = decisions::marked_text(differ.named, differ.key == "unclear");
  const std::string key = "pay_differs_" + std::string(whose) + "_" + differ.key;
  if (differ.key == "unclear") return money::money_word(key, locale, {{"named", named}});
  const auto& value = shown_value_of(view, differ.key == "amount" ? "amount" : "iban");
  const std::string bill_value =
      differ.key == "amount" ? amount_with_currency(value.shown, shown_value_of(view, "currency").shown)
                             : value.shown;
  return money::money_word(key, locale, {{"named", named}, {"value", bill_value}});
}

nlohmann::json pay_view_json(const fs::path& vault, const FoundCard& found, const decisions::UiLocale& locale,
                             const std::optional<std::string>& page) {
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
  view["take_back"] = nullptr;
  view["ok_does"] = nullptr;
  view["bill"] = nullptr;
  view["bill_page"] = nullptr;
  view["card_words"] = nullptr;
  view["values_changed"] = money::money_word("pay_values_changed", locale);
  view["button"] = nullptr;
  view["shown"] = nullptr;
  view["source"] = nullptr;
  view["file"] = nullptr;
  auto shown = pay_shown(vault, vault_questions_dir(vault), found, locale, page);
  if (auto* why = std::get_if<std::string>(&shown)) {
    view["refused"].push_back(*why);
    return view;
  }
  const PayShown& pay = std::get<PayShown>(shown);
  view["file"] = pay.bill.relative.generic_string();
  view["source"] =
      money::money_word("pay_control_source", locale, {{"file", pay.bill.relative.generic_string()}});
  // On the bill's page the card's words stand beside the control as the round's, quoted.
  if (page && !text::trim(pay.card_words).empty())
    view["card_words"] = {{"lead", money::money_word("pay_card_words_lead", locale)},
                          {"text", decisions::marked_text(pay.card_words)}};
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
  for (const auto& differ : pay.view.differs)
    view["differs"].push_back(differ_words(differ, "card", pay.view, locale));
  for (const auto& differ : pay.body_differs)
    view["differs"].push_back(differ_words(differ, "body", pay.view, locale));
  // An OK in place is shown as the person gave it; a second one is not offered beside it.
  if (ok_in_place(pay.ok)) {
    view["standing"] = standing_ok_words(pay, locale);
    view["covers"] = money::money_word("pay_control_covered", locale);
    // Taken back where it shows, while no paying round has been handed it.
    if (pay.ok == decisions::BillOkState::standing) {
      view["take_back"] = money::money_word("pay_take_back", locale);
      view["bill"] = pay.bill.about;
    }
    return view;
  }
  const auto refused = refusal_words(pay.view, page.has_value(), locale);
  view["refused"] = refused;
  // Refused for the card's words alone: the bill's page gives the OK from the bill's values.
  if (!page && !refused.empty() && refusal_words(pay.view, true, locale).empty())
    view["bill_page"] = {{"label", money::money_word("pay_open_bill_page", locale)},
                         {"name", pay.bill.about}};
  if (refused.empty()) {
    view["covers"] = money::money_word("pay_control_covers", locale);
    view["ok_does"] = money::money_word("pay_control_ok_does", locale);
    // Only on the bill's page do flagged words stand beside an OK.
    if (!view["differs"].empty()) view["flags_note"] = money::money_word("pay_control_flags_note", locale);
    view["button"] =
        money::money_word("pay_control_button", locale,
                          {{"amount", amount_with_currency(shown_value_of(pay.view, "amount").shown,
                                                           shown_value_of(pay.view, "currency").shown)}});
    view["shown"] = pay.digest;
  }
  return view;
}

}  // namespace

Result<std::string> bill_pay_view(std::string_view file, const std::optional<std::string>& locale,
                                  const std::optional<std::string>& page) {
  const fs::path vault = current_vault_dir();
  auto card = card_files::card_by_file(vault, vault_questions_dir(vault), file);
  if (!card) return fail(std::move(card.error()));
  if (!card_files::is_payment_card(card->card)) return std::string("null");
  auto view = pay_view_json(vault, *card, resolve_ui_locale(locale), page);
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
                               const std::optional<std::string>& locale, const VaultRename& rename,
                               const std::optional<std::string>& page) {
  if (auto demo = demo_nothing_sent_note("pay_bill")) return fail(ErrorKind::invalid_input, *demo);
  const auto words = resolve_ui_locale(locale);
  const fs::path vault = current_vault_dir();
  const fs::path questions = vault_questions_dir(vault);
  auto card = card_files::card_by_file(vault, questions, file);
  if (!card) return fail(std::move(card.error()));
  if (!card_files::is_payment_card(card->card))
    return fail(ErrorKind::invalid_input, fmt::format("{} is not a card about paying a bill", file));
  auto drawn = pay_shown(vault, questions, *card, words, page);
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
  if (const auto refused = refusal_words(pay.view, page.has_value(), words); !refused.empty())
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
  if (auto recorded = card_files::record_persons_word(vault, *card, client::PersonAct::answered, answer);
      !recorded)
    return fail(std::move(recorded.error()));
  if (auto written = card_files::write_card_and_bill(vault, *card, *answered, std::nullopt, *ok, rename);
      !written)
    return fail(std::move(written.error()));
  last_answer_at.store(static_cast<std::int64_t>(unix_now_secs()));
  return card_files::open_card_count(questions);
}

Result<std::string> take_back_bill_ok(std::string_view name, const std::optional<std::string>& locale,
                                      const VaultRename& rename) {
  if (auto demo = demo_nothing_sent_note("bill_ok_take_back")) return fail(ErrorKind::invalid_input, *demo);
  const auto words = resolve_ui_locale(locale);
  if (!card_files::plain_name(name) || name.find('\0') != std::string_view::npos)
    return fail(ErrorKind::invalid_input, fmt::format("{} is not the name of a bill file", name));
  const fs::path vault = current_vault_dir();
  const fs::path relative =
      decisions::money_books_entry_file(vault, std::nullopt, decisions::BooksEntry::Bills, name)
          .lexically_relative(vault);
  auto text = utils::file_io::read_text_beneath(vault, relative, card_files::kCardReadLimit);
  if (!text)
    return fail(ErrorKind::not_found,
                fmt::format("{}: {}", relative.generic_string(), text.error().to_string()));
  const auto ok = money::household_bill_ok(vault, name, *text);
  // An OK a paying round has been handed is past taking back here; one the round wrote without
  // the person is not theirs to take back, and "approved" it stays the round's word.
  if (ok == decisions::BillOkState::spent)
    return fail(ErrorKind::invalid_input, standing_ok_words_of(*text, ok, words));
  if (ok != decisions::BillOkState::standing)
    return fail(ErrorKind::invalid_input, money::money_word("pay_take_back_none", words));
  auto withdrawn = decisions::withdrawn_bill_text(*text);
  if (!withdrawn)
    return fail(ErrorKind::invalid_input,
                fmt::format("{}: the OK to pay it cannot be taken back ({})", relative.generic_string(),
                            withdrawn.error().outermost()));
  const std::string payee(text::trim(decisions::bill_file_field(*text, "payee").value_or("")));
  if (auto written = card_files::write_withdrawn_bill(
          vault, BillChange{relative, std::move(*text), std::move(*withdrawn)}, rename);
      !written)
    return fail(std::move(written.error()));
  append_app_log("bills", fmt::format("the person's OK to pay {} is taken back from where it shows",
                                      relative.generic_string()));
  return money::money_word("pay_taken_back", words, {{"payee", payee}});
}

namespace {

CommandResult bill_pay_view_command(const CommandArgs& args, Shell&) {
  const std::string file = args.text("file");
  return page_result(bill_pay_view(file, args.text_opt("locale"), args.text_opt("bill")));
}

CommandResult pay_bill_command(const CommandArgs& args, Shell&) {
  const std::string file = args.text("file");
  const std::string shown = args.text("shown");
  auto count = pay_bill(file, shown, args.text_opt("locale"), nullptr, args.text_opt("bill"));
  if (!count) return page_error(count.error());
  return codec::dump_json(nlohmann::json(*count));
}

CommandResult take_back_command(const CommandArgs& args, Shell&) {
  auto said = take_back_bill_ok(args.text("name"), args.text_opt("locale"));
  if (!said) return page_error(said.error());
  return codec::dump_json(nlohmann::json(*said));
}

}  // namespace

CommandTable pay_control_command_table() {
  return {
      {"bill_pay_view", {Runs::task, bill_pay_view_command}},
      {"pay_bill", {Runs::task, pay_bill_command}},
      {"bill_ok_take_back", {Runs::task, take_back_command}},
  };
}

}  // namespace tavrin::desktop
