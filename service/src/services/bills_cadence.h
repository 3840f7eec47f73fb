// Which kind of bills night it is for the main set of books. Most nights only look at what
// arrived (no bank sign-in); every `check_every_days` days, or when a bill's three-day window
// opens, the night acts (one sign-in, then the approved bills are paid). The decision rests on
// bills.md and the small state file "bills-check.json" in the vault's dot-folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "time/civil.h"

namespace tavrin::services {

struct BillsCheckState {
  std::optional<timefmt::Date> last_look;  // the last night a bills round started
  std::optional<timefmt::Date> last_act;   // the last night an act round started (or the first look)
  friend bool operator==(const BillsCheckState&, const BillsCheckState&) = default;
};

enum class BillsCheck { Look, Act };

inline constexpr std::int64_t kDefaultCheckEveryDays = 14;

// "check_every_days:" of bills.md's front matter as a signed whole number; 14 when the front
// matter, the line or the number is missing.
std::int64_t read_check_every_days(std::string_view bills_text);

// "<vault dot-folder>/bills-check.json".
std::filesystem::path bills_check_state_path(const std::filesystem::path& vault);
// The state file's JSON, read strictly: an object (other keys skipped, `last_look` or `last_act`
// twice an error) or an array of at most the two values in that order; each date null or a
// valid "YYYY-MM-DD"; nothing but white space after the value. The first fault is the error.
Result<BillsCheckState> read_bills_check_state(std::string_view json_text);
// The vault's state file read beneath the vault (no link followed, regular files of at most
// 64 KiB); both dates unset when it is missing or does not read.
BillsCheckState read_bills_check_file(const std::filesystem::path& vault);
// Two-space JSON, `last_look` before `last_act`, unset dates left out; through utils/files/atomic_write.
Result<void> write_bills_check_file(const std::filesystem::path& vault, const BillsCheckState& state);
std::string bills_check_state_text(const BillsCheckState& state);

// The due dates of the bills still open (approved, found, asked, later, failed) in every table
// with "due" and "status" columns; dates read as YYYY-MM-DD or DD.MM.YYYY.
std::vector<timefmt::Date> open_bill_due_dates(std::string_view bills_text);

// Tonight's kind of round, or none when one already started tonight.
std::optional<BillsCheck> decide_bills_check(timefmt::Date today, const BillsCheckState& state,
                                             const std::vector<timefmt::Date>& due_dates,
                                             std::int64_t every_days);

// The bills the person approved in the app. Only a bill file of the main books
// ("Notes/money/bills/<name>.md") can be paid, and only when bill_payable_problems finds none
// (the OK holds and carries the person's stamp over the values it hands on). `approved` alone is
// a word any agent, sync or other computer can write, so it pays nothing.
// A bill that may be paid, with the values the person's stamp covers: the file's `approved_`
// copies, as bill_file_field reads them.
struct PayableBill {
  std::string file;  // vault-relative ("Notes/money/bills/<name>.md")
  std::string amount{};
  std::string iban{};
  std::string reference{};
  std::string due{};
  std::string currency{};
  std::string payee{};
  std::string stamp{};  // the person's stamp on this OK: what is spent once it is handed on
  friend bool operator==(const PayableBill&, const PayableBill&) = default;
};

struct PersonApprovedBills {
  std::vector<PayableBill> payable;  // by file, sorted
  // Bills marked approved that may not be paid: approved files without a stamp that verifies,
  // and the approved rows of bills.md beyond the approved files (a row has no file of its own).
  std::size_t unstamped = 0;
  // Approved files whose stamp holds but whose OK was already handed to a paying round
  // (spent_person_oks.h), or cannot be known unspent: an OK pays once.
  std::size_t spent = 0;
  // Approved files whose stamp holds, unspent, given longer ago than the OK stands
  // (decisions::kPersonOkStandsDays): not paid until the person gives it again.
  std::size_t expired = 0;
  friend bool operator==(const PersonApprovedBills&, const PersonApprovedBills&) = default;
};

// Reads the bill files beneath the vault (no link followed, regular files only, at most 1 MiB
// each); one that does not read counts as not approved. A stamped file whose OK is spent is not
// payable; when the record of spent OKs does not read, no stamped file is (logged).
// `now` (seconds since 1970) is when the OKs' age is told (decisions::person_ok_expired).
PersonApprovedBills person_approved_bills(const std::filesystem::path& vault, std::string_view bills_text,
                                          std::int64_t now = timefmt::now().seconds);

// A look becomes an act when some bill may be paid.
std::optional<BillsCheck> approved_bill_upgrades(std::optional<BillsCheck> decision,
                                                 const PersonApprovedBills& bills);

// The night's instructions to the money round. The act names the bill files that may be paid,
// each with the values it may be paid with, and forbids paying any other bill marked approved.
std::string bills_look_text(timefmt::Date today);
std::string bills_act_text(timefmt::Date today, std::int64_t every_days,
                           const std::vector<PayableBill>& payable);

// "YYYY-MM-DD".
std::string bills_date_text(timefmt::Date date);

}  // namespace tavrin::services
