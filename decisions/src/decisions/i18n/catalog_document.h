// Reading one translation catalog document: a JSON object whose members are all strings. The
// build step that embeds the documents and the table built at run time share this reader, so a
// document the build accepted reads the same way in the program.
#pragma once

#include <string_view>

#include "base/error.h"
#include "decisions/i18n/catalog_table.h"

namespace tavrin::decisions {

// The document's keys and texts (a repeated key keeps its last text). On failure the error is
// the JSON reader's message, such as "invalid type: integer `5`, expected a string at line 1
// column 9".
Result<CatalogTexts> read_catalog_document(std::string_view text);

}  // namespace tavrin::decisions
