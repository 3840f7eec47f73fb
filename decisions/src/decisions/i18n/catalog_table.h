// The translation catalogs carried in the program and their lookup. Each catalog document is a
// flat JSON object of strings, named by a locale tag and a catalog name ("sv-FI", "app"). The
// table is built from the embedded documents once per process, on the first lookup, and then
// shared read-only by every thread until the process ends.
#pragma once

#include <compare>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decisions/i18n/locale.h"

namespace tavrin::decisions {

// One embedded document as the build step lists it: the text is the file's bytes.
struct CatalogDocument {
  std::string_view locale;
  std::string_view catalog;
  std::string_view text;
};

// (locale tag, catalog name), compared byte for byte; lookups may use string views.
struct CatalogIdLess {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const {
    return std::pair<std::string_view, std::string_view>(a.first, a.second) <
           std::pair<std::string_view, std::string_view>(b.first, b.second);
  }
};

using CatalogTexts = std::map<std::string, std::string, std::less<>>;
using TranslationTable = std::map<std::pair<std::string, std::string>, CatalogTexts, CatalogIdLess>;

// The embedded documents, in build order (generated at build time from data/messages).
std::span<const CatalogDocument> embedded_catalog_documents();

// Reads the documents in order, a later one replacing an earlier one of the same pair. A
// document that is not a JSON object of strings does not return: it stops the process with
// "data/messages/<tag>/<catalog>.json is not a flat string map: <reader's message>".
TranslationTable build_translation_table(std::span<const CatalogDocument> documents);

// The process-wide table of the embedded documents, built on the first call; callers that
// arrive while it is built wait for it.
const TranslationTable& build_i18n_catalog_table();

// The key's text in the first document of the locale's fallback chain in `table` that has it.
std::optional<std::string_view> find_text(const TranslationTable& table, std::string_view catalog,
                                          std::string_view key, const UiLocale& locale);
// find_text, else `fallback`.
std::string find_text_or(const TranslationTable& table, std::string_view catalog, std::string_view key,
                         const UiLocale& locale, std::string_view fallback);

// The key's text in the first embedded document of the locale's fallback chain that has it; absent when
// none has. The view stays valid until the process ends.
std::optional<std::string_view> i18n_text(std::string_view catalog, std::string_view key,
                                          const UiLocale& locale);

// The locale tags that have an "app" document, in byte order.
std::vector<std::string> i18n_catalog_locales();

// The keys of the English document of `catalog`, in byte order; empty for a catalog it lacks.
std::vector<std::string> i18n_catalog_keys(std::string_view catalog);
// The same over `table`.
std::vector<std::string> catalog_keys(const TranslationTable& table, std::string_view catalog);

}  // namespace tavrin::decisions
