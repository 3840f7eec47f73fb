/*
 * Checks the panel by parsing its JSON text and comparing values. Three tests feed hand-made views
 * straight to the view function, covering the reconciliation, the ledger rows and the
 * deliverables. The last goes through the command dispatcher with a scratch vault and a real
 * index, so it also covers argument checks and loading. The small builders fill only the fields a
 * case needs, and each test sets the rest on the line itself.
 */
#include "vault/ledger_rows.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/command_test_support.h"
#include "vault/period_view.h"
#include "vault/test_index.h"

namespace tavrin::desktop::vault {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Fields not set here keep their defaults, so a plain line has no vendor, label, status or
// document.
PeriodLine line(std::string key, std::string kind, std::optional<double> amount = std::nullopt) {
  PeriodLine l;
  l.line_key = std::move(key);
  l.kind = std::move(kind);
  l.amount = amount;
  return l;
}

// The fixed period sets the year that date labels are shortened against, and the books and period
// together name the folder where documents are looked for.
PeriodView view_of(std::string status, std::vector<PeriodLine> rows) {
  PeriodView v;
  v.period = "2026-05";
  v.books = "household";
  v.window_title = "The Household — May 2026";
  v.recipient = "Ledger & Co";
  v.status = std::move(status);
  v.rows = std::move(rows);
  return v;
}

// The facts are initialized by position, so reordering the struct's strings would still compile
// and quietly swap folders or separators. The default folders are not meant to exist, which makes
// document paths come out null unless a test passes its own vault.
json panel(const PeriodView& v, std::string group = ",", std::string decimal = ".", bool session = true,
           std::string vault = "/nowhere") {
  return json::parse(ledger_rows_view(v, {std::move(vault), "/nowhere-home", session, group, decimal}));
}

TEST(LedgerRows, ReconciliationOnlyWhileTheRunIsOpen) {
  PeriodLine rent = line("rent", "transaction", -1234.5);
  rent.receipt_path = "rent.pdf";
  PeriodLine fuel = line("fuel", "transaction", 60);
  struct Case {
    const char* status;
    std::vector<PeriodLine> rows;
    json reconciliation;
  };
  // Done and SENT show that case is ignored, and the empty status that it counts as open. With
  // both lines the sum is -1234.5 + 60 = -1174.5, shown without its sign as "1,174.50"; only rent
  // has a receipt, so one line is accounted for.
  const Case cases[] = {
      {"Done", {rent, fuel}, nullptr},
      {"SENT", {rent, fuel}, nullptr},
      {"review", {rent}, json::parse(R"({"lines":1,"lines_label":"line so far","total":"1,234.50",
          "total_label":"total of the lines","accounted":1,"accounted_label":"accounted for"})")},
      {"", {rent, fuel}, json::parse(R"({"lines":2,"lines_label":"lines so far","total":"1,174.50",
          "total_label":"total of the lines","accounted":1,"accounted_label":"accounted for"})")},
      {"review", {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const json p = panel(view_of(c.status, c.rows));
    EXPECT_EQ(p["reconciliation"], c.reconciliation);
    // The rows are there whatever the status; closing the period takes away only the
    // reconciliation.
    EXPECT_EQ(p["empty"], c.rows.empty());
    EXPECT_EQ(p["rows"].size(), c.rows.size());
  }
}

TEST(LedgerRows, EveryLineAndWhatBacksIt) {
  PeriodLine rent = line("rent", "transaction", -1234.5);
  rent.date = "2026-05-01";
  rent.vendor = "Landlord Oy";
  rent.source = "OP statement";
  rent.receipt_path = "rent-may.pdf";
  rent.status = "matched";
  PeriodLine fuel = line("fuel", "transaction", 60);
  fuel.date = "2025-12-30";
  fuel.label = "Fuel";
  fuel.status = "included";
  // No amount, vendor, label or document: this row shows the null vendor and how the state text
  // follows the session.
  PeriodLine nothing = line("nothing", "invoice");
  nothing.status = "collecting";
  PeriodLine excluded = line("cafe", "transaction", -3);
  excluded.status = "excluded";
  PeriodLine deliverable = line("vat", "deliverable");
  deliverable.label = "VAT return";

  desktop::testing::TempDir scratch;
  // The receipt is named by its bare file name, so it is found only because this folder, built
  // from the vault, books and period, holds a file of that name.
  const fs::path staged = scratch.path() / "vault/Notes/bookkeeping/household/2026-05/attachments-to-send";
  fs::create_directories(staged);
  std::ofstream(staged / "rent-may.pdf") << "%PDF";
  const PeriodView v = view_of("review", {rent, fuel, nothing, excluded, deliverable});
  // Swapped separators show that both are taken from the facts, and the false flag says no session
  // is running.
  json p = panel(v, ".", ",", false, (scratch.path() / "vault").string());
  EXPECT_EQ(p["title"], "The Household — May 2026");
  EXPECT_EQ(p["every_line_label"], "Every line, and what backs it");
  EXPECT_EQ(p["ledger_is_for_checking"], "the letter is where you work — this is here to be checked");
  // Five lines go in; the excluded one and the deliverable are left out.
  ASSERT_EQ(p["rows"].size(), 3u);
  // The date loses its year because it matches the period's 2026, while the fuel line below keeps
  // its 2025.
  EXPECT_EQ(p["rows"][0], json({{"key", "rent"},
                                {"date", "05-01"},
                                {"vendor", "Landlord Oy"},
                                {"amount", "1.234,50"},
                                {"state", "found"},
                                {"state_text", "invoice"},
                                {"origin", "from your bank"},
                                {"doc_path", (staged / "rent-may.pdf").string()}}));
  // An amount without a document is still looked for while the run is open.
  EXPECT_EQ(p["rows"][1], json({{"key", "fuel"},
                                {"date", "2025-12-30"},
                                {"vendor", "Fuel"},
                                {"amount", "+60,00"},
                                {"state", "working"},
                                {"state_text", "still looking"},
                                {"origin", nullptr},
                                {"doc_path", nullptr}}));
  EXPECT_EQ(p["rows"][2]["vendor"], nullptr);
  // The line is still being collected in an open period, but no session can be running.
  EXPECT_EQ(p["rows"][2]["state_text"], "interrupted");
  EXPECT_EQ(p["reconciliation"]["accounted"], 1);
  // -1234.5 + 60 again. Had the excluded -3 been counted, this would read "1.177,50".
  EXPECT_EQ(p["reconciliation"]["total"], "1.174,50");

  PeriodView sent = v;
  sent.status = "sent";
  // Besides the closed status, this call goes back to the default session flag and vault. The
  // first changes the texts of the rows without a document; the vault without files turns rent's
  // path into null although its receipt is still named.
  p = panel(sent);
  EXPECT_EQ(p["rows"][1]["state_text"], "no receipt");
  EXPECT_EQ(p["rows"][2]["state_text"], "working on it");
  EXPECT_EQ(p["rows"][0]["doc_path"], nullptr);
}

TEST(LedgerRows, WhatGoesToTheAccountant) {
  // The padded " done " matches after trimming, "Done" does not because case counts, and "asking"
  // shows that "ask" must match as a whole word and not as a prefix.
  const std::pair<std::optional<std::string>, std::pair<const char*, const char*>> states[] = {
      {"ask", {"needs you", "asking"}},
      {" done ", {"in", "done"}},
      {"matched", {"in", "done"}},
      {"included", {"in", "done"}},
      {"downloaded", {"in", "done"}},
      {"Done", {"still looking", "looking"}},
      {"na", {"nothing to send", "settled-empty"}},
      {"n/a", {"nothing to send", "settled-empty"}},
      {"none", {"nothing to send", "settled-empty"}},
      {"empty", {"nothing to send", "settled-empty"}},
      {"asking", {"still looking", "looking"}},
      {std::nullopt, {"still looking", "looking"}},
  };
  std::vector<PeriodLine> rows;
  for (const auto& [status, want] : states) {
    PeriodLine d = line("d" + std::to_string(rows.size()), "deliverable");
    d.status = status;
    d.vendor = "Tax office";
    rows.push_back(std::move(d));
  }
  // Row 0 has both label and vendor, so the label must win, and its padded file name must come out
  // trimmed. Row 1 has neither name and only blanks for files, so both become null. Row 2 keeps
  // the vendor alone and falls back to it.
  rows[0].label = "VAT return";
  rows[0].detail = " vat-may.pdf ";
  rows[1].vendor.reset();
  rows[1].detail = "  ";
  // The kind is compared with its case kept, so this thirteenth line must not appear and the row
  // count stays equal to the table's twelve.
  rows.push_back(line("not-one", "Deliverable"));
  PeriodView v = view_of("review", rows);
  // A blank recipient counts as none and gives the general word in the title.
  v.recipient = "  ";
  const json going = panel(v)["what_is_going"];
  EXPECT_EQ(going["title"], "What your accountant is getting");
  EXPECT_EQ(going["col_what"], "What to send");
  EXPECT_EQ(going["col_files"], "Files");
  EXPECT_EQ(going["col_state"], "State");
  ASSERT_EQ(going["rows"].size(), std::size(states));
  for (std::size_t i = 0; i < std::size(states); ++i) {
    EXPECT_EQ(going["rows"][i]["state"], states[i].second.first) << i;
    EXPECT_EQ(going["rows"][i]["tone"], states[i].second.second) << i;
  }
  EXPECT_EQ(
      going["rows"][0],
      json({{"what", "VAT return"}, {"files", "vat-may.pdf"}, {"state", "needs you"}, {"tone", "asking"}}));
  EXPECT_EQ(going["rows"][1]["what"], nullptr);
  EXPECT_EQ(going["rows"][1]["files"], nullptr);
  EXPECT_EQ(going["rows"][2]["what"], "Tax office");
  v.recipient = " Ledger & Co ";
  EXPECT_EQ(panel(v)["what_is_going"]["title"], "What your Ledger & Co is getting");
  v.recipient = "Ledger & Co <books@ledger.example>";
  EXPECT_EQ(panel(v)["what_is_going"]["title"], "What your Ledger & Co is getting");

  // A period with nothing read: an empty ledger whose title names the accountant.
  const json empty = panel(PeriodView{});
  EXPECT_EQ(empty["empty"], true);
  // The default view's status does not matter here: without rows there is nothing to reconcile.
  EXPECT_EQ(empty["reconciliation"], nullptr);
  EXPECT_EQ(empty["what_is_going"]["rows"], json::array());
  EXPECT_EQ(empty["what_is_going"]["title"], "What your accountant is getting");
}

TEST(LedgerRows, TheCommandChecksItsArgumentsFirst) {
  using desktop::testing::Answer;
  using desktop::testing::call_app_command;
  // The refusal needs no vault, since it comes before any loading.
  EXPECT_EQ(call_app_command("ledger_rows",
                             R"({"books":"../x","period":"2026-05","groupSep":",","decimalSep":"."})"),
            (Answer{false, R"(books "../x" is not the name of a set of books)"}));
  EXPECT_EQ(
      call_app_command("ledger_rows", R"({"books":"household","period":"2026-05","groupSep":","})"),
      (Answer{false,
              "invalid args `decimalSep` for command `ledger_rows`: command ledger_rows missing required key "
              "decimalSep"}));

  testing::ScratchVault s;
  s.make_index(
      "INSERT INTO period_close_runs (books, period, status, accountant) VALUES ('household', '2026-05', "
      "'review', 'Ledger');"
      "INSERT INTO period_close_materials (books, period, line_key, kind, sort_order, amount) VALUES"
      " ('household', '2026-05', 'rent', 'transaction', 1, -950);");
  // The command takes no vault argument and works on the current one, so the scratch vault has to
  // be made current before the call.
  set_startup_vault(s.vault().string());
  const Answer answer = call_app_command(
      "ledger_rows", R"({"books":"household","period":"2026-05","groupSep":" ","decimalSep":","})");
  // Reset ahead of the ASSERT below, which leaves the test on failure and would otherwise keep the
  // scratch vault current for later tests.
  set_startup_vault(std::nullopt);
  ASSERT_TRUE(answer.ok) << answer.text;
  const json p = json::parse(answer.text);
  // The amount stored as -950 shows no minus, and below a thousand the group separator does not
  // appear.
  EXPECT_EQ(p["rows"][0]["amount"], "950,00");
  EXPECT_EQ(p["what_is_going"]["title"], "What your Ledger is getting");
  // The plain json type sorts its keys while parsing and would hide the order in the text;
  // ordered_json keeps the keys as they were written.
  const auto ordered = nlohmann::ordered_json::parse(answer.text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : ordered.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"empty", "every_line_label", "ledger_is_for_checking",
                                            "reconciliation", "rows", "title", "what_is_going"}));
}

}  // namespace
}  // namespace tavrin::desktop::vault
