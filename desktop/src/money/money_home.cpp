#include "money/money_home.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <system_error>

#include <nlohmann/json.hpp>

#include "client/person_answers.h"
#include "codec/json_members.h"
#include "decisions/i18n/plural_text.h"
#include "decisions/money_chart/money_periods.h"
#include "decisions/money_chart/round_document.h"
#include "decisions/money_round/bills.h"
#include "decisions/money_round/books_folders.h"
#include "decisions/money_round/money_text.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/demo/demo_household.h"
#include "desktop/first_run_files.h"
#include "desktop/inbox/inbox_cards.h"
#include "desktop/screen_locale.h"
#include "money/catch_up.h"
#include "money/holdings_view.h"
#include "money/home_activity.h"
#include "money/home_chart.h"
#include "money/home_payments.h"
#include "money/home_report.h"
#include "money/money_files.h"
#include "money/money_word.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"

namespace tavrin::desktop::money {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using PK = decisions::PeriodKind::Kind;

// The made-up household the service provisions: the name its dataset is seeded under.
constexpr std::string_view kDemoHouseholdName = "The Hale household";
// A card of the set-up is a few lines; a file far larger is not one.
constexpr std::size_t kSetupCardReadLimit = std::size_t{1} << 20;

std::string money_count_text(std::string_view key, std::int64_t count, const decisions::UiLocale& locale) {
  return decisions::plural_count_text("money", key, count, {}, locale);
}

std::string stem_of(std::string_view name) {
  return std::string(name.ends_with(".md") ? name.substr(0, name.size() - 3) : name);
}

bool is_shown_kind(std::string_view period) {
  const PK k = decisions::period_kind(period).kind;
  return k == PK::month || k == PK::quarter || k == PK::year || k == PK::rolling;
}

std::string today_of(const std::optional<std::string>& given) {
  if (given && days_until(*given, *given)) return *given;
  return utc_now_civil().substr(0, 10);
}

// The files of one set of books in one vault, each read as read_money_file reads.
class SetFiles {
 public:
  explicit SetFiles(const HomeSource& source) : vault_(source.vault), set_(source.set) {}
  fs::path entry(decisions::BooksEntry e) const { return decisions::money_books_entry_path(vault_, set_, e); }
  std::optional<std::string> read(const fs::path& path) const { return read_money_file(vault_, path); }
  const fs::path& vault() const { return vault_; }
  bool household() const { return !set_ || set_->empty(); }
  std::string read_or_empty(const fs::path& path) const { return read(path).value_or(""); }
  std::string read_or_empty(decisions::BooksEntry e) const { return read_or_empty(entry(e)); }
  // stem -> text of every Markdown file of the folder that reads.
  BillNotes notes(decisions::BooksEntry e) const {
    BillNotes out;
    for (auto& [stem, text] : stem_texts(e)) out[stem] = std::move(text);
    return out;
  }
  std::vector<std::pair<std::string, std::string>> stem_texts(decisions::BooksEntry e) const {
    const fs::path folder = entry(e);
    std::vector<std::pair<std::string, std::string>> out;
    for (const std::string& name : list_markdown_names(folder))
      if (auto text = read(folder / name)) out.emplace_back(stem_of(name), std::move(*text));
    return out;
  }

 private:
  const fs::path& vault_;
  const std::optional<std::string>& set_;
};

// Reports: the shelf, each report read once; the joint reports; the shown period.
void gather_reports(const SetFiles& files, const HomeRequest& request, HomeInputs& in) {
  const fs::path reports = files.entry(decisions::BooksEntry::Reports);
  const std::vector<std::string> report_names = list_markdown_names(reports);
  std::map<std::string, std::string> report_texts;
  for (const std::string& stem : decisions::offered_periods(report_names)) {
    auto text = files.read(reports / (stem + ".md"));
    if (!text || !decisions::report_has_figure(*text)) continue;
    in.reports.push_back(stem);
    report_texts[stem] = std::move(*text);
  }
  for (const std::string& name : report_names)
    if (name.size() >= 9 && name.starts_with("joint-") && name.ends_with(".md"))
      if (const std::string p = name.substr(6, name.size() - 9); is_shown_kind(p)) in.joints.push_back(p);

  const std::string wanted = request.period.value_or("");
  if (wanted.size() >= 6 && wanted.starts_with("joint-") &&
      std::ranges::find(in.joints, wanted.substr(6)) != in.joints.end()) {
    in.selected = in.selected_joint = wanted.substr(6);
    in.report_text = files.read(reports / ("joint-" + *in.selected_joint + ".md"));
    return;
  }
  if (std::ranges::find(in.reports, wanted) != in.reports.end()) {
    in.selected = wanted;
  } else {
    const auto month = std::ranges::find_if(
        in.reports, [](const std::string& p) { return decisions::period_kind(p).kind == PK::month; });
    if (month != in.reports.end())
      in.selected = *month;
    else if (!in.reports.empty())
      in.selected = in.reports.front();
  }
  if (in.selected) in.report_text = report_texts[*in.selected];
}

// Month rows, each file read and parsed once; the unnamed payments of all of them.
void gather_rows(const SetFiles& files, HomeInputs& in) {
  const fs::path rows = files.entry(decisions::BooksEntry::Rows);
  for (const std::string& p : decisions::offered_periods(list_markdown_names(rows)))
    if (decisions::period_kind(p).kind == PK::month) in.months.push_back(p);
  in.covered_months = in.selected ? decisions::months_of_period(*in.selected) : in.months;
  in.period_label = in.selected         ? in.selected
                    : in.months.empty() ? std::nullopt
                                        : std::optional(in.months.front());
  std::map<std::string_view, std::pair<std::size_t, std::size_t>> parsed;  // month -> rows in all_rows
  for (const std::string& m : in.months)
    if (auto text = files.read(rows / (m + ".md"))) in.month_texts.emplace_back(m, std::move(*text));
  std::size_t lines = 0;
  for (const auto& [m, text] : in.month_texts)
    lines += static_cast<std::size_t>(std::ranges::count(text, '\n'));
  in.all_rows.reserve(lines);
  for (const auto& [m, text] : in.month_texts) {
    const std::size_t first = in.all_rows.size();
    for (decisions::MoneyRow& r : decisions::parse_money_row(text)) in.all_rows.push_back(std::move(r));
    parsed.emplace(m, std::pair(first, in.all_rows.size()));
    in.month_rows.emplace_back(first, in.all_rows.size());
  }
  for (const std::string& m : in.covered_months) {
    if (const auto known = parsed.find(m); known != parsed.end()) {
      const auto [first, last] = known->second;
      in.period_rows.insert(in.period_rows.end(), in.all_rows.begin() + static_cast<std::ptrdiff_t>(first),
                            in.all_rows.begin() + static_cast<std::ptrdiff_t>(last));
      continue;
    }
    // A covered month the shelf does not offer (a file of kind other is never a month).
    if (std::ranges::find(in.months, m) != in.months.end()) continue;
    if (auto own = files.read(rows / (m + ".md")))
      for (decisions::MoneyRow& r : decisions::parse_money_row(*own)) in.period_rows.push_back(std::move(r));
  }
  in.unnamed = decisions::unnamed_payments(in.all_rows);
}

void gather_axes(const SetFiles& files, const HomeRequest& request, HomeInputs& in) {
  in.axes = decisions::money_axes_of(files.read_or_empty(decisions::BooksEntry::Axes));
  if (in.axes.empty()) in.axes.push_back(decisions::default_money_axis(in.locale));
  const std::string chosen =
      request.axis && std::ranges::any_of(in.axes, [&](const auto& a) { return a.field == *request.axis; })
          ? *request.axis
          : "category";
  const auto found = std::ranges::find(in.axes, chosen, &decisions::MoneyAxis::field);
  in.axis = found != in.axes.end() ? *found : decisions::default_money_axis(in.locale);
  in.groups =
      decisions::outline_groups(in.period_rows, chosen == "category" ? std::nullopt : std::optional(chosen),
                                in.axis.values, in.settling, in.locale);
}

void gather_bills_and_holdings(const SetFiles& files, HomeInputs& in) {
  in.bills_text = files.read_or_empty(decisions::BooksEntry::BillsFile);
  in.debts_text = files.read_or_empty(decisions::BooksEntry::Debts);
  in.bill_notes = files.notes(decisions::BooksEntry::Bills);
  // The night reads the household's own bills only: only they carry an OK in place.
  if (files.household())
    in.bill_oks = household_bill_oks(files.vault(), in.bill_notes, in.locale, &in.bill_oks_standing);
  in.research_notes = files.notes(decisions::BooksEntry::Research);
  const fs::path costs = files.entry(decisions::BooksEntry::Costs);
  for (const std::string& name : list_markdown_names(costs)) {
    in.cost_stems.push_back(stem_of(name));
    if (auto text = files.read(costs / name)) in.cost_notes[in.cost_stems.back()] = std::move(*text);
  }
  const fs::path holdings = files.entry(decisions::BooksEntry::Holdings);
  for (const std::string& name : list_markdown_names(holdings)) in.holdings_dates.push_back(stem_of(name));
  std::ranges::sort(in.holdings_dates, std::greater<>());
  // The view compares the newest snapshot named by a date with the one before it; the first
  // listed file is read once, whichever of them it is.
  std::optional<std::string> first;
  if (!in.holdings_dates.empty()) {
    first = files.read(holdings / (in.holdings_dates.front() + ".md"));
    in.holdings_text = first.value_or("");
  }
  for (const std::string& stem : in.holdings_dates) {
    if (in.snapshots.size() == 2) break;
    if (!decisions::is_due_date(stem)) continue;
    in.snapshots.push_back(
        {stem, stem == in.holdings_dates.front() ? first : files.read(holdings / (stem + ".md"))});
  }
}

// ---- member readers: each gives its share of the reply from the inputs alone ----------------

json entry_of(const decisions::MoneyRow& row, const HomeInputs& in) {
  return money_row_entry(row, in.evidence_files, in.line_files, in.locale);
}

json in_report_of(const std::optional<decisions::MarkdownTable>& table, std::string_view label,
                  const decisions::UiLocale& locale) {
  if (!table || table->header.size() < 2) return nullptr;
  const std::string wanted = text::to_lower(label);
  for (const auto& cells : table->rows) {
    if (cells.empty() || text::to_lower(cells[0]) != wanted) continue;
    if (cells.size() < 2) return nullptr;
    return money_word("group_in_report", locale, {{"figure", cells[1]}});
  }
  return nullptr;
}

json row_status(const decisions::MoneyRow& row, const HomeInputs& in) {
  using Kind = decisions::RowCertainty::Kind;
  if (in.round.live_row && *in.round.live_row == row.id) return money_word("status_looking_now", in.locale);
  if (std::ranges::find(in.settling, row.id) != in.settling.end())
    return money_word("status_named_moving", in.locale, {{"category", row.category}});
  switch (row.certainty.kind) {
    case Kind::named:
      return nullptr;
    case Kind::guess:
      return money_word("certainty_guess", in.locale);
    case Kind::unnamed:
      return money_word("certainty_unnamed", in.locale);
    case Kind::you_said:
      return money_word("certainty_you_said", in.locale);
    case Kind::other:
      return row.certainty.other;
  }
  return nullptr;
}

// `groups` and `ids`.
json outline_members(const HomeInputs& in) {
  const decisions::UiLocale& locale = in.locale;
  const auto report_table = in.report_text ? decisions::read_round_document(*in.report_text).table
                                           : std::optional<decisions::MarkdownTable>();
  json groups = json::array();
  for (const decisions::OutlineGroup& g : in.groups) {
    json rows = json::array();
    for (const decisions::MoneyRow& r : g.rows) {
      json e = entry_of(r, in);
      e["status"] = row_status(r, in);
      rows.push_back(std::move(e));
    }
    groups.push_back(
        {{"label", g.name},
         {"unnamed", g.unnamed},
         {"rows_word", money_count_text("rows_count", static_cast<std::int64_t>(g.rows.size()), locale)},
         {"total", g.rows.empty() ? std::string("\u2014")
                                  : decisions::format_cents_grouped(g.total_cents, locale.language, false)},
         {"in_report", in_report_of(report_table, g.name, locale)},
         {"plus", json::array({money_word(g.unnamed ? "plus_find_out" : "plus_split", locale)})},
         {"rows", std::move(rows)}});
  }
  json ids = json::array();
  for (const decisions::MoneyRow& r : in.period_rows)
    ids.push_back({{"id", r.id}, {"unnamed", r.certainty.kind == decisions::RowCertainty::Kind::unnamed}});
  return {{"groups", std::move(groups)}, {"ids", std::move(ids)}};
}

// `unnamed_card` and `unnamed`.
json unnamed_members(const HomeInputs& in) {
  json card = nullptr;
  if (!in.unnamed.empty()) {
    std::int64_t sum = 0;
    for (const decisions::UnnamedPayment& u : in.unnamed) sum += in.all_rows[u.row].amount_cents.value_or(0);
    const std::string payments =
        money_count_text("payments_count", static_cast<std::int64_t>(in.unnamed.size()), in.locale);
    card = money_word("unnamed_card", in.locale,
                      {{"payments", payments},
                       {"amount", decisions::format_money_amount(sum < 0 ? -sum : sum, in.locale.language)}});
  }
  json list = json::array();
  for (const decisions::UnnamedPayment& u : in.unnamed) {
    const decisions::MoneyRow& row = in.all_rows[u.row];
    const std::string month = row.date.size() >= 7 ? row.date.substr(0, 7) : "";
    json before = json::array(), after = json::array();
    for (std::size_t i : u.before) before.push_back(entry_of(in.all_rows[i], in));
    for (std::size_t i : u.after) after.push_back(entry_of(in.all_rows[i], in));
    list.push_back({{"month", month},
                    {"month_words", decisions::money_period_label(month, in.locale)},
                    {"row", entry_of(row, in)},
                    {"before", std::move(before)},
                    {"after", std::move(after)}});
  }
  return {{"unnamed_card", std::move(card)}, {"unnamed", std::move(list)}};
}

// The shown period, the row list's words and the axes.
json period_members(const HomeInputs& in) {
  const decisions::UiLocale& locale = in.locale;
  json axes = json::array();
  for (const decisions::MoneyAxis& a : in.axes) axes.push_back({{"slug", a.field}, {"name", a.label}});
  return {
      {"show", codec::text_or_null<json>(in.selected)},
      {"shown_words",
       in.selected ? json(decisions::money_period_label(*in.selected, locale)) : json(nullptr)},
      {"is_joint", in.selected_joint.has_value()},
      {"rows_period", codec::text_or_null<json>(in.period_label)},
      {"has_rows", !in.period_rows.empty()},
      {"every_line",
       in.period_rows.empty()
           ? money_word("every_line_empty", locale)
           : money_count_text("every_line_rows", static_cast<std::int64_t>(in.period_rows.size()), locale)},
      {"details_title",
       in.period_label ? money_word("details_title_period", locale,
                                    {{"period", decisions::money_period_label(*in.period_label, locale)}})
                       : money_word("details_title", locale)},
      {"details_title_tpl", money_word("details_title_period", locale)},
      {"together_tpl", money_word("together_period", locale)},
      {"axes", std::move(axes)},
      {"axis", in.axis.field},
      {"accepted", !in.selected_joint && in.selected &&
                       std::ranges::find(in.accepted_ids, *in.selected) != in.accepted_ids.end()},
  };
}

// What the round's own files say, the set-up answer, the number style and the demo banner.
json round_members(const HomeInputs& in) {
  const decisions::UiLocale& locale = in.locale;
  json items = json::array();
  for (const auto& [slug, vendor] : in.items) items.push_back(slug);
  json views = json::array();
  for (const auto& [slug, text] : in.views)
    views.push_back({{"slug", slug}, {"title", decisions::view_title_of(text).value_or(slug)}});
  json done = json::array();
  for (const auto& [stem, text] : in.asks)
    if (decisions::ask_is_done(text)) done.push_back(stem);
  const decisions::MoneyNumberFormat style = decisions::money_number_format(locale.language);
  json demo = nullptr;
  if (in.demo)
    demo = {
        {"title", money_word("demo_banner_title", locale, {{"household", std::string(kDemoHouseholdName)}})},
        {"fixture_note", text::to_lower(locale.language) == "en"
                             ? json(nullptr)
                             : json(money_word("demo_banner_fixture_english", locale))}};
  return {{"live_group", codec::text_or_null<json>(in.round.live_group)},
          {"live_row", codec::text_or_null<json>(in.round.live_row)},
          {"named_line", codec::text_or_null<json>(in.round.named_line)},
          {"said", codec::text_or_null<json>(in.business_said)},
          {"items", std::move(items)},
          {"view", std::move(views)},
          {"asks_done", std::move(done)},
          {"number_style",
           {{"decimal", style.decimal},
            {"group", style.group},
            {"symbolAfter", style.symbol_after},
            {"symbolSpaced", style.symbol_spaced}}},
          {"demo", std::move(demo)}};
}

// `due_soon`, `bill_sections`, `holdings` and `bills_folder`.
json bills_members(const HomeInputs& in) {
  std::vector<BillRecord> bills = bill_records(in.bills_text);
  sort_bills(bills);
  std::optional<std::string> currency = decisions::front_matter_key_values(in.bills_text, "currency");
  if (currency && text::trim(*currency).empty()) currency.reset();
  std::vector<BillRecord> soon;
  for (const BillRecord& b : bills) {
    if (b.status_word == "paid" || b.status_word == "declined") continue;
    const auto days = days_until(b.due, in.today);
    if (days && *days < 15) soon.push_back(b);
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kSections{{
      {"needs_you", "bills_section_needs_you"},
      {"pays_itself", "bills_section_pays_itself"},
      {"on_its_way", "bills_section_on_its_way"},
      {"not_paying", "bills_section_not_paying"},
      {"paid", "bills_section_paid"},
  }};
  json sections = json::array();
  for (int code = 0; code < 5; ++code) {
    std::vector<BillRecord> of;
    for (const BillRecord& b : bills)
      if (bill_section(b.status_word) == code) of.push_back(b);
    if (of.empty()) continue;
    sections.push_back({{"slug", kSections[code].first},
                        {"title", money_word(kSections[code].second, in.locale)},
                        {"bills", bill_lines(of, currency, in.today, in.locale, in.bill_notes, in.bill_oks,
                                             in.bill_oks_standing)}});
  }
  return {{"due_soon",
           bill_lines(soon, currency, in.today, in.locale, in.bill_notes, in.bill_oks, in.bill_oks_standing)},
          {"bill_sections", std::move(sections)},
          {"holdings", holdings_view(in)},
          {"bills_folder",
           {{"bills", in.bills_text},
            {"bill_texts", in.bill_notes},
            {"holdings_dates", in.holdings_dates},
            {"holdings", in.holdings_text},
            {"debts", in.debts_text},
            {"costs", in.cost_notes},
            {"research", in.research_notes}}}};
}

// The reply's members, in the order they are put in (a later reader's member wins).
constexpr std::array kMemberReaders = {outline_members,    unnamed_members,       period_members,
                                       round_members,      bills_members,         home_activity,
                                       home_chart_context, home_regular_payments, home_report};

}  // namespace

std::optional<std::string> setup_business_answer(const fs::path& vault) {
  std::error_code ec;
  fs::directory_iterator it(vault / "Registry", ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> folders;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    folders.push_back(it->path().filename());
  }
  for (const fs::path& folder : folders) {
    const auto text = utils::file_io::read_text_beneath(
        vault, fs::path("Registry") / folder / "questions" / "setup-business.md", kSetupCardReadLimit);
    if (!text || !text::is_valid_utf8(*text)) continue;
    // The card is text a round can write: its answer is the person's only as the app recorded it.
    const fs::path card = vault / "Registry" / folder / "questions" / "setup-business.md";
    if (auto answer = decisions::setup_business_answer_of(*text);
        answer &&
        client::person_gave_answer(card, client::PersonAct::answered, *answer, answered_card_of(*text)))
      return answer;
  }
  return std::nullopt;
}

HomeInputs gather_home_inputs(const HomeSource& source, const HomeRequest& request) {
  const SetFiles files(source);
  HomeInputs in;
  in.locale = source.locale;
  in.demo = gui_vault_has_demo_household(source.vault);
  in.base = decisions::money_books_dir(source.vault, source.set);
  in.settling = request.settling;
  in.today = today_of(request.today);

  gather_reports(files, request, in);
  in.round_text = files.read_or_empty(decisions::BooksEntry::Round);
  in.round = decisions::read_round_facts(in.round_text);
  in.ledger_text = files.read_or_empty(decisions::BooksEntry::Ledger);
  in.accepted_ids = decisions::accepted_ids_of(files.read_or_empty(in.base / "accepted.md"));

  const fs::path items = files.entry(decisions::BooksEntry::Items);
  for (const std::string& name : list_markdown_names(items)) {
    std::string slug = name;
    while (slug.ends_with(".md")) slug.resize(slug.size() - 3);
    const auto text = files.read(items / name);
    in.items.emplace_back(std::move(slug), text ? decisions::item_vendor_of(*text) : "");
  }

  gather_rows(files, in);
  gather_axes(files, request, in);
  for (auto& [stem, text] : files.stem_texts(decisions::BooksEntry::Evidence))
    in.evidence_files.emplace("evidence/" + stem + ".md", std::move(text));
  for (auto& [stem, text] : files.stem_texts(decisions::BooksEntry::Lines))
    in.line_files.emplace(std::move(stem), std::move(text));

  // Only this set's cards hold its round up: a card about another set of books waits on that
  // set's home (the household's own books are those of a card without `books`).
  const std::string shown_set = source.set ? std::string(text::trim(*source.set)) : std::string();
  for (const decisions::QuestionCard& card : list_open_question_cards(vault_questions_dir(source.vault))) {
    const std::string books = card.books ? std::string(text::trim(*card.books)) : std::string();
    if (card.slug != "setup-business" && books == shown_set) ++in.open_questions;
  }
  if (!in.demo) in.business_said = setup_business_answer(source.vault);

  gather_bills_and_holdings(files, in);
  in.views = files.stem_texts(decisions::BooksEntry::Views);
  // The page lists views by slug: "b" before "b-food", though "b.md" sorts after "b-food.md".
  std::ranges::stable_sort(in.views, {}, &std::pair<std::string, std::string>::first);
  in.asks = files.stem_texts(decisions::BooksEntry::Asks);
  in.skill_text = files.read(source.vault / ".claude" / "skills" / "money-act" / "SKILL.md");
  return in;
}

json money_home_view(const HomeInputs& in) {
  json view = json::object();
  for (const auto& reader : kMemberReaders) {
    json members = reader(in);
    for (auto it = members.begin(); it != members.end(); ++it) view[it.key()] = std::move(it.value());
  }
  return view;
}

json money_home(const HomeRequest& request) {
  const std::string set = selected_money_set();
  const HomeSource source{current_vault_dir(), set.empty() ? std::nullopt : std::optional(set),
                          resolve_ui_locale(request.locale)};
  HomeInputs in = gather_home_inputs(source, request);
  if (!in.demo) in.sessions = fetch_round_sessions();
  if (const auto handed = handover_instant())
    in.since_handover = std::chrono::duration<double>(std::chrono::system_clock::now() - *handed).count();
  in.put_off = put_off_releases();
  return money_home_view(in);
}

}  // namespace tavrin::desktop::money
