#include "money/money_home.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <map>
#include <system_error>

#include <nlohmann/json.hpp>

#include "decisions/i18n/plural_text.h"
#include "decisions/money_chart/money_periods.h"
#include "decisions/money_chart/round_document.h"
#include "decisions/money_round/books_folders.h"
#include "decisions/money_round/money_text.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/demo/demo_household.h"
#include "desktop/first_run/inbox_cards.h"
#include "desktop/screen_locale.h"
#include "money/money_files.h"
#include "text/case.h"
#include "text/trim.h"
#include "utils/file_io.h"
#include "utils/utf8.h"

namespace tavrin::desktop::money {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using PK = decisions::PeriodKind::Kind;

// The made-up household the service provisions: the name its dataset is seeded under.
constexpr std::string_view kDemoHouseholdName = "The Hale household";
// A card of the set-up is a few lines; a file far larger is not one.
constexpr std::size_t kSetupCardReadLimit = std::size_t{1} << 20;

std::string money(std::string_view key, const decisions::UiLocale& locale,
                  const std::vector<decisions::PlaceholderPair>& pairs = {}) {
  return decisions::i18n_text("money", key, pairs, locale);
}

std::string counted(std::string_view key, std::int64_t count, const decisions::UiLocale& locale) {
  return decisions::plural_count_text("money", key, count, {}, locale);
}

json text_or_null(const std::optional<std::string>& v) {
  return v ? json(*v) : json(nullptr);
}

fs::path entry(decisions::BooksEntry e) {
  return money_file_path(e);
}

std::string read_or_empty(const fs::path& path) {
  return read_money_file(path).value_or("");
}

std::string stem_of(std::string_view name) {
  return std::string(name.ends_with(".md") ? name.substr(0, name.size() - 3) : name);
}

// stem -> text of every Markdown file of the folder that reads.
BillNotes notes_of(const fs::path& folder) {
  BillNotes notes;
  for (const std::string& name : list_markdown_names(folder))
    if (auto text = read_money_file(folder / name)) notes[stem_of(name)] = std::move(*text);
  return notes;
}

std::vector<std::pair<std::string, std::string>> stem_texts(const fs::path& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const std::string& name : list_markdown_names(folder))
    if (auto text = read_money_file(folder / name)) out.emplace_back(stem_of(name), std::move(*text));
  return out;
}

bool has_numeric(std::string_view text) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(p, i, length, c);
    if (c >= 0 && ((c >= '0' && c <= '9') || u_getNumericValue(c) != U_NO_NUMERIC_VALUE)) return true;
  }
  return false;
}

bool is_shown_kind(std::string_view period) {
  const PK k = decisions::period_kind(period).kind;
  return k == PK::month || k == PK::quarter || k == PK::year || k == PK::rolling;
}

std::string today_of(const std::optional<std::string>& given) {
  if (given && days_until(*given, *given)) return *given;
  return utc_now_civil().substr(0, 10);
}

std::optional<std::string> named_line_of(std::string_view round) {
  for (const decisions::MarkdownSection& s : decisions::markdown_sections(round)) {
    if (!text::to_lower(s.title).starts_with("named")) continue;
    const auto gap = s.body.find("\n\n");
    const std::string line(text::trim(gap == std::string::npos ? std::string_view(s.body)
                                                               : std::string_view(s.body).substr(0, gap)));
    if (line.empty() || line.starts_with("-")) return std::nullopt;
    return line;
  }
  return std::nullopt;
}

json in_report_of(const std::optional<decisions::MarkdownTable>& table, std::string_view label,
                  const decisions::UiLocale& locale) {
  if (!table || table->header.size() < 2) return nullptr;
  const std::string wanted = text::to_lower(label);
  for (const auto& cells : table->rows) {
    if (cells.empty() || text::to_lower(cells[0]) != wanted) continue;
    if (cells.size() < 2) return nullptr;
    return money("group_in_report", locale, {{"figure", cells[1]}});
  }
  return nullptr;
}

json row_status(const decisions::MoneyRow& row, const HomeInputs& in,
                const std::optional<std::string>& live_row) {
  using Kind = decisions::RowCertainty::Kind;
  if (live_row && *live_row == row.id) return money("status_looking_now", in.locale);
  if (std::ranges::find(in.settling, row.id) != in.settling.end())
    return money("status_named_moving", in.locale, {{"category", row.category}});
  switch (row.certainty.kind) {
    case Kind::named:
      return nullptr;
    case Kind::guess:
      return money("certainty_guess", in.locale);
    case Kind::unnamed:
      return money("certainty_unnamed", in.locale);
    case Kind::you_said:
      return money("certainty_you_said", in.locale);
    case Kind::other:
      return row.certainty.other;
  }
  return nullptr;
}

json entry_of(const decisions::MoneyRow& row, const HomeInputs& in) {
  return money_row_entry(row, in.evidence_files, in.line_files, in.locale);
}

json unnamed_of(const HomeInputs& in) {
  json out = json::array();
  for (const decisions::MoneyRow& u : decisions::unnamed_rows_by_date(in.all_rows)) {
    const std::string month = u.date.size() >= 7 ? u.date.substr(0, 7) : "";
    json before = json::array(), after = json::array();
    if (days_until(u.date, u.date)) {
      std::vector<const decisions::MoneyRow*> near;
      for (const decisions::MoneyRow& r : in.all_rows) {
        if (r.id == u.id || r.account != u.account) continue;
        const auto apart = days_until(r.date, u.date);
        if (apart && *apart >= -3 && *apart <= 3) near.push_back(&r);
      }
      std::ranges::sort(near, [](const auto* a, const auto* b) {
        return std::tie(a->date, a->id) < std::tie(b->date, b->id);
      });
      const auto key = std::tie(u.date, u.id);
      std::vector<const decisions::MoneyRow*> earlier, later;
      for (const auto* r : near) (std::tie(r->date, r->id) < key ? earlier : later).push_back(r);
      for (std::size_t i = earlier.size() > 2 ? earlier.size() - 2 : 0; i < earlier.size(); ++i)
        before.push_back(entry_of(*earlier[i], in));
      for (std::size_t i = 0; i < later.size() && i < 2; ++i) after.push_back(entry_of(*later[i], in));
    }
    out.push_back({{"month", month},
                   {"month_words", decisions::money_period_label(month, in.locale)},
                   {"row", entry_of(u, in)},
                   {"before", std::move(before)},
                   {"after", std::move(after)}});
  }
  return out;
}

json unnamed_card_of(const HomeInputs& in) {
  const std::vector<decisions::MoneyRow> unnamed = decisions::unnamed_rows_by_date(in.all_rows);
  if (unnamed.empty()) return nullptr;
  std::int64_t sum = 0;
  for (const decisions::MoneyRow& r : unnamed) sum += r.amount_cents.value_or(0);
  const std::string payments =
      counted("payments_count", static_cast<std::int64_t>(unnamed.size()), in.locale);
  return money("unnamed_card", in.locale,
               {{"payments", payments},
                {"amount", decisions::format_money_amount(sum < 0 ? -sum : sum, in.locale.language)}});
}

json bills_of(const HomeInputs& in, json& view) {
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
  view["due_soon"] = bill_lines(soon, currency, in.today, in.locale, in.bill_notes);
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
                        {"title", money(kSections[code].second, in.locale)},
                        {"bills", bill_lines(of, currency, in.today, in.locale, in.bill_notes)}});
  }
  return sections;
}

}  // namespace

bool report_has_figure(std::string_view report) {
  return std::ranges::any_of(decisions::markdown_sections(report), [](const decisions::MarkdownSection& s) {
    return !s.title.empty() && has_numeric(s.body);
  });
}

std::vector<std::string> accepted_ids_of(std::string_view text) {
  std::vector<std::string> ids;
  for (std::string_view line : decisions::split_on(text, '\n')) {
    while (line.starts_with(' ')) line.remove_prefix(1);
    if (!line.starts_with("- ")) continue;
    for (std::string_view piece : decisions::split_on(line.substr(2), ' ')) {
      if (piece.empty()) continue;
      if (std::ranges::find(ids, piece) == ids.end()) ids.emplace_back(piece);
      break;
    }
  }
  return ids;
}

std::vector<decisions::MoneyAxis> money_axes_of(std::string_view text) {
  std::vector<decisions::MoneyAxis> axes;
  for (const decisions::MarkdownSection& s : decisions::markdown_sections(text)) {
    if (s.title.empty()) continue;
    decisions::MoneyAxis axis;
    const std::string_view heading = s.title;
    const auto open = heading.find('(');
    std::string slug;
    if (open != std::string_view::npos && heading.ends_with(')'))
      slug = std::string(text::trim(heading.substr(open + 1, heading.size() - open - 2)));
    if (!slug.empty()) {
      axis.label = std::string(text::trim(heading.substr(0, open)));
      axis.field = slug;
    } else {
      axis.label = open != std::string_view::npos && heading.ends_with(')') ? std::string(text::trim(heading))
                                                                            : s.title;
      std::string lowered = text::to_lower(axis.label);
      std::ranges::replace(lowered, ' ', '-');
      axis.field = std::move(lowered);
    }
    if (axes.empty()) axis.field = "category";
    axis.values = decisions::split_list_items(s.body);
    axes.push_back(std::move(axis));
  }
  return axes;
}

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
    if (!text || !utils::is_valid_utf8(*text)) continue;
    const std::vector<std::string_view> lines = decisions::split_on(*text, '\n');
    bool answered = false;
    for (std::size_t i = 1; i < lines.size(); ++i) {
      if (text::trim(lines[i]) == "---") break;
      if (!lines[i].starts_with("status:")) continue;
      std::string_view value = text::trim(lines[i].substr(7));
      while (value.starts_with('"')) value.remove_prefix(1);
      while (value.ends_with('"')) value.remove_suffix(1);
      answered = value == "answered";
      break;
    }
    if (!answered) continue;
    // ASCII folding keeps every byte where it was, so the heading's place holds in the card's
    // own text (full case mapping can lengthen a character: "İ" becomes three bytes).
    std::string lowered = *text;
    for (char& c : lowered)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const auto heading = lowered.find("## answer");
    if (heading == std::string::npos) continue;
    const auto line_end = text->find('\n', heading);
    if (line_end == std::string::npos) continue;
    const std::string_view answer = text::trim(std::string_view(*text).substr(line_end + 1));
    if (!answer.empty()) return std::string(answer);
  }
  return std::nullopt;
}

HomeInputs gather_home_inputs(const HomeRequest& request) {
  HomeInputs in;
  in.locale = resolve_ui_locale(request.locale);
  in.demo = demo_household_vault().has_value();
  in.base = decisions::money_books_dir(current_vault_dir(), selected_money_set());
  in.settling = request.settling;
  in.today = today_of(request.today);

  // Reports: the shelf, each report read once.
  const fs::path reports = entry(decisions::BooksEntry::Reports);
  const std::vector<std::string> report_names = list_markdown_names(reports);
  std::map<std::string, std::string> report_texts;
  for (const std::string& stem : decisions::offered_periods(report_names)) {
    auto text = read_money_file(reports / (stem + ".md"));
    if (!text || !report_has_figure(*text)) continue;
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
    in.report_text = read_money_file(reports / ("joint-" + *in.selected_joint + ".md"));
  } else {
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

  in.round_text = read_or_empty(entry(decisions::BooksEntry::Round));
  in.round_status = decisions::front_matter_key_values(in.round_text, "status");
  in.ledger_text = read_or_empty(entry(decisions::BooksEntry::Ledger));
  in.accepted_ids = accepted_ids_of(read_or_empty(in.base / "accepted.md"));

  const fs::path items = entry(decisions::BooksEntry::Items);
  for (const std::string& name : list_markdown_names(items)) {
    std::string slug = name;
    while (slug.ends_with(".md")) slug.resize(slug.size() - 3);
    const auto text = read_money_file(items / name);
    in.items.emplace_back(std::move(slug),
                          text ? decisions::front_matter_key_values(*text, "vendor").value_or("") : "");
  }

  // Month rows, each file read once.
  const fs::path rows = entry(decisions::BooksEntry::Rows);
  for (const std::string& p : decisions::offered_periods(list_markdown_names(rows)))
    if (decisions::period_kind(p).kind == PK::month) in.months.push_back(p);
  in.covered_months = in.selected ? decisions::months_of_period(*in.selected) : in.months;
  in.period_label = in.selected         ? in.selected
                    : in.months.empty() ? std::nullopt
                                        : std::optional(in.months.front());
  for (const std::string& m : in.months)
    if (auto text = read_money_file(rows / (m + ".md"))) in.month_texts.emplace_back(m, std::move(*text));
  for (const auto& [m, text] : in.month_texts)
    for (decisions::MoneyRow& r : decisions::parse_money_row(text)) in.all_rows.push_back(std::move(r));
  for (const std::string& m : in.covered_months) {
    const auto known = std::ranges::find(in.month_texts, m, &std::pair<std::string, std::string>::first);
    std::optional<std::string> own;
    if (known == in.month_texts.end() && std::ranges::find(in.months, m) == in.months.end())
      own = read_money_file(rows / (m + ".md"));
    const std::string* text = known != in.month_texts.end() ? &known->second : own ? &*own : nullptr;
    if (!text) continue;
    for (decisions::MoneyRow& r : decisions::parse_money_row(*text)) in.period_rows.push_back(std::move(r));
  }

  in.axes = money_axes_of(read_or_empty(entry(decisions::BooksEntry::Axes)));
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

  for (auto& [stem, text] : stem_texts(entry(decisions::BooksEntry::Evidence)))
    in.evidence_files.emplace_back("evidence/" + stem + ".md", std::move(text));
  in.line_files = stem_texts(entry(decisions::BooksEntry::Lines));

  for (const decisions::QuestionCard& card : list_open_question_cards())
    if (card.slug != "setup-business") ++in.open_questions;
  if (!in.demo) {
    in.sessions = fetch_round_sessions();
    in.business_said = setup_business_answer(current_vault_dir());
  }

  in.bills_text = read_or_empty(entry(decisions::BooksEntry::BillsFile));
  in.debts_text = read_or_empty(entry(decisions::BooksEntry::Debts));
  in.bill_notes = notes_of(entry(decisions::BooksEntry::Bills));
  in.cost_notes = notes_of(entry(decisions::BooksEntry::Costs));
  in.research_notes = notes_of(entry(decisions::BooksEntry::Research));
  const fs::path holdings = entry(decisions::BooksEntry::Holdings);
  for (const std::string& name : list_markdown_names(holdings)) in.holdings_dates.push_back(stem_of(name));
  std::ranges::sort(in.holdings_dates, std::greater<>());
  if (!in.holdings_dates.empty())
    in.holdings_text = read_or_empty(holdings / (in.holdings_dates.front() + ".md"));

  in.views = stem_texts(entry(decisions::BooksEntry::Views));
  // The page lists views by slug: "b" before "b-food", though "b.md" sorts after "b-food.md".
  std::ranges::stable_sort(in.views, {}, &std::pair<std::string, std::string>::first);
  in.asks = stem_texts(entry(decisions::BooksEntry::Asks));
  return in;
}

json money_home_view(const HomeInputs& in) {
  const decisions::UiLocale& locale = in.locale;
  json view = json::object();
  const auto live_row = decisions::front_matter_key_values(in.round_text, "live_row");
  const auto report_table = in.report_text ? decisions::read_round_document(*in.report_text).table
                                           : std::optional<decisions::MarkdownTable>();

  json groups = json::array();
  for (const decisions::OutlineGroup& g : in.groups) {
    json rows = json::array();
    for (const decisions::MoneyRow& r : g.rows) {
      json e = entry_of(r, in);
      e["status"] = row_status(r, in, live_row);
      rows.push_back(std::move(e));
    }
    groups.push_back(
        {{"label", g.name},
         {"unnamed", g.unnamed},
         {"rows_word", counted("rows_count", static_cast<std::int64_t>(g.rows.size()), locale)},
         {"total", g.rows.empty() ? std::string("\u2014")
                                  : decisions::format_cents_grouped(g.total_cents, locale.language, false)},
         {"in_report", in_report_of(report_table, g.name, locale)},
         {"plus", json::array({money(g.unnamed ? "plus_find_out" : "plus_split", locale)})},
         {"rows", std::move(rows)}});
  }
  view["groups"] = std::move(groups);

  json ids = json::array();
  for (const decisions::MoneyRow& r : in.period_rows)
    ids.push_back({{"id", r.id}, {"unnamed", r.certainty.kind == decisions::RowCertainty::Kind::unnamed}});
  view["ids"] = std::move(ids);
  view["unnamed_card"] = unnamed_card_of(in);
  view["unnamed"] = unnamed_of(in);

  view["show"] = text_or_null(in.selected);
  view["shown_words"] =
      in.selected ? json(decisions::money_period_label(*in.selected, locale)) : json(nullptr);
  view["is_joint"] = in.selected_joint.has_value();
  view["rows_period"] = text_or_null(in.period_label);
  view["has_rows"] = !in.period_rows.empty();
  view["every_line"] =
      in.period_rows.empty()
          ? money("every_line_empty", locale)
          : counted("every_line_rows", static_cast<std::int64_t>(in.period_rows.size()), locale);
  view["details_title"] = in.period_label
                              ? money("details_title_period", locale,
                                      {{"period", decisions::money_period_label(*in.period_label, locale)}})
                              : money("details_title", locale);
  view["details_title_tpl"] = money("details_title_period", locale);
  view["together_tpl"] = money("together_period", locale);
  json axes = json::array();
  for (const decisions::MoneyAxis& a : in.axes) axes.push_back({{"slug", a.field}, {"name", a.label}});
  view["axes"] = std::move(axes);
  view["axis"] = in.axis.field;
  view["live_group"] = text_or_null(decisions::front_matter_key_values(in.round_text, "live_group"));
  view["live_row"] = text_or_null(live_row);
  json items = json::array();
  for (const auto& [slug, vendor] : in.items) items.push_back(slug);
  view["items"] = std::move(items);
  json views = json::array();
  for (const auto& [slug, text] : in.views)
    views.push_back({{"slug", slug}, {"title", decisions::read_round_document(text).title.value_or(slug)}});
  view["view"] = std::move(views);
  json done = json::array();
  for (const auto& [stem, text] : in.asks)
    if (decisions::front_matter_key_values(text, "status") == "done") done.push_back(stem);
  view["asks_done"] = std::move(done);
  view["named_line"] = text_or_null(named_line_of(in.round_text));
  view["said"] = text_or_null(in.business_said);
  view["accepted"] = !in.selected_joint && in.selected &&
                     std::ranges::find(in.accepted_ids, *in.selected) != in.accepted_ids.end();
  const decisions::MoneyNumberFormat style = decisions::money_number_format(locale.language);
  view["number_style"] = {{"decimal", style.decimal},
                          {"group", style.group},
                          {"symbolAfter", style.symbol_after},
                          {"symbolSpaced", style.symbol_spaced}};
  view["demo"] = nullptr;
  if (in.demo)
    view["demo"] = {
        {"title", money("demo_banner_title", locale, {{"household", std::string(kDemoHouseholdName)}})},
        {"fixture_note", text::to_lower(locale.language) == "en"
                             ? json(nullptr)
                             : json(money("demo_banner_fixture_english", locale))}};

  view["bill_sections"] = bills_of(in, view);
  view["holdings"] = nullptr;
  view["bills_folder"] = {
      {"bills", in.bills_text},       {"bill_texts", in.bill_notes}, {"holdings_dates", in.holdings_dates},
      {"holdings", in.holdings_text}, {"debts", in.debts_text},      {"costs", in.cost_notes},
      {"research", in.research_notes}};
  return view;
}

json money_home(const HomeRequest& request) {
  return money_home_view(gather_home_inputs(request));
}

}  // namespace tavrin::desktop::money
