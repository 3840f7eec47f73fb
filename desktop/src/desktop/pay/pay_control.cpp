#include "desktop/pay/pay_control.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "base/crypto.h"
#include "client/person_stamp.h"
#include "client/question_card_lock.h"
#include "codec/json_write.h"
#include "decisions/agent_acceptance/suggested_actions.h"
#include "decisions/money_round/amount_words.h"
#include "decisions/money_round/bill_ok_state.h"
#include "decisions/money_round/bill_pay_view.h"
#include "decisions/money_round/bill_values.h"
#include "decisions/money_round/bills.h"
#include "decisions/money_round/books_folders.h"
#include "decisions/money_round/money_dates.h"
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
#include "text/truncate.h"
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

// Why the pay control gives no OK, in the person's words: the bill file's own checks alone (what
// a round's words name is said on the sheet, and gates nothing).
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
  for (const auto& hint : view.hints)
    out.push_back(money::money_word("pay_refusal_write_as", locale,
                                    {{"field", field_word(hint.key, locale)}, {"value", hint.write_as}}));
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

// The amount an OK pays, in the app's figures: "1,204.55 EUR"; the bill's own text where it does
// not read as one amount.
std::string amount_in_figures(const decisions::BillPayView& view, const decisions::UiLocale& locale) {
  const std::string& currency = shown_value_of(view, "currency").value;
  const std::string& written = shown_value_of(view, "amount").shown;
  auto amount = decisions::payable_amount(shown_value_of(view, "amount").value, currency);
  if (!amount) return amount_with_currency(written, currency);
  return decisions::format_units_grouped(static_cast<std::uint64_t>(amount->minor_units),
                                         amount->minor_digits, locale.language) +
         " " + currency;
}

// What a round's words name, in the app's own words built from its reading of them: "10.00 EUR",
// "$10.00", "9,800.00", "10.00 in another currency"; none for an amount that reads as more than
// one number.
std::optional<std::string> named_amount_words(const decisions::CardWordsDiffer& differ,
                                              const decisions::UiLocale& locale) {
  if (!differ.cents) return std::nullopt;
  const std::string figures = decisions::format_cents_grouped(*differ.cents, locale.language, true);
  if (differ.other_currency)
    return money::money_word("pay_sheet_other_currency", locale, {{"amount", figures}});
  if (differ.currency.empty()) return figures;
  // The table's signs stand before the figure, its words and the codes after it.
  if (differ.currency == "$" || differ.currency == "\u00a5") return differ.currency + figures;
  return figures + " " + differ.currency;
}

// What `differ` says on the sheet, in the app's words: `whose` words ("card", or "body", the bill
// file's own text) name another amount or account than this approval pays, or cannot be read one
// way. Nothing of the round's words is quoted: what they name is said as the app reads it.
std::string sheet_note(const decisions::CardWordsDiffer& differ, std::string_view whose,
                       const decisions::BillPayView& view, const decisions::UiLocale& locale) {
  const std::string pays = amount_in_figures(view, locale);
  const std::string iban = shown_value_of(view, "iban").shown;
  const std::string prefix = "pay_sheet_" + std::string(whose) + "_";
  if (differ.key == "amount")
    if (auto named = named_amount_words(differ, locale))
      return money::money_word(prefix + "amount", locale, {{"named", *named}, {"amount", pays}});
  if (differ.key == "iban") {
    const std::string account = differ.account.find('-') == std::string::npos
                                    ? decisions::iban_grouped(differ.account)
                                    : differ.account;
    return money::money_word(prefix + "iban", locale, {{"named", account}, {"iban", iban}});
  }
  return money::money_word(prefix + "unclear", locale, {{"amount", pays}, {"iban", iban}});
}

// How many of the findings the sheet lists before it says how many more there are: enough for
// every ordinary card, and a sheet whose button stays within reach.
constexpr std::size_t kSheetNotes = 5;

// The app's confirmation sheet for `pay`: the values the OK pays alone, read from the bill file
// (the amount in figures and in words, the due date in the person's words; a reference no bank
// reads drawn as the bill file's words), what the round's words name otherwise in the app's words
// (the first few, and how many more), what the OK does, and the button naming the amount, with
// the digest of what it was drawn from. Nothing else of the bill file (its `source`, its text,
// its name) is on it. The OK is given there and nowhere else.
nlohmann::json pay_sheet_json(const PayShown& pay, const decisions::UiLocale& locale) {
  const decisions::BillPayView& view = pay.view;
  nlohmann::json rows = nlohmann::json::array();
  const auto row = [&](std::string_view key, std::string label, std::string value) {
    rows.push_back({{"key", key}, {"label", std::move(label)}, {"value", std::move(value)}});
  };
  const std::string& currency = shown_value_of(view, "currency").value;
  const std::string figures = amount_in_figures(view, locale);
  row("payee", field_word("payee", locale), shown_value_of(view, "payee").shown);
  row("amount", field_word("amount", locale), figures);
  if (auto amount = decisions::payable_amount(shown_value_of(view, "amount").value, currency)) {
    const auto words = decisions::amount_in_words(*amount, currency, locale.language);
    row("amount_words", money::money_word("pay_sheet_in_words", locale),
        money::money_word(words.minor.empty() ? "pay_sheet_words_whole" : "pay_sheet_words", locale,
                          {{"whole", words.whole},
                           {"minor", words.minor},
                           {"per", words.per},
                           {"currency", words.currency}}));
  }
  row("currency", field_word("currency", locale), currency);
  row("iban", field_word("iban", locale), shown_value_of(view, "iban").shown);
  if (view.reference_words) {
    rows.push_back({{"key", "reference"},
                    {"label", field_word("reference", locale)},
                    {"value", money::money_word("pay_sheet_reference_quoted", locale,
                                                {{"words", shown_value_of(view, "reference").shown}})},
                    {"note", money::money_word("pay_sheet_reference_words", locale)}});
  } else {
    row("reference", field_word("reference", locale), shown_value_of(view, "reference").shown);
  }
  const std::string& due = shown_value_of(view, "due").value;
  row("due", field_word("due", locale),
      money::money_word("pay_sheet_due", locale,
                        {{"date", decisions::short_date_label(due, locale.language)}, {"iso", due}}));

  std::vector<std::string> notes;
  std::size_t more = 0;
  std::set<std::string> said_once;
  const auto add = [&](std::string said) {
    if (!said_once.insert(said).second) return;
    if (notes.size() < kSheetNotes)
      notes.push_back(std::move(said));
    else
      ++more;
  };
  for (const std::string& key : view.money_words)
    add(money::money_word("pay_sheet_value_money", locale,
                          {{"field", field_word(key, locale)}, {"amount", figures}}));
  // Words that cannot be read one way first: the few listed always say so.
  for (const bool unclear : {true, false}) {
    for (const auto& differ : view.differs)
      if ((differ.key == "unclear") == unclear) add(sheet_note(differ, "card", view, locale));
    for (const auto& differ : pay.body_differs)
      if ((differ.key == "unclear") == unclear) add(sheet_note(differ, "body", view, locale));
  }
  if (more > 0)
    notes.push_back(money::money_word("pay_sheet_notes_more", locale, {{"count", std::to_string(more)}}));
  if (pay.card_words.size() > decisions::kWordsReadBytes)
    notes.push_back(money::money_word("pay_sheet_card_cut", locale));
  return {{"title", money::money_word("pay_sheet_title", locale)},
          {"lead", money::money_word("pay_sheet_lead", locale)},
          {"rows", std::move(rows)},
          {"notes_lead", notes.empty() ? nlohmann::json(nullptr)
                                       : nlohmann::json(money::money_word("pay_sheet_notes_lead", locale))},
          {"notes", std::move(notes)},
          {"ok_does", money::money_word("pay_control_ok_does", locale)},
          {"button", money::money_word("pay_control_button", locale, {{"amount", figures}})},
          {"cancel", money::money_word("pay_sheet_cancel", locale)},
          {"changed", money::money_word("pay_changed", locale)},
          {"shown", pay.digest}};
}

// A press refused for `reasons`, in the person's words: that nothing was approved, why, and what
// to do.
std::string refused_words(const std::vector<std::string>& reasons, const decisions::UiLocale& locale) {
  return money::money_word("pay_refused_call", locale,
                           {{"reasons", fmt::format("{}", fmt::join(reasons, " "))},
                            {"next", money::money_word("pay_control_refused_next", locale)}});
}

// A press whose OK could not be written (`why`: the files' own reason), in the person's words.
Result<std::uint64_t> not_written(const decisions::UiLocale& locale, std::string_view why,
                                  ErrorKind kind = ErrorKind::invalid_input) {
  return fail(kind, money::money_word("pay_not_written", locale, {{"why", std::string(why)}}));
}

nlohmann::json pay_view_json(const fs::path& vault, const FoundCard& found, const decisions::UiLocale& locale,
                             const std::optional<std::string>& page) {
  nlohmann::json view;
  view["title"] = money::money_word("pay_control_title", locale);
  view["chips_note"] = money::money_word("pay_chips_note", locale);
  view["rows"] = nlohmann::json::array();
  view["refused"] = nlohmann::json::array();
  view["refused_lead"] = money::money_word("pay_control_refused", locale);
  view["refused_next"] = money::money_word("pay_control_refused_next", locale);
  view["covers"] = nullptr;
  view["standing"] = nullptr;
  view["take_back"] = nullptr;
  view["bill"] = nullptr;
  view["card_words"] = nullptr;
  view["note"] = nullptr;
  view["open"] = nullptr;
  view["sheet"] = nullptr;
  view["gives_ok"] = false;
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
  if (page && !text::trim(pay.card_words).empty()) {
    const std::string_view read = decisions::words_read(pay.card_words);
    std::string text = decisions::marked_text(read);
    if (read.size() < pay.card_words.size())
      text += "\u2026\n" + money::money_word("pay_card_words_cut", locale);
    view["card_words"] = {{"lead", money::money_word("pay_card_words_lead", locale)},
                          {"text", std::move(text)}};
  }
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
  // An OK in place is shown as the person gave it; a second one is not offered beside it.
  if (decisions::bill_ok_in_place(pay.ok)) {
    view["standing"] = standing_ok_words(pay, locale);
    view["covers"] = money::money_word("pay_control_covered", locale);
    // Taken back where it shows, while no paying round has been handed it.
    if (pay.ok == decisions::BillOkState::standing) {
      view["take_back"] = money::money_word("pay_take_back", locale);
      view["bill"] = pay.bill.about;
    }
    return view;
  }
  view["refused"] = refusal_words(pay.view, locale);
  // The OK is given on the app's own sheet, drawn from the bill file alone; the control only
  // opens it.
  if (decisions::bill_pay_gives_ok(pay.view, pay.ok)) {
    view["gives_ok"] = true;
    view["note"] = money::money_word("pay_control_sheet_note", locale);
    view["open"] = money::money_word("pay_control_open", locale);
    view["sheet"] = pay_sheet_json(pay, locale);
  }
  return view;
}

// Whether `line` differs from the last one logged for what `where` names: the open sheet reads
// the bill again every second, and one line per showing is the record.
bool shows_anew(const std::string& where, const std::string& line) {
  static std::mutex mutex;
  static std::map<std::string, std::string> last;
  const std::lock_guard lock(mutex);
  auto& before = last[where];
  if (before == line) return false;
  before = line;
  return true;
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
  std::string line = fmt::format("{} ({}): the pay control shows {} ({}){}", card->card.slug, file,
                                 view["file"].is_string() ? view["file"].get<std::string>() : "no bill",
                                 fmt::join(values, " | "),
                                 view["standing"].is_string() ? ", approved already"
                                 : view["sheet"].is_null()    ? ", refused"
                                                              : "");
  if (shows_anew(fmt::format("{}\n{}\n{}", vault.string(), file, page.value_or("")), line))
    append_app_log("bills", line);
  return codec::dump_json(view);
}

namespace {

// The person's OK written on the payment card read under the lock, and on its bill, when the
// pay control they pressed showed what the card and the bill say now.
Result<std::uint64_t> write_pay_answer(const fs::path& vault, const fs::path& questions,
                                       const FoundCard& card, std::string_view file, std::string_view shown,
                                       const decisions::UiLocale& words, const VaultRename& rename,
                                       const std::optional<std::string>& page) {
  auto drawn = pay_shown(vault, questions, card, words, page);
  if (auto* why = std::get_if<std::string>(&drawn))
    return fail(ErrorKind::invalid_input, refused_words({*why}, words));
  PayShown& pay = std::get<PayShown>(drawn);
  // The OK covers what the person was shown, or nothing: a card or bill rewritten since is shown
  // again first.
  if (shown != pay.digest) {
    append_app_log("bills", fmt::format("{} ({}): the bill or its card changed after the pay control was "
                                        "drawn; no OK was written",
                                        card.card.slug, file));
    return fail(ErrorKind::invalid_input, money::money_word("pay_changed", words));
  }
  if (!decisions::bill_pay_gives_ok(pay.view, pay.ok))
    return fail(ErrorKind::invalid_input, decisions::bill_ok_in_place(pay.ok)
                                              ? standing_ok_words(pay, words)
                                              : refused_words(refusal_words(pay.view, words), words));
  const auto now_secs = static_cast<std::int64_t>(unix_now_secs());
  const std::string answer = money::money_word("pay_control_answer", words);
  auto answered = decisions::answered_question_card(card.text, answer, utc_civil_text(now_secs));
  if (!answered)
    return not_written(words,
                       fmt::format("{}: {}", (vault / card.relative).string(), answered.error().outermost()));
  auto ok = bill_ok(vault, std::move(pay.bill), now_secs);
  if (!ok) {
    append_app_log("bills",
                   fmt::format("{}: no OK to pay was written: {}", card.card.slug, ok.error().to_string()));
    return not_written(words, ok.error().to_string(), ok.error().kind());
  }
  if (auto recorded = card_files::record_persons_word(vault, card, client::PersonAct::answered, answer);
      !recorded)
    return not_written(words, recorded.error().to_string(), recorded.error().kind());
  if (auto written = card_files::write_card_and_bill(vault, card, *answered, std::nullopt, *ok, rename);
      !written)
    return not_written(words, written.error().to_string(), written.error().kind());
  last_answer_at.store(static_cast<std::int64_t>(unix_now_secs()));
  return card_files::open_card_count(questions);
}

}  // namespace

Result<std::uint64_t> pay_bill(std::string_view file, std::string_view shown,
                               const std::optional<std::string>& locale, const VaultRename& rename,
                               const std::optional<std::string>& page) {
  if (auto demo = demo_nothing_sent_note("pay_bill")) return fail(ErrorKind::invalid_input, *demo);
  const auto words = resolve_ui_locale(locale);
  const fs::path vault = current_vault_dir();
  const fs::path questions = vault_questions_dir(vault);
  // Held from the read of the card to its write, as every answer from the app holds it.
  return client::with_locked_card(
      [&]() -> Result<FoundCard> {
        auto card = card_files::card_by_file(vault, questions, file);
        if (card && !card_files::is_payment_card(card->card))
          return fail(ErrorKind::invalid_input, fmt::format("{} is not a card about paying a bill", file));
        return card;
      },
      [&](const FoundCard& card) {
        return write_pay_answer(vault, questions, card, file, shown, words, rename, page);
      });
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
