/*
 * Checks the money home by writing small Markdown books into a scratch vault and comparing what
 * comes out with figures worked out by hand. Books has to exist before anything is asked, because
 * it points the environment at the scratch vault that the command then reads. Most checks go
 * through home, which runs the whole money_home command and parses its JSON reply. Checks of what
 * is read from the files call gather_home_inputs or setup_business_answer with the vault as an
 * argument. The files are read again on each call, so a test can rewrite one and ask again.
 */
#include "money/money_home.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client/person_answers.h"
#include "desktop/app_paths.h"
#include "desktop/command_test_support.h"
#include "desktop/first_run_files.h"
#include "desktop/inbox/inbox_cards.h"
#include "desktop/test_support.h"

namespace tavrin::desktop::money {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::ScopedEnv;
using testing::TempDir;

// Members are initialised in the order they are declared, and the order matters: scratch must
// exist before the paths built from it, and the three variables are set before the constructor
// body clears the chosen set.
struct Books {
  TempDir scratch;
  fs::path vault = scratch.path() / "vault";
  fs::path base = vault / "Notes" / "money";
  ScopedEnv vault_env{"QUOBEL_VAULT", vault.string()};
  ScopedEnv data_env{"XDG_DATA_HOME", (scratch.path() / "data").string()};
  ScopedEnv home_env{"HOME", (scratch.path() / "home").string()};
  // No service answers: the port file is missing.
  Books() { pick_money_set("", {}); }
  // Missing folders are made on the way and an existing file is replaced whole, so writing the
  // same path twice leaves the second text alone.
  void write(const fs::path& relative, std::string_view text) const {
    const fs::path path = base / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  }
  // The period becomes the file's stem, and that stem is what the gatherer offers; a stem that
  // begins with joint- ends up among the joint reports instead.
  void report(std::string_view period, std::string_view body) const {
    write(fs::path("reports") / (std::string(period) + ".md"), body);
  }
};

// Ten columns, so each row below needs ten cells, with the blank ones kept; a cell left out would
// move the later values under the wrong heading.
constexpr std::string_view kRowsHeader =
    "| id | date | account | bank text | amount | name | certainty | category | verbs | evidence |\n"
    "|---|---|---|---|---|---|---|---|---|---|\n";

// Goes through the command by name, so argument parsing and the process's own vault are exercised
// too. An error answer is reported with its text and gives a null value, since that text need not
// be JSON.
json home(const json& args) {
  const testing::Answer answer = testing::call_app_command("money_home", args.dump());
  EXPECT_TRUE(answer.ok) << answer.text;
  return answer.ok ? json::parse(answer.text) : json();
}

// Keeps the order of the entries, so the comparisons made with it check sorting as well as
// membership.
std::vector<std::string> ids_of(const json& entries) {
  std::vector<std::string> out;
  for (const json& e : entries) out.push_back(e["id"]);
  return out;
}

// A report is offered when a figure stands under one of its headings. Without a usable choice the
// newest single month is shown, here 2025-03, although 12m-2025-03 comes before it on the shelf.
TEST(MoneyHome, OffersReportsWithAFigureAndChoosesTheNewestMonth) {
  Books b;
  const std::string with_figure = "# R\n\n## Spent\n\nWe spent 1 200 this time.\n";
  for (const char* p : {"12m-2025-03", "2025-03", "2025-02", "2025"}) b.report(p, with_figure);
  b.report("2025-04", "# R\n\n## Spent\n\nNothing counted yet.\n\nSome prose.\n");  // no figure: not offered
  b.report("2024-12", "Intro 1 200\n\n## Spent\n\nsoon\n");  // a figure only before any heading
  b.report("joint-2025", "## Together\n\n| group | figure |\n|---|---|\n| Food | 300 |\n");
  // The indented line names 2025-03 a second time, yet the ids read back hold it once, in file
  // order.
  b.write("accepted.md", "- 2025-03 accepted by the person\n  - 2025-03 again\n- 2025 too\n");

  const HomeInputs in = gather_home_inputs({b.vault, std::nullopt, {"en", std::nullopt}}, {});
  EXPECT_EQ(in.reports, (std::vector<std::string>{"12m-2025-03", "2025-03", "2025-02", "2025"}));
  EXPECT_EQ(in.joints, std::vector<std::string>{"2025"});
  EXPECT_EQ(in.accepted_ids, (std::vector<std::string>{"2025-03", "2025"}));

  struct Case {
    json period;
    json show;
    bool joint;
    bool accepted;
  };
  // The fallback is the same for no period, for a report without a figure and for a joint report
  // that does not exist: 2025-03. For joint-2025 the prefix is dropped from what is shown, and
  // accepted stays false even though accepted.md lists 2025.
  const Case cases[] = {
      {nullptr, "2025-03", false, true},
      {"2025-04", "2025-03", false, true},  // named, yet without a figure
      {"2025-02", "2025-02", false, false},
      {"joint-2025", "2025", true, false},  // a joint report is never accounted for
      {"joint-2024", "2025-03", false, true},
  };
  for (const Case& c : cases) {
    const json view = home({{"period", c.period}});
    EXPECT_EQ(view["show"], c.show) << c.period;
    EXPECT_EQ(view["is_joint"], c.joint) << c.period;
    EXPECT_EQ(view["accepted"], c.accepted) << c.period;
  }
  const json view = home({{"period", "2025-03"}});
  EXPECT_EQ(view["shown_words"], "March 2025");
  EXPECT_EQ(view["holdings"], nullptr);
  EXPECT_EQ(view["demo"], nullptr);
  // The templates leave with {period} still in them, unlike shown_words, which is already filled
  // in.
  EXPECT_EQ(view["details_title_tpl"], "Every line — {period}");
  EXPECT_EQ(view["together_tpl"], "Together, {period}");
}

TEST(MoneyHome, RowsByAxisWithLiveAndSettlingRowsAndNeighbours) {
  Books b;
  // The word in brackets is the key a request's axis is matched against, as payer is below. The
  // list under a heading gives its groups, parted by a middle dot.
  b.write("axes.md", "## Spending (kind)\n\n- Food · Rent · Fun\n\n## Who pays (payer)\n\n- me\n");
  // The front matter says which row the round is looking at and where it belongs; the section
  // below it supplies named_line.
  b.write("round.md",
          "---\nstatus: running\nlive_row: r-food\nlive_group: Food\n---\n\n## Named this round\n\nThe "
          "bakery was the corner shop.\n");
  b.write("rows/2025-03.md",
          std::string(kRowsHeader) +
              "| r-food | 2025-03-02 | card | ICA | -50.00 | ICA | named | Food | | bank text |\n"
              "| r-rent | 2025-03-01 | bank | RENT | -900.00 | Rent | guess | Rent | | |\n"
              "| u10 | 2025-03-10 | card | XYZ*1 | -12.00 | | unnamed | | | |\n"
              "| n06 | 2025-03-06 | card | A | -1.00 | A | named | Food | | |\n"
              "| n08 | 2025-03-08 | card | B | -1.00 | B | named | Food | | |\n"
              "| n09 | 2025-03-09 | card | C | -1.00 | C | named | Food | | |\n"
              "| n12 | 2025-03-12 | card | D | -1.00 | D | named | Food | | |\n"
              "| n13 | 2025-03-13 | card | E | -1.00 | E | named | Food | | |\n"
              "| n14 | 2025-03-14 | card | F | -1.00 | F | named | Food | | |\n"
              "| o11 | 2025-03-11 | bank | G | -1.00 | G | named | Food | | |\n");
  // A period counts once its report is written.
  b.report("2025-03", "## Spent\n\n1 200\n");
  b.report("2025-02", "## Spent\n\n300\n");
  b.write("rows/2025-02.md",
          std::string(kRowsHeader) + "| u-feb | 2025-02-20 | card | Q | -3.00 | | unnamed | | | |\n");

  // r-food is both live and settling: looking now wins. Fun gets an empty group only because a
  // settling row carries it.
  const json view = home({{"period", "2025-03"}, {"settling", {"r-food", "n06"}}, {"locale", "en"}});
  EXPECT_EQ(view["rows_period"], "2025-03");
  EXPECT_EQ(view["axis"], "category");
  EXPECT_EQ(view["live_group"], "Food");
  EXPECT_EQ(view["named_line"], "The bakery was the corner shop.");
  // Not yet named comes first, then Food and Rent in the order of axes.md. Fun is listed there too
  // but has no row in this month, so it gets no group.
  ASSERT_EQ(view["groups"].size(), 3u);
  const json& unnamed = view["groups"][0];
  EXPECT_EQ(unnamed["label"], "Not yet named");
  EXPECT_EQ(unnamed["unnamed"], true);
  EXPECT_EQ(unnamed["plus"], json::array({"Find out what these were"}));
  // A live or settling row is shown here and not in its own group, even when the books already
  // name it.
  EXPECT_EQ(ids_of(unnamed["rows"]), (std::vector<std::string>{"r-food", "u10", "n06"}));
  EXPECT_EQ(unnamed["rows"][0]["status"], "looking now");
  EXPECT_EQ(unnamed["rows"][1]["status"], "not yet named");
  EXPECT_EQ(unnamed["rows"][2]["status"], "named · moving to Food");
  EXPECT_EQ(view["groups"][1]["label"], "Food");
  // Eight rows carry Food, but r-food is live and n06 is settling, which leaves six of −1.00 each.
  // The sign is the typographic minus, not a hyphen.
  EXPECT_EQ(view["groups"][1]["total"], "−6");
  EXPECT_EQ(view["groups"][1]["rows_word"], "6 rows");
  EXPECT_EQ(view["groups"][2]["label"], "Rent");
  EXPECT_EQ(view["groups"][2]["rows"][0]["status"], "a guess");

  // The ids of the period; the unnamed payments of every month, oldest first.
  EXPECT_EQ(view["ids"].size(), 10u);
  // Counts what the books leave unnamed, so r-food and n06 stay out: u10 at 12 and u-feb at 3 make
  // €15 over both months.
  EXPECT_EQ(view["unnamed_card"], "Not yet named: 2 payments, €15");
  ASSERT_EQ(view["unnamed"].size(), 2u);
  EXPECT_EQ(view["unnamed"][0]["row"]["id"], "u-feb");
  const json& u10 = view["unnamed"][1];
  EXPECT_EQ(u10["month"], "2025-03");
  EXPECT_EQ(u10["month_words"], "March 2025");
  // Neighbours are the nearest two on each side by date within the same account. On the card, n06
  // and n14 are too far off, and o11, one day after u10, is left out because it is a bank row.
  EXPECT_EQ(ids_of(u10["before"]), (std::vector<std::string>{"n08", "n09"}));
  EXPECT_EQ(ids_of(u10["after"]), (std::vector<std::string>{"n12", "n13"}));

  // A further axis: rows without a value on it are not yet named; a group without rows shows "—".
  const json by_payer = home({{"period", "2025-03"}, {"axis", "payer"}});
  EXPECT_EQ(by_payer["axis"], "payer");
  // No row has a value for payer, so all of them fall into the one group of rows not yet named.
  EXPECT_EQ(by_payer["groups"].size(), 1u);
  EXPECT_EQ(home({{"axis", "nobody"}})["axis"], "category");
  const json empty_group = home({{"period", "2025-02"}, {"settling", {"u-feb"}}});
  // u-feb is settling but has no category yet, so there is no destination group to add.
  EXPECT_EQ(empty_group["groups"].size(), 1u);
  // Replaces the month with a row that does have a category. Being settling, s1 is listed as not
  // yet named while its destination Fun appears empty, with a dash for the total instead of a
  // zero.
  b.write("rows/2025-02.md",
          std::string(kRowsHeader) + "| s1 | 2025-02-20 | card | Q | -3.00 | Q | named | Fun | | |\n");
  const json fun = home({{"period", "2025-02"}, {"settling", {"s1"}}});
  ASSERT_EQ(fun["groups"].size(), 2u);
  EXPECT_EQ(fun["groups"][1]["label"], "Fun");
  EXPECT_EQ(fun["groups"][1]["total"], "—");
  EXPECT_EQ(fun["groups"][1]["rows_word"], "0 rows");
}

TEST(MoneyHome, BillsDueSoonAndBySection) {
  Books b;
  b.write("bills.md",
          "| bill | status | amount | due | from | row |\n|---|---|---|---|---|---|\n"
          "| Power | paid | 80.00 | 2025-03-11 | Vattenfall | 2025-03-09-power-1 |\n"
          "| Water | later | 12.50 EUR | 2025-01-30 | City | |\n"
          "| Phone | scheduled | 1 200.00 EUR | 2025-03-12 | Tele | |\n"
          "| Gym | automatic | 300 SEK | 2025-06-01 | Gym | |\n"
          "| Odd | whatever | x | soon | | |\n");
  // Fixes today so the due dates can be worked out: Water is 39 days late, Phone is due in two
  // days, Gym is months away and Odd has no readable date.
  const json view = home({{"today", "2025-03-10"}});
  std::vector<std::string> soon;
  for (const json& l : view["due_soon"]) soon.push_back(l["name"]);
  EXPECT_EQ(soon, (std::vector<std::string>{"Water", "Phone"}));  // paid tomorrow is not due
  EXPECT_EQ(view["due_soon"][0]["due"], "overdue since 30 Jan");
  EXPECT_EQ(view["due_soon"][0]["amount"], "€12.50");
  EXPECT_EQ(view["due_soon"][1]["amount"], "€1,200");  // one style for the euro
  std::vector<std::string> slugs;
  for (const json& s : view["bill_sections"]) slugs.push_back(s["slug"]);
  // Sections have their own fixed order, not that of the file: Power is the first bill written and
  // lands in the last section.
  EXPECT_EQ(slugs, (std::vector<std::string>{"needs_you", "pays_itself", "on_its_way", "paid"}));
  EXPECT_EQ(view["bill_sections"][0]["bills"][0]["name"], "Water");
  // A status that is not recognised puts the bill among those that need the person, so it stays in
  // view.
  EXPECT_EQ(view["bill_sections"][0]["bills"][1]["name"], "Odd");
  // The day comes from the row the bill points to, 2025-03-09-power-1, and not from its due date
  // of 11 March.
  EXPECT_EQ(view["bill_sections"][3]["bills"][0]["due"], "paid 9 Mar");
  // An amount in another currency keeps its code after the number, joined by a no-break space.
  EXPECT_EQ(view["bill_sections"][1]["bills"][0]["amount"], "300\u00A0SEK");
  EXPECT_EQ(view["bills_folder"]["bills"].get<std::string>().substr(0, 6), "| bill");
}

// An answer counts when the card gives one and the app's own record agrees with its words; a card
// that fails either test is passed over and the next folder is tried.
TEST(MoneyHome, SetUpAnswerFromTheFirstRegistryFolderThatGivesOne) {
  Books b;
  const auto card = [&](std::string_view folder, std::string_view text) {
    const fs::path path = b.vault / "Registry" / folder / "questions" / "setup-business.md";
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  };
  // A vault without a Registry folder gives none, not an error.
  EXPECT_EQ(setup_business_answer(b.vault), std::nullopt);
  card("a", "---\nstatus: open\n---\n\n## Answer\n\nnot yet\n");
  card("b", "---\nstatus: answered\nanswered_by: user\n---\n\nQ\n\n## Answer\n\nA bakery.\n");
  // Without the app's record of the person's answer the card is a round's word, planted or rewritten.
  const fs::path answered = b.vault / "Registry" / "b" / "questions" / "setup-business.md";
  EXPECT_EQ(setup_business_answer(b.vault), std::nullopt);
  // A record exists now, but for other words than the card holds, so the card still gives no
  // answer. Recording the card's own words further down is what makes it count.
  ASSERT_TRUE(client::record_person_answer(answered, client::PersonAct::answered, "A cafe.",
                                           answered_card_of(testing::read_all(answered))));
  EXPECT_EQ(setup_business_answer(b.vault), std::nullopt);
  EXPECT_TRUE(home({})["said"].is_null());
  ASSERT_TRUE(client::record_person_answer(answered, client::PersonAct::answered, "A bakery.",
                                           answered_card_of(testing::read_all(answered))));
  EXPECT_EQ(setup_business_answer(b.vault), "A bakery.");
  EXPECT_EQ(home({})["said"], "A bakery.");
  // A link out of the vault is not followed.
  const fs::path outside = b.scratch.path() / "outside";
  fs::create_directories(outside);
  std::ofstream(outside / "setup-business.md") << "---\nstatus: answered\n---\n\n## Answer\n\nElsewhere.\n";
  fs::remove_all(b.vault / "Registry" / "b");
  fs::create_directories(b.vault / "Registry" / "c");
  fs::create_directory_symlink(outside, b.vault / "Registry" / "c" / "questions");
  // The card outside gets a record as well, made under its real path, and none still comes back.
  ASSERT_TRUE(
      client::record_person_answer(outside / "setup-business.md", client::PersonAct::answered, "Elsewhere.",
                                   answered_card_of(testing::read_all(outside / "setup-business.md"))));
  EXPECT_EQ(setup_business_answer(b.vault), std::nullopt);
}

// The gatherer reads the vault and set it is given, whatever this process shows, and asks no
// service: the port file below names a listener that would answer.
TEST(MoneyHome, GathersTheGivenVaultAndSetOnly) {
  Books shown;
  TempDir other;
  const fs::path vault = other.path() / "vault";
  const auto write = [&](const fs::path& relative, std::string_view text) {
    fs::create_directories((vault / relative).parent_path());
    std::ofstream(vault / relative) << text;
  };
  write("Notes/money/harbour/reports/2025-03.md", "## Spent\n\n12 boats\n");
  write("Notes/money/harbour/rows/2025-03.md",
        std::string(kRowsHeader) + "| h1 | 2025-03-02 | card | SAIL | -5.00 | | unnamed | | | |\n");
  shown.report("2025-01", "## Spent\n\n1\n");
  // Non-blocking, so that the accept at the end returns at once when nobody has called instead of
  // hanging the test.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  // The address was bound with port 0, which lets the system pick a free port; this reads back
  // which one it chose.
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &size), 0);
  const fs::path cache = *gui_vault_cache_dir(shown.vault);
  fs::create_directories(cache);
  std::ofstream(cache / "daemon.port") << ntohs(addr.sin_port);
  // Makes sure the process really would find the listener for its current vault; otherwise an
  // empty queue at the end would prove nothing.
  ASSERT_EQ(read_vault_daemon_port(current_vault_dir()), ntohs(addr.sin_port));

  const HomeInputs in = gather_home_inputs({vault, "harbour", {"en", std::nullopt}}, {});
  EXPECT_EQ(in.reports, std::vector<std::string>{"2025-03"});
  EXPECT_EQ(in.base, vault / "Notes" / "money" / "harbour");
  ASSERT_EQ(in.all_rows.size(), 1u);
  ASSERT_EQ(in.unnamed.size(), 1u);
  EXPECT_EQ(in.sessions, std::nullopt);
  // The same vault without a set means the household's own books, which are empty here. Neither
  // the harbour report nor 2025-01 of the shown vault may turn up.
  EXPECT_TRUE(gather_home_inputs({vault, std::nullopt, {"en", std::nullopt}}, {}).reports.empty());
  // A connection made during the gathering would be waiting in the listen queue, so a refusal with
  // EAGAIN shows there was none. errno has to be read before another call can change it.
  EXPECT_LT(::accept(listener, nullptr, nullptr), 0);  // nobody connected
  EXPECT_EQ(errno, EAGAIN);
  ::close(listener);
}

TEST(MoneyHome, ItemsViewsAndDoneAsks) {
  Books b;
  b.write("items/bakery.md", "---\nvendor: Corner Bakery\n---\n\nBread.\n");
  // The slug drops the ending twice, giving empty, and an item without a vendor is still listed.
  b.write("items/empty.md.md", "\n");
  b.write("views/b-food.md", "---\nkind: view\n---\n# Food, by shop\n\nText\n");
  // With no heading to take a title from, the slug serves as the title.
  b.write("views/a-plain.md", "No title here.\n");
  b.write("views/b.md", "# B\n");  // by slug "b" comes before "b-food", though "b.md" sorts after "b-food.md"
  b.write("asks/2025-03-01-100000.md", "---\nstatus: done\n---\n");
  b.write("asks/2025-03-02-100000.md", "---\nstatus: open\n---\n");
  const json view = home({});
  EXPECT_EQ(view["items"], json::array({"bakery", "empty"}));
  EXPECT_EQ(
      view["view"],
      json::parse(
          R"([{"slug":"a-plain","title":"a-plain"},{"slug":"b","title":"B"},{"slug":"b-food","title":"Food, by shop"}])"));
  EXPECT_EQ(view["asks_done"], json::array({"2025-03-01-100000"}));
  // No rows were written, so the reply says so in words.
  EXPECT_EQ(view["every_line"], "No lines for this period yet.");
  EXPECT_EQ(view["number_style"],
            json::parse(R"({"decimal":".","group":",","symbolAfter":false,"symbolSpaced":false})"));
}

}  // namespace
}  // namespace tavrin::desktop::money
