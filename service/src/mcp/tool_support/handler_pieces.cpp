/*
 * Turns raw file and database reads into the values that tool bodies answer with. A token that
 * cannot be used and a row that does not fit are dropped without an error, while a failed read of
 * an original becomes a protocol error that names the path.
 */
#include "mcp/tool_support/handler_pieces.h"

#include <fmt/format.h>

#include "mcp/tool_results.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"
#include "utils/files/service_folders.h"
#include "utils/sqlite/statement.h"

namespace tavrin::mcp {

namespace fs = std::filesystem;

std::optional<std::string> read_gui_fda_token(const fs::path& scratch_dir) {
  // A token is 64 characters; anything far larger is not ours.
  constexpr std::size_t kTokenReadLimit = 64 * 1024;
  auto text = utils::file_io::read_text(scratch_dir / ".fda-token", kTokenReadLimit);
  // Bytes that are not UTF-8 count as no token, just like a missing file. A file of white space
  // only still gives a present, empty string, so callers have to tell none from empty.
  if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
  return std::string(text::trim(*text));
}

std::optional<std::string> read_gui_fda_token() {
  return read_gui_fda_token(utils::brand_scratch_dir());
}

std::variant<std::string, ProtocolError> original_read_error(Result<std::string> read, const fs::path& path) {
  if (read) return std::move(*read);
  return internal_error(
      fmt::format("Failed to read on-disk original {}: {}", path.string(), read.error().outermost()));
}

namespace {

struct EntityRow {
  std::string name;
  std::string slug;
  std::optional<std::string> date_start;
  std::optional<std::string> date_end;
  std::int64_t asset_count = 0;
  std::optional<std::string> confidence;
};

std::optional<EntityRow> read_entity_row(const utils::sqlite::Statement& row) {
  auto name = row.text(0);
  auto slug = row.text(1);
  auto start = row.optional_text(2);
  auto end = row.optional_text(3);
  auto count = row.int64(4);
  auto confidence = row.optional_text(5);
  // The nullable columns hold an optional within an optional: the outer one is empty when the
  // column does not read as its type, the inner one when it is null. Only the outer one is tested,
  // so a null date_end keeps the row while a count of 'many' drops it.
  if (!name || !slug || !start || !end || !count || !confidence) return std::nullopt;
  return EntityRow{std::move(*name), std::move(*slug), std::move(*start),
                   std::move(*end),  *count,           std::move(*confidence)};
}

}  // namespace

std::vector<std::string> entity_list_lines(utils::sqlite::Statement& rows) {
  std::vector<std::string> lines;
  for (;;) {
    auto more = rows.step();
    if (!more || !*more) break;
    auto row = read_entity_row(rows);
    if (!row) continue;
    // The start decides first: a row with no start but an end of 2020-01 says "unknown dates", and
    // the end is not shown.
    std::string dates = !row->date_start ? std::string("unknown dates")
                        : !row->date_end ? *row->date_start + " \u2013 present"
                                         : *row->date_start + " \u2013 " + *row->date_end;
    lines.push_back(fmt::format("{} ({}) \u2014 {} photos, {} [{}]", row->name, row->slug, row->asset_count,
                                dates, row->confidence.value_or("unknown")));
  }
  return lines;
}

}  // namespace tavrin::mcp
