// The fixture books under decisions/testdata/money_books (a month of rows, the ledger and the
// round's own file) read into "read.json" beside them, so a change in what the money screens
// read shows as a diff. With QUOBEL_REWRITE_FIXTURES set the file is written anew, to be
// checked by hand.
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "decisions/money_chart/round_document.h"
#include "decisions/money_round/ledger_rows.h"
#include "decisions/money_round/money_text.h"
#include "decisions/money_round/round_file.h"
#include "decisions/testing/stored_fixture.h"

namespace tavrin::decisions {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// No value is written as null rather than left out, so the field stays in the output and an
// unknown amount cannot be taken for 0.
Json optional_json(const auto& value) {
  return value ? Json(*value) : Json(nullptr);
}

// Four kinds become plain strings; `other` becomes an object, {"other": text}, so its free text
// cannot be mistaken for one of the fixed words.
Json certainty_json(const RowCertainty& certainty) {
  switch (certainty.kind) {
    case RowCertainty::Kind::named:
      return "named";
    case RowCertainty::Kind::guess:
      return "guess";
    case RowCertainty::Kind::unnamed:
      return "unnamed";
    case RowCertainty::Kind::you_said:
      return "you_said";
    case RowCertainty::Kind::other:
      return Json{{"other", certainty.other}};
  }
  // The switch has no default, which lets a compiler warn when a new kind is not handled; a value
  // outside the listed kinds is written as null.
  return nullptr;
}

Json money_row_json(const MoneyRow& row) {
  Json extras = Json::array();
  // Each extra becomes a two-element array [name, value] in the order of `row.extras`; in an
  // object a repeated name could not appear twice.
  for (const auto& [name, value] : row.extras) extras.push_back({name, value});
  // ordered_json keeps keys as inserted, so moving a field here changes the dumped text even when
  // no value has changed.
  return {{"id", row.id},
          {"date", row.date},
          {"account", row.account},
          {"bank_text", row.bank_text},
          {"amount_text", row.amount_text},
          {"amount_cents", optional_json(row.amount_cents)},
          {"name", row.name},
          {"certainty", certainty_json(row.certainty)},
          {"category", row.category},
          {"verbs", row.verbs},
          {"evidence", row.evidence},
          {"named_at", optional_json(row.named_at)},
          {"extras", extras}};
}

TEST(MoneyBooksFixtureTest, ReadsIntoStoredRecords) {
  const auto folder = testing::fixture_folder("money_books");
  // Without a folder the test is reported as skipped, not passed, and nothing is compared.
  if (!folder) GTEST_SKIP() << "QUOBEL_SOURCE_DIR is not set";
  const fs::path& root = *folder;

  Json rows = Json::array();
  for (const MoneyRow& row : parse_money_row(testing::read_fixture_text(root / "rows/2026-08.md")))
    rows.push_back(money_row_json(row));

  // Kept in a variable because the text is read twice: here for the commitments and near the end
  // for the yearly savings. The round text below is likewise read for both its file record and its
  // sources.
  const std::string ledger = testing::read_fixture_text(root / "ledger.md");
  Json commitments = Json::array();
  for (const CommitmentRow& c : read_commitment_rows(ledger))
    commitments.push_back({{"name", c.name},
                           {"link", optional_json(c.link)},
                           {"yearly_cents", optional_json(c.yearly_cents)},
                           {"cadence", c.cadence},
                           {"last_seen", c.last_seen},
                           {"recoverable", c.recoverable},
                           {"status", c.status}});

  const std::string round = testing::read_fixture_text(root / "round.md");
  // Stays null when the round text does not read, so "file" is still present in the output. A file
  // that reads but has no mode gives an object whose "mode" is null.
  Json round_file = nullptr;
  if (const auto file = read_round_file(round))
    round_file = {
        {"release", file->release},
        {"skill_changes", file->skill_changes},
        {"mode", file->mode ? Json(*file->mode == RoundMode::all ? "all" : "reports") : Json(nullptr)}};
  Json sources = Json::array();
  for (const SourceRow& s : read_source_rows(round, {"en", std::nullopt}))
    sources.push_back({{"name", s.name},
                       {"rows", s.rows},
                       {"window_label", s.window_label},
                       {"first_date", s.first_date},
                       {"last_date", s.last_date},
                       {"status", s.status}});

  const Json read = {{"rows", rows},
                     {"ledger",
                      {{"yearly_verified_savings", optional_json(yearly_verified_savings(ledger))},
                       {"commitments", commitments}}},
                     {"round", {{"file", round_file}, {"sources", sources}}}};
  // An indent of 2 puts each field on its own line, so one changed value shows as a small diff.
  // dump() ends without a line break, hence the one added.
  testing::expect_stored_fixture(root / "read.json", read.dump(2) + "\n");
}

}  // namespace
}  // namespace tavrin::decisions
