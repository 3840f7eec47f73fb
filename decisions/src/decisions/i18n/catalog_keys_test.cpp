// Every catalog key that the program's sources look up by a literal name has its English text,
// so a key added in code without its text fails here rather than showing "⟦…⟧" to a person.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "decisions/i18n/catalog_table.h"

namespace tavrin::decisions {
namespace {

namespace fs = std::filesystem;

struct KeyUse {
  std::string catalog;
  std::string key;
  bool counted = false;  // looked up as a plural family: "<key>_<category>"
  friend auto operator<=>(const KeyUse&, const KeyUse&) = default;
};

// Calls whose first two arguments are a literal catalog name and a literal key, in C++ and in
// the pages' scripts (either quote).
std::set<KeyUse> literal_key_uses(std::string_view source) {
  static const RE2 call(
      R"(\b(i18n_text|i18n_display_text|i18n_text_or_marker|i18n_text_for_pc|i18n_text_with_args|)"
      R"(plural_text|plural_count_text|i18n_plural_text|i18nText|pluralText)\s*\(\s*["']([a-z]+)["']\s*,\s*)"
      R"(["']([A-Za-z0-9_]+)["'])");
  std::set<KeyUse> uses;
  re2::StringPiece input(source.data(), source.size());
  std::string function, catalog, key;
  while (RE2::FindAndConsume(&input, call, &function, &catalog, &key)) {
    const bool counted = function.find("lural") != std::string::npos;
    uses.insert({catalog, key, counted});
  }
  return uses;
}

TEST(CatalogKeysTest, ScannerFindsLiteralLookups) {
  const std::set<KeyUse> expected{{"map", "radar_a11y", false},
                                  {"money", "rows_count", true},
                                  {"shell", "menu_title", false},
                                  {"app", "cards_need_you", true}};
  EXPECT_EQ(literal_key_uses(R"(auto a = i18n_text("map", "radar_a11y", locale);
      plural_count_text( "money",
                         "rows_count", n, {}, locale);
      i18n_text(catalog, "not_literal", locale);
      const t = i18nText('shell', 'menu_title');
      pluralText('app', 'cards_need_you', 3);)"),
            expected);
}

TEST(CatalogKeysTest, EveryLiteralKeyOfTheSourcesHasItsEnglishText) {
  const char* root = std::getenv("QUOBEL_SOURCE_DIR");
  if (!root) GTEST_SKIP() << "QUOBEL_SOURCE_DIR is not set";
  std::set<KeyUse> uses;
  for (const char* folder : {"core", "platform", "decisions", "service", "daemon", "desktop"}) {
    const fs::path dir = fs::path(root) / folder;
    if (!fs::is_directory(dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      const std::string name = entry.path().filename().string();
      const std::string extension = entry.path().extension().string();
      // Tests look up keys that are missing on purpose.
      if (name.ends_with("_test.cpp") || name.ends_with(".test.js")) continue;
      if (extension != ".cpp" && extension != ".h" && extension != ".js" && extension != ".mjs" &&
          extension != ".html")
        continue;
      if (entry.path().string().find("node_modules") != std::string::npos) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      uses.merge(literal_key_uses(text));
    }
  }

  const TranslationTable& table = build_i18n_catalog_table();
  for (const KeyUse& use : uses) {
    auto english = table.find(std::pair<std::string_view, std::string_view>("en", use.catalog));
    ASSERT_NE(english, table.end()) << "no English catalog " << use.catalog;
    if (use.counted) {
      for (const char* suffix : {"_one", "_other"})
        EXPECT_TRUE(english->second.contains(use.key + suffix)) << use.catalog << "." << use.key << suffix;
    } else {
      EXPECT_TRUE(english->second.contains(use.key)) << use.catalog << "." << use.key;
    }
  }
}

}  // namespace
}  // namespace tavrin::decisions
