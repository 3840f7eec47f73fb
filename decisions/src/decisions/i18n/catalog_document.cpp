/*
 * Hands the text to the JSON reader, with CatalogTexts as the type that decides what is accepted.
 */
#include "decisions/i18n/catalog_document.h"

#include "codec/json_read.h"

namespace tavrin::decisions {

Result<CatalogTexts> read_catalog_document(std::string_view text) {
  return codec::from_json_text<CatalogTexts>(text);
}

}  // namespace tavrin::decisions
