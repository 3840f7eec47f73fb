// The money home (`money_home`): what the selected set's books say about the period the person
// looks at, gathered once per call into HomeInputs (every file read once) and turned into the one
// JSON object the page draws: the period and its report, the rows by the chosen axis, the
// payments not yet named with their neighbours, the bills due soon and by state, the items,
// views and the asks the round has done. Nothing is written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "decisions/i18n/locale.h"
#include "decisions/money_chart/outline.h"
#include "decisions/money_round/ledger_rows.h"
#include "money/bills_view.h"
#include "money/round_client.h"
#include "money/row_entry.h"

namespace tavrin::desktop::money {

struct HomeRequest {
  std::optional<std::string> period;
  std::optional<std::string> axis;
  std::vector<std::string> settling;
  std::optional<std::string> locale;
  std::optional<std::string> today;
};

struct HomeInputs {
  decisions::UiLocale locale;
  bool demo = false;
  std::filesystem::path base;
  std::vector<std::string> reports;  // shelf order
  std::vector<std::string> joints;
  std::optional<std::string> selected;
  std::optional<std::string> selected_joint;
  std::optional<std::string> report_text;
  std::string round_text;
  std::optional<std::string> round_status;
  std::string ledger_text;
  std::vector<std::string> accepted_ids;
  std::vector<std::pair<std::string, std::string>> items;  // (slug, vendor)
  std::vector<std::string> months;                         // newest first
  std::vector<std::string> covered_months;
  std::optional<std::string> period_label;
  std::vector<decisions::MoneyRow> period_rows;
  std::vector<decisions::MoneyRow> all_rows;
  std::vector<std::pair<std::string, std::string>> month_texts;
  std::vector<decisions::MoneyAxis> axes;
  decisions::MoneyAxis axis;
  std::vector<decisions::OutlineGroup> groups;
  KeyedTexts evidence_files;
  KeyedTexts line_files;
  std::size_t open_questions = 0;
  std::optional<RoundSessions> sessions;
  std::optional<std::string> business_said;
  std::string bills_text;
  std::string debts_text;
  BillNotes bill_notes;
  BillNotes cost_notes;
  BillNotes research_notes;
  std::vector<std::string> holdings_dates;  // newest first
  std::string holdings_text;
  std::vector<std::pair<std::string, std::string>> views;  // (stem, text) of views/ that read
  std::vector<std::pair<std::string, std::string>> asks;   // (stem, text) of asks/ that read
  std::string today;
  std::vector<std::string> settling;
};

// Whether some titled "## " section of a report has a figure (an ASCII digit or any character
// with a numeric value): a report without one is not offered yet.
bool report_has_figure(std::string_view report);

// The ids of accepted.md: the first word of each "- " line (leading blanks dropped), once each.
std::vector<std::string> accepted_ids_of(std::string_view text);

// The axes of axes.md: one per titled section, "Label (slug)" or a label whose slug is its
// lower-cased words joined by "-"; the first is always "category". None without sections.
std::vector<decisions::MoneyAxis> money_axes_of(std::string_view text);

// The person's answer on the set-up card: for each folder of <vault>/Registry in turn, the text
// after the first "## answer" heading of questions/setup-business.md while its status is
// "answered"; the first that is not empty.
std::optional<std::string> setup_business_answer(const std::filesystem::path& vault);

HomeInputs gather_home_inputs(const HomeRequest& request);
nlohmann::json money_home_view(const HomeInputs& in);

// `money_home`: gather_home_inputs and money_home_view.
nlohmann::json money_home(const HomeRequest& request);

}  // namespace tavrin::desktop::money
