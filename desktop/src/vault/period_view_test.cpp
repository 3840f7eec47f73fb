#include "vault/period_view.h"

#include <sys/stat.h>

#include <algorithm>
#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/app_paths.h"
#include "desktop/command_table.h"
#include "vault/books.h"
#include "vault/test_index.h"

namespace tavrin::desktop::vault {
namespace {

namespace fs = std::filesystem;
using testing::ScratchVault;

TEST(VaultBooks, NamesRecipientsAndTheListing) {
  ScratchVault s;
  const fs::path books = "Notes/bookkeeping/books";
  s.write(books / "household.md", "---\r\nname:  The Household  \r\nrecipient: Ledger & Co\nname: Later\n");
  s.write(books / "blank.md", "name:   \nname: Later one\n");
  s.write(books / "capital.md", "Name: Capital\n  name: Indented\n");
  s.write(books / "shouting.MD", "name: Shouting\n");
  s.write(books / "notes.txt", "name: Text\n");
  s.write(books / "folder.md/inner.md", "name: Inner\n");
  s.write(books / "short.md", "name:");

  EXPECT_EQ(book_display_name(s.vault(), "household"), "The Household");
  EXPECT_EQ(read_books_file(s.vault(), "household").recipient, "Ledger & Co");
  EXPECT_EQ(read_books_file(s.vault(), "blank").recipient, "");
  for (const char* none : {"blank", "capital", "short", "missing"})
    EXPECT_EQ(book_display_name(s.vault(), none), std::nullopt) << none;

  auto listed = list_bookkeeping_books(s.vault());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].key, "household");
  EXPECT_EQ(listed[0].name, "The Household");

  // A books file linked from outside the vault is not read.
  const desktop::testing::TempDir outside;
  std::ofstream(outside.path() / "secret.md") << "name: Secret\n";
  fs::create_symlink(outside.path() / "secret.md", s.vault() / books / "linked.md");
  EXPECT_EQ(book_display_name(s.vault(), "linked"), std::nullopt);
  // Nor is a FIFO, which must not block the reader.
  ASSERT_EQ(::mkfifo((s.vault() / books / "pipe.md").c_str(), 0600), 0);
  EXPECT_EQ(book_display_name(s.vault(), "pipe"), std::nullopt);
}

TEST(VaultBooks, RunsFromTheIndex) {
  ScratchVault s;
  EXPECT_TRUE(period_close_runs_for_books(s.vault(), "household").empty());
  EXPECT_TRUE(list_period_close_books(s.vault()).empty());
  EXPECT_FALSE(fs::exists(s.index_path()));
  s.make_index(
      "INSERT INTO period_close_runs (books, period, status, updated_at) VALUES"
      " ('household', '2026-04', 'sent', '2026-05-02T10:00:00Z'),"
      " ('household', NULL, 'working', NULL),"
      " ('household', '', 'working', NULL),"
      " ('household', '2026-05', NULL, NULL),"
      " ('shop', '2026-05', 'review', NULL),"
      " ('shop', '  ', 'review', NULL);");
  auto runs = period_close_runs_for_books(s.vault(), "household");
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].period, "2026-04");
  EXPECT_EQ(runs[0].status, "sent");
  EXPECT_EQ(runs[0].updated_at, "2026-05-02T10:00:00Z");
  EXPECT_EQ(runs[1].period, "2026-05");
  EXPECT_EQ(runs[1].status, std::nullopt);
  auto books = list_period_close_books(s.vault());
  std::sort(books.begin(), books.end());
  EXPECT_EQ(books, (std::vector<std::string>{"household", "shop"}));
  auto periods = all_run_periods(s.vault());
  std::sort(periods.begin(), periods.end());
  EXPECT_EQ(periods, (std::vector<std::string>{"2026-04", "2026-05", "2026-05"}));
}

TEST(VaultPeriodView, WindowTitlesAndMissingReceiptSentences) {
  const std::string forty = "Abcdefghijklmnopqrstuvwxyz0123456789WXYZ";
  ASSERT_EQ(forty.size(), 40u);
  EXPECT_EQ(period_window_title(forty, "2026-05"), "Abcdefghijklmn…123456789WXYZ — May 2026");
  const std::string twenty_eight = forty.substr(0, 28);
  EXPECT_EQ(period_window_title(twenty_eight, "2026-05"), twenty_eight + " — May 2026");
  // Combining marks stay with their letter: 29 clusters of two code points each.
  std::string marked;
  for (int i = 0; i < 29; ++i) marked += "e\xcc\x81";
  EXPECT_EQ(shorten_books_name(marked).size(), (14 + 13) * 3 + std::string("…").size());
  EXPECT_EQ(period_window_title("Household", "   "), "Household");
  EXPECT_EQ(period_window_title("", "2026-05"), "May 2026");
  EXPECT_EQ(period_window_title("", ""), "");

  struct Case {
    std::optional<std::string> vendor, date;
    const char* sentence;
  };
  const Case cases[] = {
      {"ACME", "2026-03-05", "A receipt for ACME, 5 March"},
      {"  ACME  ", "2026-+12-+31", "A receipt for ACME, 31 December"},
      {"ACME", "2026-13-05", "A receipt for ACME"},
      {"ACME", "2026/03/05", "A receipt for ACME"},
      {"ACME", "2026-03-+", "A receipt for ACME"},
      {"ACME", "2026-03-05-01", "A receipt for ACME"},
      {std::nullopt, "2026-03-05", "A receipt for the 5 March line"},
      {"   ", std::nullopt, "A receipt for this line"},
  };
  for (const Case& c : cases) EXPECT_EQ(missing_receipt_sentence(c.vendor, c.date), c.sentence) << c.sentence;
  EXPECT_EQ(attached_line(0), "Attached — nothing yet");
  EXPECT_EQ(attached_line(3), "Attached — 3 so far");
}

TEST(VaultPeriodView, ArgumentsThatWouldLeaveTheBooksAreRefused) {
  for (const char* books : {"../x", "a/b", "a\\b", ".", ".."})
    EXPECT_TRUE(period_arguments_error(books, "2026-05")) << books;
  for (const char* period : {"", "..", "2026/05", "../../etc"})
    EXPECT_TRUE(period_arguments_error("household", period)) << period;
  EXPECT_TRUE(period_arguments_error("household", std::string("2026\0x", 6)));
  EXPECT_FALSE(period_arguments_error("", "2026-05"));
  EXPECT_FALSE(period_arguments_error("household", "2026-05"));
  EXPECT_EQ(*period_arguments_error("../x", "2026-05"), "books \"../x\" is not the name of a set of books");
  auto refused = load_period_view("/nowhere", "../x", "2026-05");
  EXPECT_EQ(refused.error, *period_arguments_error("../x", "2026-05"));
  EXPECT_EQ(refused.index_path, "");
}

// A household with a run, five lines and three staged files.
void write_household(const ScratchVault& s) {
  s.write("Notes/bookkeeping/books/household.md", "name: The Household\nrecipient: our accountant\n");
  const fs::path staged = "Notes/bookkeeping/household/2026-05/attachments-to-send";
  s.write(staged / "acme-invoice.pdf", "%PDF");
  s.write(staged / "Bakery.JPG", "jpg");
  s.write(staged / "rent-may.pdf", "%PDF");
  s.make_index(
      "INSERT INTO period_close_runs VALUES ('household', '2026-05', 'review', 'letter', 'Writing', 'Ledger "
      "& Co',"
      " '2026-06-01T09:00:00Z');"
      "INSERT INTO period_close_materials (books, period, line_key, kind, sort_order, date, vendor, label, "
      "amount,"
      " currency, status, why, source, staged_as, receipt_path, photo_uuid, detail) VALUES"
      " ('household', '2026-05', 'rent', 'transaction', 1, '2026-05-01', 'Landlord', 'Rent', -950, 'EUR', "
      "'included',"
      "  NULL, 'OP statement', 'rent-may.pdf', NULL, NULL, NULL),"
      " ('household', '2026-05', 'acme', 'transaction', 2, '2026-05-03', 'ACME Tools Oy', NULL, -45.5, 'EUR',"
      "  'included', NULL, 'Gmail receipt', NULL, NULL, NULL, NULL),"
      " ('household', '2026-05', 'bakery', 'transaction', 3, '2026-05-04', 'bakery corner', NULL, -12, 'EUR',"
      "  'Excluded', NULL, NULL, NULL, 'inbox/Bakery.JPG', NULL, NULL),"
      " ('household', '2026-05', 'fuel', 'transaction', 4, '2026-05-09', 'Neste', NULL, -60, 'EUR', "
      "'included',"
      "  NULL, NULL, NULL, NULL, NULL, NULL),"
      " ('household', '2026-05', 'gift', 'transaction', 5, '2026-05-10', '  ', NULL, -20, 'EUR', 'candidate',"
      "  NULL, NULL, NULL, NULL, NULL, NULL),"
      " ('household', '2026-05', 'photo', 'transaction', 6, '2026-05-11', 'Kiosk', NULL, -3, 'EUR', "
      "'excluded',"
      "  NULL, NULL, NULL, NULL, 'uuid-1', NULL),"
      " ('household', '2026-05', 'words', 'transaction', 7, NULL, 'Cafe', NULL, 'twelve', 'EUR', NULL,"
      "  NULL, NULL, NULL, NULL, NULL, NULL),"
      " ('household', '2026-05', 'first', 'transaction', 0, NULL, NULL, NULL, NULL, NULL, NULL,"
      "  NULL, NULL, NULL, NULL, NULL, NULL),"
      " ('household', '2026-04', 'april', 'transaction', 1, NULL, 'April', NULL, 1, NULL, NULL,"
      "  NULL, NULL, NULL, NULL, NULL, NULL);");
}

TEST(VaultPeriodView, RunRowLinesAttachmentsAndMissingReceipts) {
  ScratchVault s;
  write_household(s);
  const PeriodView v = load_period_view(s.vault().string(), "household", "2026-05");
  EXPECT_EQ(v.error, std::nullopt);
  EXPECT_FALSE(v.awaiting_index);
  EXPECT_EQ(v.index_path, s.index_path().string());
  EXPECT_EQ(v.window_title, "The Household — May 2026");
  EXPECT_EQ(v.period_label, "May 2026");
  EXPECT_EQ(v.recipient_word, "our accountant");
  EXPECT_EQ(v.status, "review");
  EXPECT_EQ(v.phase, "letter");
  EXPECT_EQ(v.activity, "Writing");
  EXPECT_EQ(v.recipient, "Ledger & Co");
  EXPECT_EQ(v.updated_at, "2026-06-01T09:00:00Z");

  // By sort_order; the line whose amount is text is gone, the April line belongs elsewhere.
  std::vector<std::string> keys;
  for (const PeriodLine& l : v.rows) keys.push_back(l.line_key);
  EXPECT_EQ(keys, (std::vector<std::string>{"first", "rent", "acme", "bakery", "fuel", "gift", "photo"}));
  EXPECT_EQ(v.rows[0].kind, "transaction");
  EXPECT_EQ(v.rows[0].amount, std::nullopt);
  EXPECT_EQ(v.rows[1].amount, -950.0);
  // "Excluded" with a capital counts in neither count.
  EXPECT_EQ(v.excluded_count, 1u);
  EXPECT_EQ(v.candidate_count, 1u);
  // The vendor's first word in a staged file's name, any case; a blank vendor never.
  EXPECT_TRUE(v.rows[2].staged);
  EXPECT_TRUE(v.rows[3].staged);
  EXPECT_FALSE(v.rows[4].staged);
  EXPECT_FALSE(v.rows[5].staged);

  EXPECT_EQ(v.staged_count, 3u);
  EXPECT_EQ(v.attached_line, "Attached — 3 so far");
  ASSERT_EQ(v.attachments.size(), 6u);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(v.attachments[i].number, i + 1);
    EXPECT_EQ(v.attachments[i].waiting_for, std::nullopt);
    names.push_back(v.attachments[i].filename.value_or("?"));
  }
  std::vector<std::string> listed = names;
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (std::vector<std::string>{"Bakery.JPG", "acme-invoice.pdf", "rent-may.pdf"}));
  // The excluded bakery line took its file by receipt path, so that file says nothing.
  for (std::size_t i = 0; i < 3; ++i)
    if (names[i] == "Bakery.JPG") {
      EXPECT_EQ(v.attachments[i].phrase, std::nullopt);
    }
  // Missing: the first line (no vendor, no date), fuel and the blank-vendor gift, in line order.
  EXPECT_EQ(v.attachments[3].number, 4u);
  EXPECT_EQ(v.attachments[3].waiting_for, "A receipt for this line");
  EXPECT_EQ(v.attachments[3].phrase, "still looking");
  EXPECT_EQ(v.attachments[4].waiting_for, "A receipt for Neste, 9 May");
  EXPECT_EQ(v.attachments[5].number, 6u);
  EXPECT_EQ(v.attachments[5].waiting_for, "A receipt for the 10 May line");

  // The JSON keeps the declared order.
  auto j = nlohmann::ordered_json::parse(period_view_json(v));
  std::vector<std::string> order;
  for (auto it = j.begin(); it != j.end(); ++it) order.push_back(it.key());
  EXPECT_EQ(order.front(), "period");
  EXPECT_EQ(order[11], "rows");
  EXPECT_EQ(order.back(), "awaiting_index");
  EXPECT_EQ(order.size(), 40u);
  std::vector<std::string> line_order;
  for (auto it = j["rows"][0].begin(); it != j["rows"][0].end(); ++it) line_order.push_back(it.key());
  EXPECT_EQ(line_order, (std::vector<std::string>{"line_key", "kind", "sort_order", "date", "vendor", "label",
                                                  "amount", "currency", "status", "why", "source", "detail",
                                                  "staged_as", "receipt_path", "photo_uuid", "staged"}));
  EXPECT_EQ(j["stage"], "ready_to_send");
  EXPECT_EQ(j["door"]["heading"], "1 photo looks like a receipt to me");
  EXPECT_EQ(j["send"]["whereabouts"]["kind"], "not_sent");
  EXPECT_TRUE(j["after"].is_null());
  EXPECT_TRUE(j["delivery"].is_null());
  EXPECT_TRUE(j["empty_books"].is_null());
}

// The letter, the panel and the cards as one build fills them, on the clock and locale given.
TEST(VaultPeriodView, TheLetterAndTheCardsAroundIt) {
  ScratchVault s;
  write_household(s);
  const fs::path period = "Notes/bookkeeping/household/2026-05";
  s.write(period / "accountant-email-draft.md",
          "---\nto: Ledger <books@ledger.example>\n---\n> Check the rent line\nDear Ledger,\n\nThe May "
          "papers, with two receipts still missing.\n");
  s.write(period / "delivery.md", "## Upload · the portal · ready\n## Email · Ledger · draft\n");
  s.write(
      period / "accountant-correspondence.md",
      "# Accountant correspondence — 2026-05\n## You said · 2026-06-02T10:00:00Z\n\nSet it up in my mail, "
      "and stop before sending.\n");
  const PeriodViewContext june{1780920000, {}};  // 2026-06-08T12:00:00Z
  PeriodView v = load_period_view(s.vault().string(), "household", "2026-05", june);
  EXPECT_EQ(v.recipient_line, "Ledger <books@ledger.example>");
  EXPECT_EQ(v.notes, "Check the rent line");
  EXPECT_EQ(v.subject, "May 2026 — The Household");
  EXPECT_EQ(v.stage, "ready_to_send");
  ASSERT_TRUE(v.send);
  EXPECT_EQ(v.send->whereabouts.kind, Whereabouts::Kind::asked);
  EXPECT_EQ(v.ready_line, "Ready to send, with 3 receipts still missing.");
  auto j = nlohmann::ordered_json::parse(period_view_json(v));
  EXPECT_EQ(j["prose"]["kind"], "written");
  EXPECT_EQ(j["delivery"]["items"][1]["kind"], "letter");
  EXPECT_EQ(j["next_up"]["period"], "2026-06");
  EXPECT_TRUE(j["after"].is_null());

  // Once sent, the thread after it; filed, no question whether it is finished.
  s.exec("UPDATE period_close_runs SET status = 'sent'");
  v = load_period_view(s.vault().string(), "household", "2026-05", june);
  EXPECT_EQ(v.stage, "sent");
  EXPECT_FALSE(v.send);
  j = nlohmann::ordered_json::parse(period_view_json(v));
  EXPECT_EQ(
      j["after"]["lead"],
      "May's done. Everything has a document behind it except 3 transactions — flagged as missing rather "
      "than guessed at.");
  EXPECT_EQ(j["after"]["thread"].size(), 1u);
  EXPECT_EQ(j["after"]["finished"]["title"], "Is May finished?");
  s.exec("UPDATE period_close_runs SET status = 'Done'");
  j = nlohmann::ordered_json::parse(
      period_view_json(load_period_view(s.vault().string(), "household", "2026-05", june)));
  EXPECT_EQ(j["stage"], "filed");
  EXPECT_TRUE(j["after"]["finished"].is_null());
}

// The draft, the plan and the log are read as the person's or a peer's files: regular files
// inside the vault only, never blocking, never whole when huge.
TEST(VaultPeriodView, PeriodFilesAreReadFromTheVaultOnly) {
  ScratchVault s;
  const fs::path period = s.vault() / "Notes/bookkeeping/household/2026-05";
  s.write("Notes/bookkeeping/household/2026-05/delivery.md", "## Upload · x · ready\n");
  EXPECT_EQ(read_period_file(s.vault(), "household", "2026-05", "delivery.md"), "## Upload · x · ready\n");
  EXPECT_EQ(read_period_file(s.vault(), "", "2026-05", "delivery.md"), "");

  ASSERT_EQ(::mkfifo((period / "accountant-correspondence.md").c_str(), 0600), 0);
  EXPECT_EQ(read_period_file(s.vault(), "household", "2026-05", "accountant-correspondence.md"), "");
  const desktop::testing::TempDir outside;
  std::ofstream(outside.path() / "draft.md") << "To: someone@else\nA letter from outside the vault entirely.";
  fs::create_symlink(outside.path() / "draft.md", period / "accountant-email-draft.md");
  EXPECT_EQ(read_period_file(s.vault(), "household", "2026-05", "accountant-email-draft.md"), "");
  std::ofstream(period / "delivery.md", std::ios::trunc) << std::string((std::size_t{8} << 20) + 1, '#');
  EXPECT_EQ(read_period_file(s.vault(), "household", "2026-05", "delivery.md"), "");

  s.make_index(
      "INSERT INTO period_close_runs (books, period, status) VALUES ('household', '2026-05', 'review');");
  const PeriodView v = load_period_view(s.vault().string(), "household", "2026-05");
  EXPECT_EQ(v.recipient_line, std::nullopt);
  EXPECT_EQ(v.delivery_json, "null");
  ASSERT_TRUE(v.send);
  EXPECT_EQ(v.send->whereabouts.kind, Whereabouts::Kind::not_sent);

  // A draft cut off inside a character, with a NUL in it, still reads as text.
  fs::remove(period / "accountant-email-draft.md");
  s.write("Notes/bookkeeping/household/2026-05/accountant-email-draft.md",
          std::string("Subject: Ma\0y\nDear Ledger, the papers for May are here \xE2\x80", 57));
  const PeriodView cut = load_period_view(s.vault().string(), "household", "2026-05");
  EXPECT_EQ(cut.subject, std::string("Ma\0y", 4));
  EXPECT_EQ(nlohmann::json::parse(period_view_json(cut), nullptr, false).is_discarded(), false);
}

TEST(VaultPeriodView, EmptyBooks) {
  ScratchVault s;
  s.make_index();
  auto empty_books = [&](std::string_view books, std::string_view period) {
    auto j =
        nlohmann::ordered_json::parse(period_view_json(load_period_view(s.vault().string(), books, period)));
    return j["empty_books"].is_null() ? std::string("none") : j["empty_books"]["verdict"].get<std::string>();
  };
  EXPECT_EQ(empty_books("household", "2026-05"), "no_books_yet");
  s.write("Notes/bookkeeping/books/household.md", "name: The Household\n");
  EXPECT_EQ(empty_books("household", "2026-05"), "brand_new");
  s.exec("INSERT INTO period_close_runs (books, period, status) VALUES ('shop', '2026-04', 'done');");
  EXPECT_EQ(empty_books("café", "2026-05"), "brand_new");
  // Books with a run elsewhere, a period with lines but no run: not empty.
  EXPECT_EQ(empty_books("shop", "2026-05"), "none");
  s.exec(
      "INSERT INTO period_close_materials (books, period, line_key, kind) VALUES ('new', '2026-05', 'a', "
      "'transaction');");
  EXPECT_EQ(empty_books("new", "2026-05"), "none");
}

TEST(VaultPeriodView, MissingUnopenableAndRowlessIndexes) {
  ScratchVault s;
  s.write("Notes/bookkeeping/books/household.md", "name: The Household\n");
  s.write("Notes/bookkeeping/household/2026-05/attachments-to-send/a.pdf", "%PDF");
  s.write("Notes/bookkeeping/household/2026-05/attachments-to-send/b.pdf", "%PDF");
  auto waiting = load_period_view(s.vault().string(), "household", "2026-05");
  EXPECT_TRUE(waiting.awaiting_index);
  EXPECT_EQ(waiting.error, std::nullopt);
  EXPECT_EQ(waiting.staged_count, 2u);
  EXPECT_EQ(waiting.books_name, "The Household");
  EXPECT_TRUE(waiting.attachments.empty());
  EXPECT_FALSE(fs::exists(s.index_path()));

  fs::create_directories(s.index_path().parent_path());
  std::ofstream(s.index_path(), std::ios::binary) << std::string(4096, 'x');
  auto broken = load_period_view(s.vault().string(), "household", "2026-05");
  EXPECT_FALSE(broken.awaiting_index);
  ASSERT_TRUE(broken.error);
  EXPECT_TRUE(broken.error->starts_with("cannot open " + s.index_path().string() + ": ")) << *broken.error;
  EXPECT_EQ(broken.staged_count, 2u);
  fs::remove(s.index_path());

  // A FIFO among the attachments is one more entry; nothing is read from it.
  const fs::path staged = s.vault() / "Notes/bookkeeping/household/2026-05/attachments-to-send";
  ASSERT_EQ(::mkfifo((staged / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(list_staged_names(s.vault(), "household", "2026-05").size(), 3u);
  fs::remove(staged / "pipe");
  // A period folder linked out of the vault lists nothing.
  const desktop::testing::TempDir outside;
  fs::create_directories(outside.path() / "2026-06/attachments-to-send");
  std::ofstream(outside.path() / "2026-06/attachments-to-send/elsewhere.pdf") << "%PDF";
  fs::create_symlink(outside.path() / "2026-06", s.vault() / "Notes/bookkeeping/household/2026-06");
  EXPECT_TRUE(list_staged_names(s.vault(), "household", "2026-06").empty());
  EXPECT_EQ(load_period_view(s.vault().string(), "household", "2026-06").staged_count, 0u);

  s.make_index();
  auto rowless = load_period_view(s.vault().string(), "household", "2026-05");
  EXPECT_EQ(rowless.error, std::nullopt);
  EXPECT_EQ(rowless.status + rowless.phase + rowless.activity + rowless.recipient + rowless.updated_at, "");
  EXPECT_TRUE(rowless.rows.empty());
  EXPECT_EQ(rowless.attachments.size(), 2u);

  desktop::testing::ScopedEnv no_home("HOME", std::nullopt);
  desktop::testing::ScopedEnv no_data("XDG_DATA_HOME", std::nullopt);
  auto nowhere = load_period_view(s.vault().string(), "household", "2026-05");
  EXPECT_EQ(nowhere.error, "no local data folder");
  EXPECT_EQ(nowhere.index_path, "");
}

desktop::testing::Answer call_letter(const std::string& payload) {
  desktop::testing::RecordingShell shell;
  std::promise<desktop::testing::Answer> answer;
  auto got = answer.get_future();
  Invocation inv{"letter", payload, false, Reply([&answer](bool ok, std::string text) {
                   answer.set_value({ok, std::move(text)});
                 })};
  EXPECT_TRUE(dispatch_command(app_command_table(), shell, std::move(inv)));
  return got.get();
}

TEST(VaultPeriodView, LetterCommandAnswersTheCurrentVaultsView) {
  ScratchVault s;
  write_household(s);
  set_startup_vault(s.vault().string());
  auto view = call_letter(R"({"books":"household","period":"2026-05"})");
  ASSERT_TRUE(view.ok) << view.text;
  auto j = nlohmann::json::parse(view.text);
  EXPECT_EQ(j["books_name"], "The Household");
  EXPECT_EQ(j["rows"].size(), 7u);
  EXPECT_EQ(call_letter(R"({"books":"../x","period":"2026-05"})"),
            (desktop::testing::Answer{false, "books \"../x\" is not the name of a set of books"}));
  EXPECT_EQ(
      call_letter(R"({"books":"household"})"),
      (desktop::testing::Answer{
          false, "invalid args `period` for command `letter`: command letter missing required key period"}));
  set_startup_vault(std::nullopt);
}

}  // namespace
}  // namespace tavrin::desktop::vault
