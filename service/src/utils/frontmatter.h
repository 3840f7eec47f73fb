// The text form of vault notes: an optional byte-order mark, a "---" fence line, YAML
// frontmatter, a closing "---" line, then a Markdown body. Pure functions over text; they read
// and write no files and may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "models/asset_frontmatter.h"
#include "text/frontmatter_split.h"

namespace tavrin::utils {

// Splits any vault note; by default the closing fence must be "---" plus blanks only, ended by
// a line break. Fails with "No frontmatter found in markdown".
using text::FrontmatterSplit;
using text::split_markdown_frontmatter;

// How asset notes are read: the first line that begins with "---" closes the frontmatter, a
// line break after it or not.
inline constexpr text::FrontmatterRules kAssetNoteFences{.close = text::FenceLine::prefix,
                                                         .close_ends_text = true};

// Reads an asset note's frontmatter by kAssetNoteFences.
// Fails with "No frontmatter found in markdown", or "Failed to parse YAML frontmatter" with
// the YAML reader's error as its cause.
Result<models::AssetFrontmatter> parse_asset_frontmatter(std::string_view note);

// parse_asset_frontmatter plus two fix-ups: latitude and longitude both zero become
// no_location, and a missing `transcription` is taken from the body's transcript section.
Result<models::AssetFrontmatter> parse_asset_note(std::string_view note);

// "---\n", the record's YAML, "---\n", then an empty line, the trimmed body and "\n" when the
// body is not blank. Fails only when the YAML writer fails.
Result<std::string> render_asset_note(const models::AssetFrontmatter& record, std::string_view body);

struct AssetCaptureTime {
  std::string day;          // YYYY-MM-DD in the machine's time zone, or cut from the capture text
  std::int64_t millis = 0;  // whole seconds since the epoch times 1000; 0 when unreadable
  friend bool operator==(const AssetCaptureTime&, const AssetCaptureTime&) = default;
};

// From `captured_at`, else `md_created_at`. Never fails: an unreadable text gives millis 0.
AssetCaptureTime asset_capture_time_millis(const models::AssetFrontmatter& record);

}  // namespace tavrin::utils
