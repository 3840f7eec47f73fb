/*
 * Turns the embedded catalog documents into one nested map and answers text lookups from it.
 * build_i18n_catalog_table builds the shared map once through build_translation_table, and the
 * i18n_ functions read that map, while find_text and catalog_keys take any table, which lets tests
 * pass their own. A lookup tries each tag of the locale's fallback chain in turn.
 */
#include "decisions/i18n/catalog_table.h"

#include <mutex>

#include "decisions/i18n/catalog_document.h"
#include "decisions/i18n/catalog_format_failure.h"

namespace tavrin::decisions {

TranslationTable build_translation_table(std::span<const CatalogDocument> documents) {
  TranslationTable table;
  for (const CatalogDocument& document : documents) {
    auto texts = read_catalog_document(document.text);
    // This call does not return, so the dereference below is reached only with a value.
    if (!texts) catalog_format_failure(document.locale, document.catalog, texts.error().to_string());
    // Replaces the whole document of an equal pair; keys of the earlier one are not merged in.
    table.insert_or_assign(std::pair(std::string(document.locale), std::string(document.catalog)),
                           std::move(*texts));
  }
  return table;
}

const TranslationTable& build_i18n_catalog_table() {
  // Built on first use: call_once makes late arrivals wait, and a failed build stops the
  // process before any caller could see a half-built table.
  static std::once_flag once;
  // The table is never deleted, so views into it stay valid even while static objects are
  // destroyed at exit.
  static const TranslationTable* table = nullptr;
  std::call_once(once,
                 [] { table = new TranslationTable(build_translation_table(embedded_catalog_documents())); });
  return *table;
}

std::optional<std::string_view> find_text(const TranslationTable& table, std::string_view catalog,
                                          std::string_view key, const UiLocale& locale) {
  for (const std::string& tag : locale_fallback_chain(locale)) {
    auto document = table.find(std::pair<std::string_view, std::string_view>(tag, catalog));
    // A tag without this catalog, or a document without the key, passes the search on to the next
    // tag of the chain.
    if (document == table.end()) continue;
    auto text = document->second.find(key);
    // The view points into the table's own string, so it lives no longer than `table`.
    if (text != document->second.end()) return std::string_view(text->second);
  }
  return std::nullopt;
}

std::string find_text_or(const TranslationTable& table, std::string_view catalog, std::string_view key,
                         const UiLocale& locale, std::string_view fallback) {
  return std::string(find_text(table, catalog, key, locale).value_or(fallback));
}

std::optional<std::string_view> i18n_text(std::string_view catalog, std::string_view key,
                                          const UiLocale& locale) {
  return find_text(build_i18n_catalog_table(), catalog, key, locale);
}

std::vector<std::string> i18n_catalog_locales() {
  std::vector<std::string> tags;
  // The table's order is byte order of the tag first, so the list comes out sorted.
  for (const auto& [id, texts] : build_i18n_catalog_table())
    if (id.second == "app") tags.push_back(id.first);
  return tags;
}

std::vector<std::string> i18n_catalog_keys(std::string_view catalog) {
  return catalog_keys(build_i18n_catalog_table(), catalog);
}

std::vector<std::string> catalog_keys(const TranslationTable& table, std::string_view catalog) {
  std::vector<std::string> keys;
  // English serves as the reference list: a key found solely in another language's document is not
  // reported.
  auto document = table.find(std::pair<std::string_view, std::string_view>("en", catalog));
  if (document == table.end()) return keys;
  for (const auto& [key, text] : document->second) keys.push_back(key);
  return keys;
}

}  // namespace tavrin::decisions
