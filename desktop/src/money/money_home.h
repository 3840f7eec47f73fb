// The money home (`money_home`): what a set's books say about the period the person looks at.
// One gatherer reads every file of the set once into HomeInputs, through the pure readers of
// each books entry (decisions/money_home); the reply is then built from HomeInputs alone by the
// member readers of money_home.cpp, each giving its share of the one JSON object the page draws.
// Nothing is written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "decisions/i18n/locale.h"
#include "decisions/money_chart/outline.h"
#include "decisions/money_home/books_readers.h"
#include "decisions/money_home/unnamed_payments.h"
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

// Where one call reads, fixed before anything is read: the vault, the set of books in it (none
// for the household's own books) and the screen locale.
struct HomeSource {
  std::filesystem::path vault;
  std::optional<std::string> set;
  decisions::UiLocale locale;
};

// A holdings snapshot named by a valid date; `text` none when it does not read.
struct HoldingsSnapshot {
  std::string date;
  std::optional<std::string> text;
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
  decisions::RoundFacts round;  // read from round_text; its `status` is the round's status
  std::string ledger_text;
  std::vector<std::string> accepted_ids;
  std::vector<std::pair<std::string, std::string>> items;  // (slug, vendor)
  std::vector<std::string> months;                         // newest first
  std::vector<std::string> covered_months;
  std::optional<std::string> period_label;
  std::vector<decisions::MoneyRow> period_rows;
  std::vector<decisions::MoneyRow> all_rows;
  std::vector<decisions::UnnamedPayment> unnamed;  // of all_rows
  std::vector<std::pair<std::string, std::string>> month_texts;
  // Parallel to month_texts: each month's rows as [first, last) of all_rows.
  std::vector<std::pair<std::size_t, std::size_t>> month_rows;
  std::vector<decisions::MoneyAxis> axes;
  decisions::MoneyAxis axis;
  std::vector<decisions::OutlineGroup> groups;
  KeyedTexts evidence_files;
  KeyedTexts line_files;
  std::size_t open_questions = 0;
  // Filled by the command, never by the gatherer: what the service and this process know.
  std::optional<RoundSessions> sessions;
  std::optional<double> since_handover;  // seconds since first run handed over to a round
  std::vector<std::string> put_off;      // catch-up releases put off in this process
  std::optional<std::string> business_said;
  std::string bills_text;
  std::string debts_text;
  BillNotes bill_notes;
  BillNotes bill_oks;  // stem -> the person's OK in place on it, in words (household_bill_oks)
  std::set<std::string> bill_oks_standing;  // the stems of those no paying round was handed yet
  BillNotes cost_notes;
  BillNotes research_notes;
  std::vector<std::string> cost_stems;      // every Markdown stem of costs/, in name order
  std::vector<std::string> holdings_dates;  // newest first
  std::string holdings_text;
  std::vector<HoldingsSnapshot> snapshots;  // the newest two named by a valid date, newest first
  std::optional<std::string> skill_text;    // the round's skill file, for the catch-up offer
  std::vector<std::pair<std::string, std::string>> views;  // (stem, text) of views/ that read
  std::vector<std::pair<std::string, std::string>> asks;   // (stem, text) of asks/ that read
  std::string today;
  std::vector<std::string> settling;
};

// The person's answer on the set-up card of the first folder of <vault>/Registry, in listing
// order, whose questions/setup-business.md gives one (decisions::setup_business_answer_of) that the
// app recorded as the person's (client::person_gave_answer).
std::optional<std::string> setup_business_answer(const std::filesystem::path& vault);

// Reads the set's books and the vault's cards once. Reads no process-wide choice and asks no
// service: `sessions` stays empty.
HomeInputs gather_home_inputs(const HomeSource& source, const HomeRequest& request);

// The reply, from the inputs alone.
nlohmann::json money_home_view(const HomeInputs& in);

// `money_home`: this process's vault, selected set and locale, the service's sessions outside
// the made-up household, then the view.
nlohmann::json money_home(const HomeRequest& request);

}  // namespace tavrin::desktop::money
