#include "utils/frontmatter.h"

#include <optional>

#include "base/log.h"
#include "text/trim.h"
#include "time/capture_time.h"

namespace tavrin::utils {

namespace {

constexpr std::string_view kLog = "tavrin::utils::frontmatter";
constexpr std::string_view kNoFrontmatter = "No frontmatter found in markdown";
constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string_view drop_bom(std::string_view s) {
  if (s.starts_with(kBom)) s.remove_prefix(kBom.size());
  return s;
}

// "[ \t]*\r?\n" at `i`; the index after it, or npos.
std::size_t blanks_then_break(std::string_view s, std::size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i < s.size() && s[i] == '\r') ++i;
  if (i < s.size() && s[i] == '\n') return i + 1;
  return std::string_view::npos;
}

struct Fences {
  std::size_t fm_begin, fm_end;  // frontmatter text
  std::size_t after;             // just after the closing "---" (plus its line, for the split)
};

// Finds the fences as "^---[ \t]*\r?\n(.*?)\r?\n---" would, with `strict_close` adding
// "[ \t]*\r?\n" behind the closing hyphens. The frontmatter is the shortest that fits.
std::optional<Fences> find_fences(std::string_view s, bool strict_close) {
  if (!s.starts_with("---")) return std::nullopt;
  const std::size_t begin = blanks_then_break(s, 3);
  if (begin == std::string_view::npos) return std::nullopt;
  for (std::size_t nl = s.find("\n---", begin == 0 ? 0 : begin - 1); nl != std::string_view::npos;
       nl = s.find("\n---", nl + 1)) {
    if (nl < begin) continue;  // the opening fence's own line break cannot close
    std::size_t after = nl + 4;
    if (strict_close) {
      after = blanks_then_break(s, after);
      if (after == std::string_view::npos) continue;
    }
    const std::size_t end = (nl > begin && s[nl - 1] == '\r') ? nl - 1 : nl;
    return Fences{begin, end, after};
  }
  return std::nullopt;
}

std::optional<std::string> transcript_from_body(std::string_view body) {
  for (std::string_view marker : {std::string_view("## Transcription\n\n"), std::string_view("## Audio Transcription\n\n")}) {
    const auto at = body.find(marker);
    if (at == std::string_view::npos) continue;
    std::string_view section = body.substr(at + marker.size());
    if (auto next = section.find("\n## "); next != std::string_view::npos) section = section.substr(0, next);
    section = text::trim(section);
    if (section.empty() || section == "_Pending transcription..._" || section == "*Pending transcription...*") continue;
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

Result<FrontmatterSplit> split_markdown_frontmatter(std::string_view note) {
  note = drop_bom(note);
  auto f = find_fences(note, true);
  if (!f) return fail(std::string(kNoFrontmatter));
  return FrontmatterSplit{std::string(note.substr(f->fm_begin, f->fm_end - f->fm_begin)),
                          std::string(note.substr(f->after))};
}

Result<models::AssetFrontmatter> parse_asset_frontmatter(std::string_view note) {
  note = drop_bom(note);
  auto f = find_fences(note, false);
  if (!f) return fail(std::string(kNoFrontmatter));
  auto record = models::asset_frontmatter_from_yaml(note.substr(f->fm_begin, f->fm_end - f->fm_begin));
  if (!record) return fail(yaml_failure(std::move(record.error())));
  return record;
}

Result<models::AssetFrontmatter> parse_asset_note(std::string_view note) {
  auto record = parse_asset_frontmatter(note);
  if (!record) return record;
  if (record->latitude && record->longitude && *record->latitude == 0.0 && *record->longitude == 0.0) {
    record->latitude.reset();
    record->longitude.reset();
    record->no_location = true;
  }
  if (!record->transcription) {
    if (auto split = split_markdown_frontmatter(note)) record->transcription = transcript_from_body(split->body);
  }
  return record;
}

Result<std::string> render_asset_note(const models::AssetFrontmatter& record, std::string_view body) {
  auto yaml = models::asset_frontmatter_to_yaml(record);
  if (!yaml) return yaml;
  const std::string_view trimmed = text::trim(body);
  std::string out;
  out.reserve(yaml->size() + trimmed.size() + 12);
  out += "---\n";
  out += *yaml;
  out += "---\n";
  if (!trimmed.empty()) {
    out += '\n';
    out += trimmed;
    out += '\n';
  }
  return out;
}

AssetCaptureTime asset_capture_time_millis(const models::AssetFrontmatter& record) {
  const std::string_view text = record.captured_at   ? std::string_view(*record.captured_at)
                                : record.md_created_at ? std::string_view(*record.md_created_at)
                                                       : std::string_view();
  auto capture = timefmt::capture_day(text);
  if (capture.unreadable) TV_DEBUG(kLog, "Failed to parse date: '{}'", text);
  return AssetCaptureTime{std::move(capture.day), capture.millis};
}

}  // namespace tavrin::utils
