/*
 * Turns the place notes of a vault into PlaceEntry values. The folder loader lists the directory,
 * reads each ".md" file as text and hands it to the note parser, which cuts out the frontmatter,
 * decodes it as YAML and refuses an empty name. One bad note costs a warning and is left out,
 * while an error in the listing itself discards what was gathered and fails the call.
 */
#include "services/registry_index/store/places.h"

#include "base/log.h"
#include "codec/yaml_codec.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "text/frontmatter_split.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";

}  // namespace

Result<PlaceEntry> parse_place_note(std::string_view text) {
  // The fence must be the first characters of the text: a leading blank line already fails here.
  if (!text.starts_with("---")) return fail("No frontmatter found");
  auto span = text::find_frontmatter(text, {.byte_order_mark = false,
                                            .open = text::FenceLine::prefix,
                                            .close_ends_text = true,
                                            .adjacent_fences = true});
  if (!span) return fail("No closing frontmatter delimiter");
  auto entry = codec::from_yaml<PlaceEntry>(
      text.substr(span->frontmatter_begin, span->close - span->frontmatter_begin));
  if (!entry) return entry;
  if (entry->name.empty()) return fail("Place name is empty");
  return entry;
}

Result<std::vector<PlaceEntry>> load_semantic_places(const std::filesystem::path& base) {
  const auto dir = base / "life" / "places";
  std::error_code ec;
  (void)std::filesystem::status(dir, ec);
  // A missing folder also sets `ec`, so it ends here as an empty list, before the iterator could
  // report it as an error.
  if (ec) return std::vector<PlaceEntry>{};
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return fail(utils::io_error(ec));
  std::vector<PlaceEntry> places;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& path = it->path();
    // The comparison is case-sensitive: "Office.MD" is skipped without a log line.
    if (path.extension() != ".md") continue;
    auto text = utils::file_io::read_utf8_text(path);
    auto entry = text ? parse_place_note(*text) : Result<PlaceEntry>(fail(std::move(text.error())));
    if (!entry) {
      TV_WARN(kLog, "Failed to parse place file {}: {}", path_text(path), entry.error().to_string());
      continue;
    }
    TV_DEBUG(kLog, "Loaded place: {} ({}, {})", entry->name, entry->latitude, entry->longitude);
    places.push_back(std::move(*entry));
  }
  // A failed increment turns the iterator into the end iterator, so the loop can stop without
  // reaching its own check; this one catches that case.
  if (ec) return fail(utils::io_error(ec));
  TV_INFO(kLog, "Loaded {} semantic places from {}", places.size(), path_text(dir));
  return places;
}

}  // namespace tavrin::services
