/*
 * Checks the embedded country table as data and the table builder as code. The data tests compare
 * the full list of codes, the shape of each document and a few documents whole. The builder tests
 * feed small documents of their own to show replacement and the stop on broken JSON. The thread
 * test checks that racing callers get the same table.
 */
#include "decisions/markets/market_table.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <thread>
#include <vector>

namespace tavrin::decisions {
namespace {

using json = nlohmann::json;

// The map iterates in key order, so the codes come out sorted however the documents were passed
// in.
std::vector<std::string> codes_of(const MarketTable& table) {
  std::vector<std::string> codes;
  for (const auto& [code, document] : table) codes.push_back(code);
  return codes;
}

TEST(MarketTableTest, CarriesTheNinetyEightCountries) {
  // The pieces are joined by the compiler into one text, so each needs its final space; without it
  // "GE" and "GR" would be read as one code.
  std::istringstream listed(
      "AE AF AL AM AR AT AU AZ BA BD BE BG BR BY CA CD CH CI CL CN CO CR CZ DE DK EE EG ES ET FI FO FR GB GE "
      "GR HK HR "
      "HT HU ID IE IL IN IR IS IT JO JP KE KH KR KW KZ LA LK LT LU LV MA MG MK MM MN MT MX MY NG NL NO NP NZ "
      "PE PH PK "
      "PL PT RO RS RU SA SE SG SI SK SN SO TH TJ TR TW TZ UA US UY UZ VN ZA ZW");
  std::vector<std::string> expected;
  for (std::string code; listed >> code;) expected.push_back(code);
  // Guards the list above, so that a code dropped from it by mistake is told apart from a change
  // in the table.
  ASSERT_EQ(expected.size(), 98u);
  EXPECT_EQ(codes_of(market_table()), expected);

  // Each document reads (the build's tests catch a broken one before the program would stop on
  // it), names its own country, is unreviewed and names three payment services; only Finland and
  // Sweden say more.
  std::vector<std::string_view> embedded;
  for (const MarketDocument& document : embedded_market_documents()) {
    embedded.push_back(document.code);
    EXPECT_TRUE(read_market_document(document.text).has_value()) << document.code;
  }
  // Checked on the embedded span because the table sorts its keys and would hide a wrong order.
  EXPECT_TRUE(std::is_sorted(embedded.begin(), embedded.end()));
  for (const auto& [code, document] : market_table()) {
    // An assertion, since the member lookups below throw on a value that is not an object.
    ASSERT_TRUE(document.is_object()) << code;
    // A document without "country" yields the empty default here, which fails the comparison and
    // does not throw.
    EXPECT_EQ(document.value("country", ""), code);
    EXPECT_EQ(document.at("reviewed"), false) << code;
    const json& rails = document.at("railNames");
    ASSERT_TRUE(rails.is_array()) << code;
    EXPECT_EQ(rails.size(), 3u) << code;
    for (const json& rail : rails) EXPECT_TRUE(rail.is_string() && !rail.get<std::string>().empty()) << code;
    // The three members are those checked above, so an extra member in any other country fails
    // here.
    if (code != "FI" && code != "SE") {
      EXPECT_EQ(document.size(), 3u) << code;
    }
  }
}

TEST(MarketTableTest, TellingRows) {
  const MarketTable& table = market_table();
  const std::pair<const char*, std::vector<std::string>> rails[] = {
      {"GB", {"PayPal", "Klarna", "Clearpay"}},     {"US", {"PayPal", "Venmo", "Afterpay"}},
      {"IN", {"UPI", "Paytm", "PhonePe"}},          {"BR", {"Pix", "Mercado Pago", "PicPay"}},
      {"KE", {"M-Pesa", "Airtel Money", "PayPal"}},
  };
  // Whole documents are compared, so an added or missing member fails as well as a changed name.
  for (const auto& [code, names] : rails)
    EXPECT_EQ(table.at(code), (json{{"country", code}, {"reviewed", false}, {"railNames", names}})) << code;

  // Both sides are parsed values: the order of members does not matter, the order inside the
  // arrays does. The film's amounts fit together, 250 - 96 = 154, and so do those in the next
  // document.
  EXPECT_EQ(table.at("FI"), json::parse(R"({
    "country": "FI", "reviewed": false, "railNames": ["Klarna", "Paytrail", "Trustly"],
    "statementLabels": ["PAYTRAIL OYJ", "KLARNA", "ADYEN", "TRUSTLY"],
    "statementNoise": ["Korttiosto", "Suoraveloitus", "Tilisiirto"],
    "groceryChain": "K-Citymarket", "contractSwitch": "sähkösopimus", "bankExamples": ["Nordea", "Revolut"],
    "currency": "EUR",
    "film": {"mysteryPayment": {"bankLabel": "PAYTRAIL OYJ ADYEN", "payee": "Tallink", "category": "Matkat",
                                "gross": 250, "discount": 96, "charged": 154, "evidence": "screenshot"}}})"));
  EXPECT_EQ(table.at("SE"), json::parse(R"({
    "country": "SE", "reviewed": false, "railNames": ["Klarna", "Swish", "Trustly"],
    "statementLabels": ["KLARNA", "TRUSTLY", "SWISH", "ADYEN"],
    "statementNoise": ["Kortköp", "Autogiro", "Överföring"],
    "groceryChain": "ICA", "contractSwitch": "elavtal", "currency": "SEK",
    "film": {"mysteryPayment": {"bankLabel": "KLARNA", "payee": "SJ", "category": "Resor",
                                "gross": 250, "discount": 96, "charged": 154, "evidence": "receipt"}}})"));
}

TEST(MarketTableTest, ALaterDocumentOfTheSameCodeReplacesTheEarlier) {
  const MarketDocument documents[] = {{"FI", R"({"country": "FI", "v": 1})"},
                                      {"AX", R"({"country": "AX"})"},
                                      {"FI", R"({"country": "FI", "v": 2})"}};
  // The earlier "FI" must give way: keeping the first entry would leave v at 1. "AX" stands
  // between the two to show that they need not be neighbours.
  const MarketTable table = build_market_table(documents);
  EXPECT_EQ(codes_of(table), (std::vector<std::string>{"AX", "FI"}));
  EXPECT_EQ(table.at("FI").at("v"), 2);
}

TEST(MarketTableTest, ThreadsRacingTheFirstLookupShareOneTable) {
  // Sized before the threads start, so the slots never move, and each thread writes only its own,
  // which needs no lock.
  std::vector<const MarketTable*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &market_table(); });
  // Joining comes before the reading below: it makes each thread's write visible here and ends the
  // use of the captured vector.
  for (auto& thread : threads) thread.join();
  // Compares addresses, not contents, since two equal tables would still mean that it was built
  // twice.
  for (const MarketTable* table : seen) EXPECT_EQ(table, seen.front());
}

TEST(MarketTableDeathTest, DocumentThatIsNotJsonStopsTheProcess) {
  // This style runs the test binary anew for the child process and does not go on from a bare
  // fork, which suits a program that also starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first document is sound, so the message has to name the second one's code. The pattern
  // ends before the parser's own words, which are left open.
  const MarketDocument truncated[] = {{"AT", R"({"country": "AT"})"}, {"SE", R"({"country": "SE", "rail)"}};
  EXPECT_DEATH(build_market_table(truncated), "data/markets/SE\\.json is not valid JSON: ");
}

}  // namespace
}  // namespace tavrin::decisions
