/*
 * Checks the review panel from its small parts up to the registered command. The verdict parser,
 * the panel's texts and a line's origin are tables of input and wanted answer.
 * `material_review_json` then runs over a period view built by hand, to pin which lines become
 * tiles and in what order. The last test goes through `call_app_command` with a scratch vault and
 * its index behind it, and covers a refused books name and malformed verdict maps as well.
 */
#include "desktop/material_review.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/command_test_support.h"
#include "desktop/test_support.h"
#include "vault/test_index.h"

namespace tavrin::desktop {
namespace {

using json = nlohmann::json;
using testing::Answer;

TEST(MaterialVerdicts, OnlyTheTwoWordsTrimmedOfUnicodeWhiteSpace) {
  // U+3000 before the word and U+00A0 after it are trimmed like plain blanks. What is left must
  // equal a word exactly, so another case, the prefix "include" or both words together give none.
  const std::pair<std::string, std::optional<MaterialVerdict>> cases[] = {
      {"included", MaterialVerdict::included},
      {" excluded\t\n", MaterialVerdict::excluded},
      {"\u3000included\u00a0", MaterialVerdict::included},
      {"Included", std::nullopt},
      {"EXCLUDED", std::nullopt},
      {"include", std::nullopt},
      {"included excluded", std::nullopt},
      {"", std::nullopt},
      {" \n", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_material_verdict(text), want) << text;
}

TEST(MaterialReview, PanelTexts) {
  // Each row holds the tile count, the excluded count and the wanted headline. The excluded count
  // matters only without tiles: {1, 4} reads the same as {1, 0}, while {0, 1} and {0, 2} switch
  // between "was" and "were".
  const std::tuple<std::size_t, std::size_t, std::string> headlines[] = {
      {1, 0, "1 photo looks like a receipt \u2014 is it business?"},
      {1, 4, "1 photo looks like a receipt \u2014 is it business?"},
      {3, 0, "3 photos look like receipts \u2014 which of them are business?"},
      {0, 1, "Nothing needs deciding \u2014 1 was left out of the books."},
      {0, 2, "Nothing needs deciding \u2014 2 were left out of the books."},
      {0, 0, "Nothing here needs deciding."},
  };
  for (const auto& [tiles, excluded, want] : headlines)
    EXPECT_EQ(material_headline(tiles, excluded), want) << tiles;
  // The decided count comes first, then the waiting one. A decided count of zero is left out, but
  // a waiting count of zero is still written.
  EXPECT_EQ(material_progress_line(0, 1), "1 to go");
  EXPECT_EQ(material_progress_line(0, 0), "0 to go");
  EXPECT_EQ(material_progress_line(3, 0), "3 decided \u00b7 0 to go");
  EXPECT_EQ(material_progress_line(12, 1000), "12 decided \u00b7 1000 to go");
}

TEST(MaterialReview, OriginOfALine) {
  const auto tile = [](std::optional<std::string> source, std::optional<std::string> photo,
                       std::optional<std::string> receipt) {
    // The lambda takes the photo before the receipt, the order in which the origin is chosen; the
    // braces want the receipt first, so the two change places here.
    return ReviewTile{"k", std::nullopt, std::move(source), std::move(receipt), std::move(photo)};
  };
  // The first field that is not blank wins: source, then photo, then receipt. A photo answers with
  // fixed words, not with its id. A receipt path is cut after its last separator of either kind,
  // so inbox\mixed/last.jpg gives last.jpg.
  const std::pair<ReviewTile, MaterialOrigin> cases[] = {
      {tile(" I found it in the May statement \n", "uuid", "a.pdf"),
       {"I found it in the May statement", true}},
      {tile("  ", " uuid-1 ", "a.pdf"), {"your photos", false}},
      {tile(std::nullopt, "\t", "C:\\Receipts\\2026\\bill.pdf"), {"bill.pdf", false}},
      {tile(std::nullopt, std::nullopt, " scans/may/rent.pdf "), {"rent.pdf", false}},
      {tile(std::nullopt, std::nullopt, "inbox\\mixed/last.jpg"), {"last.jpg", false}},
      {tile(std::nullopt, std::nullopt, "bill.pdf"), {"bill.pdf", false}},
      {tile(std::nullopt, std::nullopt, " "), {"not recorded", false}},
      {tile(std::nullopt, std::nullopt, std::nullopt), {"not recorded", false}},
  };
  for (const auto& [t, want] : cases) EXPECT_EQ(material_origin(t), want) << t.receipt_path.value_or("-");
}

vault::PeriodLine line(std::string key, std::optional<std::string> date, std::optional<std::string> status) {
  vault::PeriodLine l;
  l.line_key = std::move(key);
  l.date = std::move(date);
  l.status = std::move(status);
  return l;
}

TEST(MaterialReview, TilesAreCandidatesAndDecidedLinesByDateThenKey) {
  vault::PeriodView view;
  // zed, alpha and undated are candidates; Capital is not, because the status is compared with its
  // case. The verdicts below add kept and gone, which makes five tiles, and nosuch matches no row.
  // left is excluded without a verdict from the page, so it shows only in the excluded list, and
  // other shows nowhere.
  view.rows = {line("zed", "2026-05-03", "candidate"),   line("kept", "2026-05-02", "included"),
               line("alpha", "2026-05-03", "candidate"), line("undated", std::nullopt, "candidate"),
               line("gone", "2026-05-01", "excluded"),   line("left", "2026-04-30", "excluded"),
               line("other", "2026-05-01", "included"),  line("Capital", "2026-05-09", "Candidate")};
  // JSON has no number for infinity or NaN, so rows 0 and 2 check that such amounts become null.
  view.rows[0].amount = std::numeric_limits<double>::infinity();
  view.rows[1].amount = -45.5;
  view.rows[1].vendor = "ACME";
  view.rows[1].source = "the agent's sentence";
  view.rows[2].amount = std::nan("");
  view.rows[4].why = "a private purchase";
  const VerdictMap verdicts = {{"kept", MaterialVerdict::included},
                               {"gone", MaterialVerdict::excluded},
                               {"nosuch", MaterialVerdict::included}};

  const json reply = json::parse(material_review_json(view, verdicts));
  // Pairs of key and verdict let one comparison cover which tiles there are, their order and their
  // verdicts. undated leads because its missing date sorts as an empty text; alpha and zed share a
  // date, so the key decides.
  std::vector<std::pair<std::string, json>> tiles;
  for (const json& t : reply["tiles"]) tiles.emplace_back(t["line_key"], t["verdict"]);
  // A decided line stays a tile after its status moved on; one that is excluded is in both lists.
  EXPECT_EQ(tiles, (std::vector<std::pair<std::string, json>>{{"undated", nullptr},
                                                              {"gone", "excluded"},
                                                              {"kept", "included"},
                                                              {"alpha", nullptr},
                                                              {"zed", nullptr}}));
  EXPECT_EQ(reply["tiles"][2], json({{"line_key", "kept"},
                                     {"date", "2026-05-02"},
                                     {"vendor", "ACME"},
                                     {"label", nullptr},
                                     {"amount", -45.5},
                                     {"currency", nullptr},
                                     {"origin", "the agent's sentence"},
                                     {"agents_own_words", true},
                                     {"verdict", "included"}}));
  EXPECT_EQ(reply["tiles"][0]["date"], nullptr);
  EXPECT_EQ(reply["tiles"][3]["amount"], nullptr);  // not a number
  EXPECT_EQ(reply["tiles"][4]["amount"], nullptr);  // infinite
  EXPECT_EQ(reply["excluded"], json::parse(R"([
    {"line_key":"gone","date":"2026-05-01","vendor":null,"label":null,"why":"a private purchase"},
    {"line_key":"left","date":"2026-04-30","vendor":null,"label":null,"why":null}])"));
  // Five tiles, two of them with a verdict, leave three to go; the verdict for nosuch is not
  // counted.
  EXPECT_EQ(reply["headline"], "5 photos look like receipts \u2014 which of them are business?");
  EXPECT_EQ(reply["progress_line"], "2 decided \u00b7 3 to go");
  EXPECT_EQ(reply["summary_line"], nullptr);
  EXPECT_EQ(reply["shows_explainer"], true);
  EXPECT_EQ(reply["dropped_open"], false);
  EXPECT_EQ(reply["error"], nullptr);
}

TEST(MaterialReview, SummaryOnceEveryTileIsDecided) {
  const std::vector<ReviewTile> tiles = {{"a", {}, {}, {}, {}}, {"b", {}, {}, {}, {}}, {"c", {}, {}, {}, {}}};
  VerdictMap verdicts = {{"a", MaterialVerdict::included}, {"b", MaterialVerdict::excluded}};
  EXPECT_EQ(material_summary_line(tiles, verdicts), std::nullopt);
  // c was the last tile waiting. Now a and c are included and b is dropped, hence 2 and 1 of 3.
  verdicts.emplace("c", MaterialVerdict::included);
  EXPECT_EQ(material_summary_line(tiles, verdicts), "All 3 decided. 2 included, 1 dropped.");
  EXPECT_EQ(material_summary_line({}, verdicts), std::nullopt);
}

// The command reads the page's verdicts before anything else, and every value must be a text.
TEST(MaterialReview, CommandOverAnIndexAndItsArgumentErrors) {
  vault::testing::ScratchVault s;
  testing::ScopedEnv vault_env("QUOBEL_VAULT", s.vault().string());
  s.make_index(
      "INSERT INTO period_close_materials (books, period, line_key, kind, sort_order, date, vendor, status, "
      "photo_uuid)"
      " VALUES ('household', '2026-05', 'gift', 'transaction', 1, '2026-05-10', 'Kiosk', 'candidate', "
      "'uuid-1'),"
      " ('household', '2026-05', 'rent', 'transaction', 2, '2026-05-01', 'Landlord', 'included', NULL),"
      " ('household', '2026-05', 'bakery', 'transaction', 3, '2026-05-04', 'Bakery', 'excluded', NULL)");
  const auto review = [](std::string_view books, std::string_view decided) {
    return testing::call_app_command(
        "material_review",
        fmt::format(R"({{"books":"{}","period":"2026-05","decided":{}}})", books, decided));
  };
  // " included " counts once trimmed. "Excluded" is a text but no verdict, so it is passed over
  // without an error and bakery does not become a tile. That leaves rent, through its verdict, and
  // gift, still a candidate, with rent first by date.
  const Answer one = review("household", R"({"rent":" included ","bakery":"Excluded","nosuch":"excluded"})");
  ASSERT_TRUE(one.ok) << one.text;
  const json reply = json::parse(one.text);
  EXPECT_EQ(reply["headline"], "2 photos look like receipts \u2014 which of them are business?");
  EXPECT_EQ(reply["progress_line"], "1 decided \u00b7 1 to go");
  EXPECT_EQ(reply["tiles"][0]["line_key"], "rent");
  EXPECT_EQ(reply["tiles"][1]["origin"], "your photos");
  EXPECT_EQ(reply["excluded"].size(), 1u);

  // A refused books name is not a command error: the answer is ok and holds an empty panel, with
  // the reason in `error`.
  const Answer refused = review("../x", "{}");
  ASSERT_TRUE(refused.ok);
  EXPECT_EQ(json::parse(refused.text),
            json::parse(
                R"({"headline":"Nothing here needs deciding.","progress_line":"0 to go","summary_line":null,)"
                R"("shows_explainer":false,"dropped_open":false,"tiles":[],"excluded":[],)"
                R"("error":"books \"../x\" is not the name of a set of books"})"));

  // One value that is not a text refuses the whole map, even beside a good entry as in the second
  // row.
  const std::pair<std::string, std::string> errors[] = {
      {R"({"rent":1})", "invalid type: integer `1`, expected a string"},
      {R"({"rent":"included","fuel":null})", "invalid type: null, expected a string"},
      {R"(["included"])", "invalid type: sequence, expected a map"},
      {R"("included")", "invalid type: string \"included\", expected a map"},
  };
  for (const auto& [decided, detail] : errors)
    EXPECT_EQ(review("household", decided),
              (Answer{false, "invalid args `decided` for command `material_review`: " + detail}))
        << decided;
  EXPECT_EQ(testing::call_app_command("material_review", R"({"books":"household","period":"2026-05"})"),
            (Answer{false,
                    "invalid args `decided` for command `material_review`: command material_review missing "
                    "required key decided"}));
}

}  // namespace
}  // namespace tavrin::desktop
