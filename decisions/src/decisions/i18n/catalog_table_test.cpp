/*
 * Tests the catalog lookup on two kinds of table: small ones built from documents written here,
 * which pin down replacement and fallback, and the embedded one, which pins down the shipped tags,
 * the document order and the single shared build. The death tests at the end feed in documents of
 * the wrong shape and match the message the process stops with.
 */
#include "decisions/i18n/catalog_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "decisions/i18n/catalog_document.h"

namespace tavrin::decisions {
namespace {

TEST(CatalogTableTest, LookupWalksRegionLanguageThenEnglish) {
  const CatalogDocument documents[] = {
      {"en", "app", R"({"greeting": "Hello", "only_en": "English only", "setup_banks_neutral": "Banks"})"},
      {"sv", "app", R"({"greeting": "Hej", "setup_banks_neutral": "Banker"})"},
      {"sv-FI", "app", R"({"setup_banks_neutral": "Banker i Finland"})"},
      {"sv", "app", R"({"greeting": "Hej igen"})"},  // a later row replaces the pair
  };
  const TranslationTable table = build_translation_table(documents);
  // Four documents make three pairs, since "sv"/"app" occurs twice.
  EXPECT_EQ(table.size(), 3u);
  EXPECT_EQ(table.at({"sv", "app"}).at("greeting"), "Hej igen");
  // The later document had no such key, and replacing drops the earlier one's keys.
  EXPECT_FALSE(table.at({"sv", "app"}).contains("setup_banks_neutral"));

  const UiLocale sv_fi = parse_locale("sv_FI");
  // The next three lookups stop one step later each time: at sv-FI, at sv, then at en.
  EXPECT_EQ(find_text(table, "app", "setup_banks_neutral", sv_fi), "Banker i Finland");
  EXPECT_EQ(find_text(table, "app", "greeting", sv_fi), "Hej igen");
  EXPECT_EQ(find_text(table, "app", "only_en", sv_fi), "English only");
  // The replaced sv document no longer has the key, so plain sv falls through to the English
  // "Banks".
  EXPECT_EQ(find_text(table, "app", "setup_banks_neutral", parse_locale("sv")), "Banks");
  EXPECT_EQ(find_text(table, "app", "greeting", parse_locale("fr")), "Hello");
  EXPECT_FALSE(find_text(table, "app", "missing", sv_fi).has_value());
  // The key exists in "app", but a lookup never crosses over to another catalog.
  EXPECT_FALSE(find_text(table, "money", "greeting", sv_fi).has_value());
}

TEST(CatalogTableTest, EmbeddedCatalogsFallBackToEnglish) {
  const UiLocale french = parse_locale("fr-FR");
  const auto text = i18n_text("money", "rows_count_other", french);
  ASSERT_TRUE(text.has_value());
  // The English text for a French reader shows that the French documents do not carry this key.
  EXPECT_EQ(*text, "{count} rows");
  EXPECT_EQ(i18n_text("money", "rows_count_other", french),
            i18n_text("money", "rows_count_other", UiLocale{}));
  EXPECT_FALSE(i18n_text("money", "no_such_key_anywhere", french).has_value());
  EXPECT_FALSE(i18n_text("no_such_catalog", "rows_count_other", french).has_value());
  // Keys and catalog names compare byte for byte.
  EXPECT_FALSE(i18n_text("Money", "rows_count_other", french).has_value());
  EXPECT_FALSE(i18n_text("money", "ROWS_COUNT_OTHER", french).has_value());
}

TEST(CatalogTableTest, ShipsTwentySixTagsInByteOrder) {
  // In byte order a tag comes before its own extensions, so "sv" stands ahead of "sv-FI" and
  // "sv-SE".
  const std::vector<std::string> expected{"ar", "cs", "da",    "de",    "en", "es", "et", "fi", "fr",
                                          "he", "id", "it",    "ja",    "ko", "nb", "nl", "pl", "pt",
                                          "ru", "sv", "sv-FI", "sv-SE", "tr", "uk", "vi", "zh"};
  EXPECT_EQ(i18n_catalog_locales(), expected);
}

TEST(CatalogTableTest, KeysOfTheEnglishDocumentInByteOrder) {
  const std::vector<std::string> keys = i18n_catalog_keys("money");
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_NE(std::find(keys.begin(), keys.end(), "sets_household"), keys.end());
  // A default UiLocale must reach English, or keys listed from the English document would not be
  // found.
  for (const std::string& key : keys) EXPECT_TRUE(i18n_text("money", key, UiLocale{}).has_value()) << key;
  EXPECT_TRUE(i18n_catalog_keys("no_such_catalog").empty());
}

TEST(CatalogTableTest, EmbeddedDocumentsAreFlatStringMapsInBuildOrder) {
  const std::vector<std::string_view> catalog_order{"app",   "money",    "firstrun", "shell",
                                                    "phone", "sessions", "kovrix",   "map"};
  // Gives a catalog's place in the list; a name not listed gets the list's size, 8, and so sorts
  // after the known ones.
  auto rank = [&](std::string_view catalog) {
    return std::find(catalog_order.begin(), catalog_order.end(), catalog) - catalog_order.begin();
  };
  std::vector<std::pair<std::string_view, std::ptrdiff_t>> order;
  for (const CatalogDocument& document : embedded_catalog_documents()) {
    EXPECT_TRUE(read_catalog_document(document.text).has_value())
        << document.locale << "/" << document.catalog;
    order.emplace_back(document.locale, rank(document.catalog));
  }
  // Pairs compare by tag first and then by rank, so documents must be grouped by tag in byte order
  // and follow catalog_order within each tag. A tag may leave catalogs out.
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  std::vector<std::string_view> english;
  for (const CatalogDocument& document : embedded_catalog_documents())
    if (document.locale == "en") english.push_back(document.catalog);
  // English may leave none out, being the end of the fallback.
  EXPECT_EQ(english, catalog_order);
}

TEST(CatalogTableTest, ThreadsRacingTheFirstLookupShareOneTable) {
  // Each thread writes its own element and the vector is not resized, so no lock is needed; the
  // joins come before the reading.
  std::vector<const TranslationTable*> seen(4, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = &build_i18n_catalog_table(); });
  for (auto& thread : threads) thread.join();
  // Compares addresses, not contents: equal tables built twice would fail.
  for (const TranslationTable* table : seen) EXPECT_EQ(table, seen.front());
}

TEST(CatalogTableDeathTest, DocumentThatIsNotAFlatStringMapStopsTheProcess) {
  // This style runs the test program afresh for the child instead of merely forking, which matters
  // since another test here starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first document reads well, so the message must name the second. In its text the 5 is the
  // seventh character, hence column 7.
  const CatalogDocument number_value[] = {{"en", "app", R"({"a": "x"})"}, {"de", "money", R"({"a": 5})"}};
  EXPECT_DEATH(
      build_translation_table(number_value),
      "data/messages/de/money\\.json is not a flat string map: invalid type: integer `5`, expected a "
      "string at line 1 column 7");
  // An empty array holds no wrong value, so this one fails on the outer type alone.
  const CatalogDocument array_document[] = {{"fi", "map", "[]"}};
  EXPECT_DEATH(build_translation_table(array_document),
               "data/messages/fi/map\\.json is not a flat string map: ");
  const CatalogDocument nested[] = {{"sv-FI", "app", R"({"a": {"b": "c"}})"}};
  EXPECT_DEATH(build_translation_table(nested), "data/messages/sv-FI/app\\.json is not a flat string map: ");
}

}  // namespace
}  // namespace tavrin::decisions
