/*
 * Loads the place notes under life/places into PlaceEntry values. load_semantic_places reads each
 * Markdown file in that one folder, without descending, and hands its text to parse_place_note,
 * which cuts out the frontmatter and decodes it as YAML. A bad note costs only itself, while a
 * folder that cannot be listed fails the whole load.
 */
#include "services/registry_index/store/places.h"

#include "base/log.h"
#include "codec/yaml_codec.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "utils/file_io.h"
#include "utils/io_error.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";

// Offset of the line that closes the frontmatter: "---" alone on its line (trailing blanks
// and a carriage return allowed), searched from `from`, which is a line start.
std::optional<std::size_t> closing_fence(std::string_view text, std::size_t from) {
  std::size_t line = from;
  while (line < text.size()) {
    auto end = text.find('\n', line);
    auto content = text.substr(line, end == std::string_view::npos ? std::string_view::npos : end - line);
    // "---" and "--- \r" close the block; "----" and an indented "---" do not.
    if (content.starts_with("---") && content.substr(3).find_first_not_of(" \t\r") == std::string_view::npos) {
      return line;
    }
    if (end == std::string_view::npos) break;
    line = end + 1;
  }
  return std::nullopt;
}

}  // namespace

Result<PlaceEntry> parse_place_note(std::string_view text) {
  if (!text.starts_with("---")) return fail("No frontmatter found");
  auto first_break = text.find('\n');
  if (first_break == std::string_view::npos) return fail("No closing frontmatter delimiter");
  auto close = closing_fence(text, first_break + 1);
  if (!close) return fail("No closing frontmatter delimiter");
  // Only the three opening dashes are cut off. For "---\nname: Home\n---\n" the fence is at 15, so
  // the 12 characters from offset 3 are decoded: "\nname: Home\n".
  auto entry = codec::from_yaml<PlaceEntry>(text.substr(3, *close - 3));
  if (!entry) return entry;
  if (entry->name.empty()) return fail("Place name is empty");
  return entry;
}

Result<std::vector<PlaceEntry>> load_semantic_places(const std::filesystem::path& base) {
  const auto dir = base / "life" / "places";
  std::error_code ec;
  (void)std::filesystem::status(dir, ec);
  // A missing folder sets the error as well, and simply means no places.
  if (ec) return std::vector<PlaceEntry>{};
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return fail(utils::io_error(ec));
  std::vector<PlaceEntry> places;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& path = it->path();
    if (path.extension() != ".md") continue;
    auto text = utils::file_io::read_utf8_text(path);
    // Read and parse failures are folded into one result, so both are logged and skipped below.
    auto entry = text ? parse_place_note(*text) : Result<PlaceEntry>(fail(std::move(text.error())));
    if (!entry) {
      TV_WARN(kLog, "Failed to parse place file {}: {}", path_text(path), entry.error().to_string());
      continue;
    }
    TV_DEBUG(kLog, "Loaded place: {} ({}, {})", entry->name, entry->latitude, entry->longitude);
    places.push_back(std::move(*entry));
  }
  // A failed increment may leave the iterator at the end, which stops the loop before its own
  // check runs; the error is still in `ec` here.
  if (ec) return fail(utils::io_error(ec));
  TV_INFO(kLog, "Loaded {} semantic places from {}", places.size(), path_text(dir));
  return places;
}

}  // namespace tavrin::services
