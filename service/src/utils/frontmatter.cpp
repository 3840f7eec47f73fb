/*
 * Reads an asset note into a record and writes a record back as a note. Reading parses the YAML
 * between the fences, then tidies the location and falls back on the body for a missing
 * transcription. The capture time is taken from the finished record.
 */
#include "utils/frontmatter.h"

#include <optional>

#include "base/log.h"
#include "text/trim.h"
#include "time/capture_time.h"

namespace tavrin::utils {

namespace {

constexpr std::string_view kLog = "tavrin::utils::frontmatter";
constexpr std::string_view kNoFrontmatter = "No frontmatter found in markdown";
// Tries the headings in order and takes the text up to the next "## " heading; a "### " heading
// stays part of it. An empty section or a pending placeholder moves on to the other heading.
std::optional<std::string> transcript_from_body(std::string_view body) {
  for (std::string_view marker :
       {std::string_view("## Transcription\n\n"), std::string_view("## Audio Transcription\n\n")}) {
    const auto at = body.find(marker);
    if (at == std::string_view::npos) continue;
    std::string_view section = body.substr(at + marker.size());
    if (auto next = section.find("\n## "); next != std::string_view::npos) section = section.substr(0, next);
    section = text::trim(section);
    if (section.empty() || section == "_Pending transcription..._" || section == "*Pending transcription...*")
      continue;
    return std::string(section);
  }
  return std::nullopt;
}

// g++ 12 warns falsely (-Warray-bounds, -Wstringop-overread) about the string move inside context() here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
Error yaml_failure(Error cause) {
  cause.context("Failed to parse YAML frontmatter");
  return cause;
}
#pragma GCC diagnostic pop

}  // namespace

Result<models::AssetFrontmatter> parse_asset_frontmatter(std::string_view note) {
  auto f = text::find_frontmatter(note, kAssetNoteFences);
  if (!f) return fail(std::string(kNoFrontmatter));
  auto record = models::asset_frontmatter_from_yaml(
      note.substr(f->frontmatter_begin, f->frontmatter_end - f->frontmatter_begin));
  if (!record) return fail(yaml_failure(std::move(record.error())));
  return record;
}

Result<models::AssetFrontmatter> parse_asset_note(std::string_view note) {
  auto record = parse_asset_frontmatter(note);
  if (!record) return record;
  // Both coordinates must be exactly zero to count as no location; a single zero is a valid
  // position on the equator or the prime meridian.
  if (record->latitude && record->longitude && *record->latitude == 0.0 && *record->longitude == 0.0) {
    record->latitude.reset();
    record->longitude.reset();
    record->no_location = true;
  }
  // A transcription in the frontmatter wins over the body.
  if (!record->transcription) {
    if (auto split = split_markdown_frontmatter(note))
      record->transcription = transcript_from_body(split->body);
  }
  return record;
}

Result<std::string> render_asset_note(const models::AssetFrontmatter& record, std::string_view body) {
  auto yaml = models::asset_frontmatter_to_yaml(record);
  if (!yaml) return yaml;
  const std::string_view trimmed = text::trim(body);
  std::string out;
  // The two fences take 8 characters and the newlines round the body 3, so 12 is enough to avoid
  // growing the string.
  out.reserve(yaml->size() + trimmed.size() + 12);
  out += "---\n";
  out += *yaml;
  // Nothing is put between the YAML and this fence, so the YAML has to end with a newline for the
  // fence to start its own line.
  out += "---\n";
  if (!trimmed.empty()) {
    out += '\n';
    out += trimmed;
    out += '\n';
  }
  return out;
}

AssetCaptureTime asset_capture_time_millis(const models::AssetFrontmatter& record) {
  // A captured_at that is present is used even if it turns out unreadable; md_created_at steps in
  // only when it is absent. With neither, the text is empty.
  const std::string_view text = record.captured_at     ? std::string_view(*record.captured_at)
                                : record.md_created_at ? std::string_view(*record.md_created_at)
                                                       : std::string_view();
  auto capture = timefmt::capture_day(text);
  if (capture.unreadable) TV_DEBUG(kLog, "Failed to parse date: '{}'", text);
  return AssetCaptureTime{std::move(capture.day), capture.millis};
}

}  // namespace tavrin::utils
