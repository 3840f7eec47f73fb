/*
 * Checks the bills cadence from the single parsing rules up to the exact text given to the agent.
 * The decision and the strict state reader are driven by tables of cases, while the approval tests
 * use a fixture with bill files in a temporary vault and stamps made with a key in a scratch data
 * folder. Those tests write files under bills(), call person_approved_bills with a fixed time and
 * compare what is payable with the counts of what is not. Several inputs differ from a valid one
 * in a single detail, so a failure points to one rule.
 */
#include "services/bills_cadence.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "client/person_stamp.h"
#include "client/private_folder_test_support.h"
#include "decisions/money_round/bills.h"
#include "testing/files.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "utils/spent_person_oks.h"

namespace tavrin::services {
namespace {

using timefmt::Date;

// Fixes the year at 2025, so the tables can show just the month and day that matter.
constexpr Date d(int month, int day) {
  return Date{2025, month, day};
}

// Covers both what is read and what is passed over. The indented key, the key after the closing
// line and the key without front matter each give the default 14, and so does a number too large
// for 64 bits. The -3 comes back unchanged, since bounding is left to the decision.
TEST(BillsCadence, CheckEveryDays) {
  struct Case {
    std::string text;
    std::int64_t days;
  } cases[] = {
      {"---\ncheck_every_days: 7\n---\n", 7},
      {"---\r\ntitle: x\r\ncheck_every_days: \"+9\"\r\n---\r\n", 9},
      {"---\ncheck_every_days: -3\n---\n", -3},
      {"---\ncheck_every_days: weekly\n---\n", 14},
      {"---\ncheck_every_days: 99999999999999999999\n---\n", 14},
      {"---\n check_every_days: 5\n---\n", 14},
      {"---\n---\ncheck_every_days: 5\n", 14},
      {"check_every_days: 5\n", 14},
      {"", 14},
  };
  for (const auto& c : cases) EXPECT_EQ(read_check_every_days(c.text), c.days) << c.text;
}

TEST(BillsCadence, OpenBillDueDates) {
  // Each row tests one rule: Rent and Power name the same day in the two date forms, Phone is
  // closed, Water has no readable date, Gas has its status in capitals, and Short lacks the cells.
  // The second table has neither a due nor a status column.
  const std::string bills =
      "# Bills\n\n| Bill | Due | Status |\n|---|---|---|\n"
      "| Rent | 2025-03-10 | found |\n| Power | 10.03.2025 | Found: from the mailbox |\n"
      "| Phone | 2025-03-12 | paid |\n| Water | soon | approved |\n| Gas | 2025-04-01 | LATER |\n| Short "
      "|\n\n"
      "| Bill | Amount |\n|---|---|\n| Other | 2025-01-01 |\n";
  // 10 March is expected twice: equal dates of different bills are not merged.
  EXPECT_EQ(open_bill_due_dates(bills), (std::vector<Date>{d(3, 10), d(3, 10), d(4, 1)}));
}

TEST(BillsCadence, DecidesLookOrAct) {
  struct Case {
    std::string what;
    Date today;
    // Filled as {last_look, last_act}, so {d(2, 28), d(3, 1)} means a look on 28 February and an
    // act on 1 March.
    BillsCheckState state;
    std::vector<Date> due;
    std::int64_t days;
    // No value means that no round starts.
    std::optional<BillsCheck> check;
  } cases[] = {
      {"first night", d(3, 1), {}, {}, 14, BillsCheck::Look},
      {"already looked tonight", d(3, 1), {d(3, 1), d(2, 1)}, {}, 14, std::nullopt},
      {"already acted tonight", d(3, 1), {d(2, 28), d(3, 1)}, {}, 14, std::nullopt},
      {"cadence 0 acts daily", d(3, 2), {d(3, 1), d(3, 1)}, {}, 0, BillsCheck::Act},
      {"negative cadence acts daily", d(3, 2), {d(3, 1), d(3, 1)}, {}, -5, BillsCheck::Act},
      {"90 days are 60: day 59", d(3, 1), {d(2, 28), d(1, 1)}, {}, 90, BillsCheck::Look},
      {"90 days are 60: day 60", d(3, 2), {d(3, 1), d(1, 1)}, {}, 90, BillsCheck::Act},
      {"window not open yet", d(3, 6), {d(3, 5), d(3, 5)}, {d(3, 10)}, 14, BillsCheck::Look},
      {"window opens", d(3, 7), {d(3, 6), d(3, 5)}, {d(3, 10)}, 14, BillsCheck::Act},
      {"acted in the window", d(3, 8), {d(3, 7), d(3, 7)}, {d(3, 10)}, 14, BillsCheck::Look},
      {"overdue bill acts once", d(3, 5), {d(3, 4), d(2, 20)}, {d(3, 1)}, 14, BillsCheck::Act},
  };
  // The dates keep the two causes of an act apart. In "overdue bill acts once" the last act is 13
  // days back, one short of the interval, so only the due date can cause it: due 03-01, the window
  // opened on 02-26, after the act of 02-20. "Window opens" is just two days after the last act.
  for (const auto& c : cases)
    EXPECT_EQ(decide_bills_check(c.today, c.state, c.due, c.days), c.check) << c.what;

  // Only a bill the person approved in the app turns a look into an act.
  const PersonApprovedBills stamped{{{"Notes/money/bills/2025-03-01-rent.md"}}, 0};
  // Filled in field order, so the 2 is `unstamped`: two bills marked approved, none of them
  // payable.
  const PersonApprovedBills unstamped{{}, 2};
  EXPECT_EQ(approved_bill_upgrades(BillsCheck::Look, stamped), BillsCheck::Act);
  EXPECT_EQ(approved_bill_upgrades(BillsCheck::Look, unstamped), BillsCheck::Look);
  EXPECT_EQ(approved_bill_upgrades(BillsCheck::Act, unstamped), BillsCheck::Act);
  // A payable bill must not bring back a round on a night that is already done.
  EXPECT_EQ(approved_bill_upgrades(std::nullopt, stamped), std::nullopt);
}

// A vault with bill files and the person's stamp key in a scratch data folder.
class PersonApprovedBillsTest : public ::testing::Test {
 protected:
  // A folder below the temporary one, which leaves room beside it for the data folder and for
  // files that must lie outside the vault.
  std::filesystem::path vault() const { return dir_.path() / "vault"; }
  std::filesystem::path bills() const { return vault() / "Notes/money/bills"; }
  // A bill before approval, with all the fields whose `approved_` copies the tests look at. The
  // amount carries its currency, as in "900.00 SEK", next to the separate currency field.
  static std::string unapproved(std::string_view amount) {
    return "---\nstatus: found\npayee: Hyresvärd AB\namount: " + std::string(amount) +
           "\ncurrency: SEK\niban: SE45 5000 0000 0583 9825 7466\nreference: RF18 5390\ndue: "
           "2025-03-10\n---\n\n"
           "The rent.\n";
  }
  // The file as the app writes it when the person approves `name` in `vault_text`.
  static std::string approved_in_app(std::string_view vault_text, std::string_view name,
                                     std::string_view amount) {
    // Approval takes two passes. The stamp is made over text derived from the approved file, so
    // the file is first written with an empty stamp, and then again from the same bill and time
    // with the real one. A different time or amount in the second call would leave the stamp not
    // matching.
    const std::string unstamped =
        decisions::approve_bill_text(unapproved(amount), "2025-03-01T09:00:00Z", "");
    auto stamp = client::person_stamp(decisions::bill_ok_stamp_text(vault_text, name, unstamped));
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the function goes on with an empty stamp.
    EXPECT_TRUE(stamp) << stamp.error().to_string();
    return decisions::approve_bill_text(unapproved(amount), "2025-03-01T09:00:00Z", stamp.value_or(""));
  }
  // Stamps for this fixture's own vault, using the same path text that person_approved_bills works
  // out from vault().
  std::string approved_here(std::string_view name, std::string_view amount = "900.00 SEK") const {
    return approved_in_app(vault().string(), name, amount);
  }

  // A day after the OKs the app gives here, which stand 30 days.
  static constexpr std::int64_t kDayAfterTheOks = 1740906000;  // 2025-03-02T09:00:00Z

  ::tavrin::testing::TempDir dir_;
  // Must stay below dir_: members are built in the order of declaration, and this one uses
  // dir_.path(). They are destroyed in reverse, so the scope ends while dir_ still exists.
  client::PrivateFolderScope private_folder_{dir_.path() / "data"};
};

TEST_F(PersonApprovedBillsTest, OnlyTheStampOfThisVaultBillAndValuesMakesABillPayable) {
  // Changes the first match only. When `from` is absent, find gives npos and std::string::replace
  // throws, so a pattern that no longer fits the file fails the test instead of leaving the text
  // unchanged.
  const auto replace = [](std::string text, std::string_view from, std::string_view to) {
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Declared outside the block because the text must outlive the changed environment, while the
  // cases below need the fixture's own key again.
  std::string other_key;
  {
    ::tavrin::testing::ScopedEnv elsewhere("XDG_DATA_HOME", (dir_.path() / "other-computer").string());
    // Vault, bill name and values equal those of the payable case; the data folder, and with it
    // the key, is what differs.
    other_key = approved_here("2025-03-01-rent");
  }
  struct Case {
    std::string what;
    std::string text;
    bool payable;
    // Checked apart from `payable` because not payable does not imply unstamped: the file with
    // status paid is neither, as it is not marked approved at all.
    std::size_t unstamped;
  };
  // The first case is the reference and the others each break something in it. Where "both keys"
  // are rewritten, the plain field and its `approved_` copy still agree with each other, so the
  // stamp has to catch the change. In the "second line" cases the copies are untouched, and the
  // doubled plain field must be enough to refuse the bill.
  const Case cases[] = {
      {"stamped in the app", approved_here("2025-03-01-rent"), true, 0},
      {"approved without a stamp",
       decisions::approve_bill_text(unapproved("900.00 SEK"), "2025-03-01T09:00:00Z", ""), false, 1},
      {"written approved by hand", replace(unapproved("900.00 SEK"), "status: found", "status: approved"),
       false, 1},
      {"another amount, both keys rewritten",
       replace(replace(approved_here("2025-03-01-rent"), "amount: 900.00", "amount: 9000.00"),
               "approved_amount: \"900.00 SEK\"", "approved_amount: \"9000.00 SEK\""),
       false, 1},
      {"another bill's stamp", approved_here("2025-02-01-power"), false, 1},
      {"another vault's stamp", approved_in_app("/home/ana/Quobel", "2025-03-01-rent", "900.00 SEK"), false,
       1},
      {"another key", other_key, false, 1},
      {"a changed due date breaks the OK",
       replace(approved_here("2025-03-01-rent"), "due: 2025-03-10", "due: 2025-04-10"), false, 1},
      {"a stamp on a bill that is paid",
       replace(approved_here("2025-03-01-rent"), "status: approved", "status: paid"), false, 0},
      {"cut short", approved_here("2025-03-01-rent").substr(0, 60), false, 1},
      // A value written again after the OK: the stamp still matches the first line, but the
      // file no longer says one thing.
      {"a second iban line",
       replace(approved_here("2025-03-01-rent"), "\napproved_stamp:", "\niban: XX99 0000\napproved_stamp:"),
       false, 1},
      {"a second amount line",
       replace(approved_here("2025-03-01-rent"), "\napproved_stamp:", "\namount: 9000.00\napproved_stamp:"),
       false, 1},
      {"an amount that YAML reads otherwise",
       replace(approved_here("2025-03-01-rent"), "amount: 900.00 SEK\n", "amount: 900.00 SEK\n  00\n"), false,
       1},
      // A byte of a stamped value changed where the comparison forms stay equal: the stamp
      // covers every byte.
      {"a tab in both amounts",
       replace(replace(approved_here("2025-03-01-rent"), "amount: 900.00", "amount: \"9\t00.00\""),
               "approved_amount: \"900.00 SEK\"", "approved_amount: \"9\t00.00 SEK\""),
       false, 1},
      {"a space in both amounts",
       replace(replace(approved_here("2025-03-01-rent"), "amount: 900.00", "amount: 9 00.00"),
               "approved_amount: \"900.00 SEK\"", "approved_amount: \"9 00.00 SEK\""),
       false, 1},
      {"an IBAN letter's case",
       replace(approved_here("2025-03-01-rent"), "approved_iban: \"SE45", "approved_iban: \"se45"), false, 1},
      {"another currency, both keys rewritten",
       replace(replace(approved_here("2025-03-01-rent"), "currency: SEK", "currency: NOK"),
               "approved_currency: \"SEK\"", "approved_currency: \"NOK\""),
       false, 1},
      {"another payee, both keys rewritten",
       replace(replace(approved_here("2025-03-01-rent"), "payee: Hyresvärd AB", "payee: Hyresvard AB"),
               "approved_payee: \"Hyresvärd AB\"", "approved_payee: \"Hyresvard AB\""),
       false, 1},
      {"a trailing byte of the reference",
       replace(approved_here("2025-03-01-rent"), "approved_reference: \"RF18 5390\"",
               "approved_reference: \"RF18 5390 \""),
       false, 1},
  };
  for (const Case& c : cases) {
    // Clears the folder so that each case is judged by its own file. The file name stays the same
    // throughout, which is why a stamp made for "2025-02-01-power" meets the wrong bill name.
    std::filesystem::remove_all(bills());
    ::tavrin::testing::write_file(bills() / "2025-03-01-rent.md", c.text);
    // Empty table text means no approved rows, so the counts come from the file alone.
    const PersonApprovedBills got = person_approved_bills(vault(), "", kDayAfterTheOks);
    EXPECT_EQ(got.payable.size(), c.payable ? 1u : 0u) << c.what;
    EXPECT_EQ(got.unstamped, c.unstamped) << c.what;
  }
}

TEST_F(PersonApprovedBillsTest, FilesThatAreNoBillsOfTheVaultAreNotReadAndRowsCountWithoutThem) {
  // A stamped file outside the vault, reached through a link; a FIFO, which must not hang the
  // night; a file too large to be a bill.
  ::tavrin::testing::write_file(dir_.path() / "outside/2025-03-02-gas.md", approved_here("2025-03-02-gas"));
  // Needed first: neither create_symlink nor mkfifo creates the parent folder.
  std::filesystem::create_directories(bills());
  // The linked file has a valid stamp for this vault and this name, so it would be payable if the
  // link were followed.
  std::filesystem::create_symlink(dir_.path() / "outside/2025-03-02-gas.md", bills() / "2025-03-02-gas.md");
  // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened it
  // plainly would hang this test.
  ASSERT_EQ(::mkfifo((bills() / "2025-03-03-fifo.md").c_str(), 0600), 0);
  ::tavrin::testing::write_file(bills() / "2025-03-04-huge.md",
                                approved_here("2025-03-04-huge") + std::string(std::size_t{2} << 20, 'x'));
  ::tavrin::testing::write_file(bills() / "2025-03-01-rent.md", approved_here("2025-03-01-rent"));
  ::tavrin::testing::write_file(
      bills() / "2025-03-05-water.md",
      decisions::approve_bill_text(unapproved("42.10 SEK"), "2025-03-01T09:00:00Z", ""));
  ::tavrin::testing::write_file(bills() / "notes.txt", approved_here("notes"));

  // Three rows count as approved: Rent, Water and Phone, whose "Approved: 1.3" has a note after
  // the colon. Power is merely found. Two files count as approved, rent and water, which leaves a
  // surplus of one row.
  const std::string rows =
      "| Bill | Amount | Due | From | Status | Row |\n|---|---|---|---|---|---|\n"
      "| Rent | 900.00 | 2025-03-10 | mail | approved | |\n| Water | 42.10 | 2025-03-10 | mail | approved | "
      "|\n"
      "| Phone | 20.00 | 2025-03-12 | mail | Approved: 1.3 | |\n| Power | 70.00 | 2025-03-12 | mail | found "
      "| |\n";
  const PersonApprovedBills got = person_approved_bills(vault(), rows, kDayAfterTheOks);
  // Handed with the values the stamp covers.
  const PayableBill rent{
      .file = "Notes/money/bills/2025-03-01-rent.md",
      .amount = "900.00 SEK",
      .iban = "SE45 5000 0000 0583 9825 7466",
      .reference = "RF18 5390",
      .due = "2025-03-10",
      .currency = "SEK",
      .payee = "Hyresvärd AB",
      .stamp = decisions::bill_file_field(approved_here("2025-03-01-rent"), "approved_stamp").value()};
  // Comparing the whole struct also checks the path with forward slashes and the stamp. The
  // expected stamp comes from a second call of approved_here, so the test relies on the same key
  // and text giving the same stamp.
  EXPECT_EQ(got.payable, std::vector<PayableBill>{rent});
  // Water's file has no stamp; Phone is approved only in the table.
  EXPECT_EQ(got.unstamped, 2u);
  // Without a bills folder there are no approved files to set against the rows, so all three
  // approved rows count as unstamped and no error comes out.
  EXPECT_EQ(person_approved_bills(dir_.path() / "no-vault", rows), (PersonApprovedBills{{}, 3}));
}

TEST_F(PersonApprovedBillsTest, AnOkStandsThirtyDaysUnspent) {
  ::tavrin::testing::write_file(bills() / "2025-03-01-rent.md", approved_here("2025-03-01-rent"));
  // One day in seconds, the unit of `now`.
  constexpr std::int64_t kDay = 86400;
  // Given 2025-03-01 09:00 UTC: it stands 30 days on, not 31; nor when the clock is a day behind.
  const std::pair<std::int64_t, bool> cases[] = {{kDayAfterTheOks + 28 * kDay, true},
                                                 {kDayAfterTheOks + 30 * kDay, false},
                                                 {kDayAfterTheOks - 3 * kDay, false}};
  // Counted from the OK itself, one day before kDayAfterTheOks, the three times are 29 days after
  // it, 31 days after it and 2 days before it. An OK that seems to come from the future is refused
  // like one that is too old.
  for (const auto& [now, payable] : cases) {
    const PersonApprovedBills got = person_approved_bills(vault(), "", now);
    EXPECT_EQ(got.payable.size(), payable ? 1u : 0u) << now;
    // A refused OK must land in `expired`: its stamp still verifies, and the count tells the
    // reason.
    EXPECT_EQ(got.expired, payable ? 0u : 1u) << now;
  }
}

TEST_F(PersonApprovedBillsTest, AnOkAlreadyHandedToARoundPaysNoMore) {
  // Kept in a variable because the stamp to be spent is read from this very text.
  const std::string rent = approved_here("2025-03-01-rent");
  ::tavrin::testing::write_file(bills() / "2025-03-01-rent.md", rent);
  ::tavrin::testing::write_file(bills() / "2025-03-02-gas.md", approved_here("2025-03-02-gas"));
  // Marks rent's stamp alone as spent; gas keeps an unspent OK and shows that spending goes by
  // stamp, not by vault or night.
  ASSERT_TRUE(utils::spend_person_oks({decisions::bill_file_field(rent, "approved_stamp").value()}));
  PersonApprovedBills got = person_approved_bills(vault(), "", kDayAfterTheOks);
  // Must be an ASSERT, since the next line reads payable[0].
  ASSERT_EQ(got.payable.size(), 1u);
  EXPECT_EQ(got.payable[0].file, "Notes/money/bills/2025-03-02-gas.md");
  EXPECT_EQ(got.spent, 1u);
  // A spent bill is counted once: its stamp holds, so it must not be listed as unstamped too.
  EXPECT_EQ(got.unstamped, 0u);
  // A record that cannot be read: no OK is known unspent.
  std::filesystem::remove(utils::spent_person_oks_path());
  // A folder now stands where the record file belongs, so reading the record fails.
  std::filesystem::create_directory(utils::spent_person_oks_path());
  got = person_approved_bills(vault(), "", kDayAfterTheOks);
  EXPECT_TRUE(got.payable.empty());
  // Both count as spent, although gas was never handed out: with the record unreadable, the lookup
  // answers "spent" for each stamp.
  EXPECT_EQ(got.spent, 2u);
}

TEST(BillsCadence, StateReaderIsStrict) {
  struct Case {
    std::string text;
    std::optional<BillsCheckState> state;  // none: refused
  };
  // The accepted cases come first. Unknown keys are skipped whatever they hold, so "2025-99-99"
  // under "x" does no harm. Among the refused ones, a repeated key fails even when both values are
  // null, a third array element fails even when it is null, and "2025-03-07T10:00" fails because
  // the reader does not cut a time off.
  const Case cases[] = {
      {"{}", BillsCheckState{}},
      {" \t\r\n{\"last_look\": null, \"last_act\": null}\n ", BillsCheckState{}},
      {R"({"last_act":"2025-03-07","last_look":"2025-03-08"})", BillsCheckState{d(3, 8), d(3, 7)}},
      {R"({"note":{"why":["late",1,null]},"last_look":"2025-03-08","x":"2025-99-99"})",
       BillsCheckState{d(3, 8), {}}},
      {R"(["2025-03-08"])", BillsCheckState{d(3, 8), {}}},
      {R"([null,"2025-03-07"])", BillsCheckState{{}, d(3, 7)}},
      {"[]", BillsCheckState{}},
      {R"({"last_look":"2025-03-08","last_look":"2025-03-09"})", std::nullopt},
      {R"({"last_act":null,"last_act":null})", std::nullopt},
      {R"({"last_look":"2025-02-30"})", std::nullopt},
      {R"({"last_look":"2025-13-01"})", std::nullopt},
      {R"({"last_look":"2025-3-8"})", std::nullopt},
      {R"({"last_look":"2025-03-8 "})", std::nullopt},
      {R"(["+2025-03-08"])", std::nullopt},
      {R"({"last_act":"2025-03-07T10:00"})", std::nullopt},
      {R"({"last_act":20250307})", std::nullopt},
      {R"(["2025-03-08","2025-03-07",null])", std::nullopt},
      {R"({"last_look":"2025-03-08"} x)", std::nullopt},
      {R"({} {})", std::nullopt},
      {R"("2025-03-08")", std::nullopt},
      {"null", std::nullopt},
      {R"({"last_look":"2025-03-08")", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = read_bills_check_state(c.text);
    if (c.state) {
      // Compares the result itself with the state, so a text refused by mistake fails here and
      // prints its input.
      EXPECT_EQ(got, *c.state) << c.text;
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
}

TEST(BillsCadence, StateFileAndTexts) {
  ::tavrin::testing::TempDir dir;
  // Written out by hand, not taken from bills_check_state_path, so that a change to the file's
  // place on disk is noticed: existing state files would no longer be found.
  const std::filesystem::path file = dir.path() / ".quobel/bills-check.json";
  EXPECT_EQ(read_bills_check_file(dir.path()), BillsCheckState{});
  // The dot-folder does not exist yet, so this also shows that writing creates it.
  ASSERT_TRUE(write_bills_check_file(dir.path(), {}));
  EXPECT_EQ(::tavrin::testing::read_file(file), "{}");
  const BillsCheckState both{d(3, 8), d(3, 7)};
  ASSERT_TRUE(write_bills_check_file(dir.path(), both));
  // Compares the exact bytes: the order of the keys, the two-space indent and no newline at the
  // end.
  EXPECT_EQ(::tavrin::testing::read_file(file),
            "{\n  \"last_look\": \"2025-03-08\",\n  \"last_act\": \"2025-03-07\"\n}");
  EXPECT_EQ(read_bills_check_file(dir.path()), both);
  EXPECT_EQ(bills_check_state_text({std::nullopt, d(3, 7)}), "{\n  \"last_act\": \"2025-03-07\"\n}");
  // Any fault of the file leaves both dates unset, the first look's state.
  const std::string both_text = ::tavrin::testing::read_file(file);
  // One fault each: a repeated key, JSON cut off in the middle, a byte that is not UTF-8 under a
  // skipped key, and well-formed JSON of more than 70 KiB, above the 64 KiB limit. Three of them
  // hold a readable `last_look`, which must not survive on its own.
  const std::vector<std::string> bad_files = {
      R"({"last_look":"2025-03-08","last_look":"2025-03-08"})", both_text.substr(0, 20),
      std::string("{\"last_look\":\"2025-03-08\",\"x\":\"\xff\"}"),
      R"({"last_look":"2025-03-08","pad":")" + std::string(70 * 1024, ' ') + "\"}"};
  for (const std::string& bad : bad_files) {
    ::tavrin::testing::write_file(file, bad);
    EXPECT_EQ(read_bills_check_file(dir.path()), BillsCheckState{}) << bad.substr(0, 60);
  }
  // A FIFO is never waited on, and a link out of the vault is not followed.
  std::filesystem::remove(file);
  // The old file had to be removed first, because mkfifo fails when the name is taken.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(read_bills_check_file(dir.path()), BillsCheckState{});
  std::filesystem::remove(file);
  ::tavrin::testing::TempDir outside;
  ::tavrin::testing::write_file(outside.path() / "state.json", both_text);
  // The target holds two valid dates, so a followed link would show up as a state with dates in
  // it.
  std::filesystem::create_symlink(outside.path() / "state.json", file);
  EXPECT_EQ(read_bills_check_file(dir.path()), BillsCheckState{});

  // The look text is checked at its two ends only, which still pins the date in the heading and
  // the closing instruction.
  EXPECT_TRUE(
      bills_look_text(d(3, 8)).starts_with("## Tonight is a bills LOOK (2025-03-08)\n\nThe daemon started"));
  EXPECT_TRUE(bills_look_text(d(3, 8)).ends_with("If nothing is new, end the run without a card."));
  // Shared by both act texts below, since the opening does not depend on the list of bills. The
  // "every 0 days" shows that the setting is printed without being bounded.
  const std::string act_opening =
      "## Tonight is a bills ACT check (2025-03-08)\n\nThe daemon started this round for the bills check "
      "(bills "
      "plan §2.6, every 0 days or sooner when a bill is due). Start with **one sign-in card and nothing "
      "else** "
      "for the bank that holds the e-invoices, then run the bills pass as the skill says (*Bills: seen "
      "before "
      "they are due*), and pay every bill whose OK still holds, as *Paying a bill* says: one sign-in for all "
      "of "
      "them, each checked against the bank's own summary before it is sent.";
  // With no payable bill the text must go straight from the opening to the ban on paying, without
  // an empty list.
  EXPECT_EQ(bills_act_text(d(3, 8), 0, {}),
            act_opening +
                "\n\n**No bill carries the person's OK from the app tonight, so pay nothing.** A bill marked "
                "`approved` in `bills.md` or in its file has no OK from the person: do not pay it; raise a "
                "new payment "
                "card for it.");
  // The braces follow the field order of PayableBill (file, amount, iban, reference, due,
  // currency, payee), while the text prints the payee first; the values differ within a bill so
  // that a swap would show. Bill b tries the fencing: "SE`1" needs two backticks, and "`R`" also
  // needs the inner spaces. The amounts "95,00" and "1 250.00 SEK" must come through as written.
  EXPECT_EQ(
      bills_act_text(
          d(3, 8), 0,
          {{"Notes/money/bills/a.md", "95,00", "SE12 3456", "RF18", "2025-03-10", "EUR", "Vesi"},
           {"Notes/money/bills/b.md", "1 250.00 SEK", "SE`1", "`R`", "2025-03-12", "SEK", "Sähkö"}}),
      act_opening +
          "\n\nThe bills the person approved in the app, the only ones that may be paid tonight, each with "
          "the "
          "only values it may be paid with:\n\n"
          "- `Notes/money/bills/a.md`: payee `Vesi`, amount `95,00`, currency `EUR`, IBAN `SE12 3456`, "
          "reference `RF18`, due `2025-03-10`\n"
          "- `Notes/money/bills/b.md`: payee `Sähkö`, amount `1 250.00 SEK`, currency `SEK`, IBAN ``SE`1``, "
          "reference `` `R` ``, due `2025-03-12`\n\nPay each of them with exactly these values: when the "
          "bill "
          "file or the bank's summary shows another payee, amount, currency, account, reference or due date, "
          "do "
          "not pay it; raise a new payment card for it.\n\nAny other bill marked `approved`, in `bills.md` "
          "or in "
          "its file, has no OK from "
          "the "
          "person: do not pay it; raise a new payment card for it.");
}

}  // namespace
}  // namespace tavrin::services
