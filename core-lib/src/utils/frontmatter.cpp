#include "utils/frontmatter.h"

#include <ctime>
#include <optional>

#include "base/log.h"
#include "codec/rfc3339_standin.h"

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

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at `i` and its length; a stray byte counts as one non-space unit.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
  char32_t c = len == 1 ? b : (b & (0x7F >> len));
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {c, len};
}

// Start of the code point that ends at `end` (exclusive).
std::size_t start_before(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  while (i > 0 && end - i < 4 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

std::optional<std::string> transcript_from_body(std::string_view body) {
  for (std::string_view marker : {std::string_view("## Transcription\n\n"), std::string_view("## Audio Transcription\n\n")}) {
    const auto at = body.find(marker);
    if (at == std::string_view::npos) continue;
    std::string_view section = body.substr(at + marker.size());
    if (auto next = section.find("\n## "); next != std::string_view::npos) section = section.substr(0, next);
    section = trim_unicode_space(section);
    if (section.empty() || section == "_Pending transcription..._" || section == "*Pending transcription...*") continue;
    return std::string(section);
  }
  return std::nullopt;
}

// The first 10 bytes of a capture text, shortened so that no character is cut in two.
std::string first_ten_bytes(std::string_view text) {
  if (text.size() < 10) return std::string(text);
  std::size_t n = 10;
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n));
}

std::optional<std::string> local_day(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  if (!::localtime_r(&t, &tm)) return std::nullopt;
  char buf[32];
  if (std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm) == 0) return std::nullopt;
  return std::string(buf);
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

std::string_view trim_unicode_space(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size()) {
    auto [c, len] = decode_at(s, b);
    if (!is_white_space(c)) break;
    b += len;
  }
  std::size_t e = s.size();
  while (e > b) {
    const std::size_t start = start_before(s, e);
    auto [c, len] = decode_at(s, start);
    if (start + len != e || !is_white_space(c)) break;
    e = start;
  }
  return s.substr(b, e - b);
}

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
  const std::string_view trimmed = trim_unicode_space(body);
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
  AssetCaptureTime out;
  if (text.empty()) return out;
  std::optional<codec::standin::UtcTime> instant;
  if (auto t = codec::standin::parse_rfc3339(text)) {
    instant = *t;
  } else if (auto naive = codec::standin::parse_naive_utc(text)) {
    instant = naive;
  } else if (text.size() >= 10) {
    instant = codec::standin::parse_date_utc(text.substr(0, 10));
  }
  if (instant) {
    const auto secs = std::chrono::floor<std::chrono::seconds>(*instant).time_since_epoch().count();
    out.millis = static_cast<std::int64_t>(secs) * 1000;
  } else {
    TV_DEBUG(kLog, "Failed to parse date: '{}'", text);
  }
  std::optional<std::string> day;
  if (out.millis > 0) day = local_day(out.millis / 1000);
  out.day = day ? std::move(*day) : first_ten_bytes(text);
  return out;
}

}  // namespace tavrin::utils
