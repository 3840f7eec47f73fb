/*
 * Reads the frontmatter of a note into typed fields and works out times from its date texts.
 * parse_asset_note splits the text into YAML and body, read_mapping turns the YAML into a map of
 * raw values, and the read_ helpers convert the known keys from that map. The first failure ends
 * the parse with its message, while unknown keys are ignored. asset_capture_time_millis and
 * standin_datetime_seconds both rest on datetime_millis.
 */
#include "services/registry_index/asset_note_standin.h"

#include "services/registry_index/local_day.h"

#include <fmt/core.h>

#include <array>
#include <charconv>
#include <map>
#include <utility>

namespace tavrin::services::standin {

namespace {

// At most one of the two is set. Both are empty for a null or a key with nothing after it. A list
// leaves `scalar` empty, so the scalar readers treat it like null.
struct Value {
  std::optional<std::string> scalar;             // none for null
  std::optional<std::vector<std::string>> list;  // set for lists
};

// Newlines are not stripped, so body_transcription has to remove trailing ones itself.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Gives none for a YAML null (nothing, "null" or "~"). Quoted text is never null: a pair of quotes
// with nothing between gives an empty string, and a quoted "null" stays a word.
std::optional<std::string> unquote(std::string_view v) {
  v = trim(v);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
    std::string out;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
      // The bound keeps the closing quote from being taken as the escaped character; a backslash
      // directly before it is copied as it is.
      if (v[i] == '\\' && i + 2 < v.size()) {
        char c = v[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
      } else {
        out += v[i];
      }
    }
    return out;
  }
  if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
    std::string out;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
      out += v[i];
      // A doubled quote stands for one: 'it''s' gives it's.
      if (v[i] == '\'' && v[i + 1] == '\'') ++i;
    }
    return out;
  }
  // A comment needs a space before its "#", so "a#b" stays whole while "a #b" gives "a".
  if (auto hash = v.find(" #"); hash != std::string_view::npos) v = trim(v.substr(0, hash));
  if (v.empty() || v == "null" || v == "~") return std::nullopt;
  return std::string(v);
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    // When no newline is left, `nl` is npos and substr takes the whole remainder. A text that ends
    // in a newline yields no extra empty line.
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Reads a flat mapping: keys start in the first column and hold a scalar, a list or a text block.
// The branches for blocks and dashed lists move `i` past the lines they use, so the loop goes on
// with the next key. If a key appears twice, the later one wins.
Result<std::map<std::string, Value>> read_mapping(std::string_view yaml) {
  std::map<std::string, Value> out;
  auto lines = split_lines(yaml);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto line = lines[i];
    if (trim(line).empty() || line.front() == '#') continue;
    // Indented and dashed lines that belong to a key were already consumed with it, so one that
    // turns up here has no owner.
    if (line.front() == ' ' || line.front() == '-') return fail(fmt::format("unexpected line {}", i + 1));
    // Only the first colon separates key and value, so a time such as 10:30:00 stays whole in the
    // value.
    auto colon = line.find(':');
    if (colon == std::string_view::npos) return fail(fmt::format("expected a key at line {}", i + 1));
    std::string key(trim(line.substr(0, colon)));
    auto rest = trim(line.substr(colon + 1));
    Value value;
    if (!rest.empty() && rest.front() == '[') {
      // A lone "[" fails here as well, so `rest` has at least two characters below and size() - 2
      // cannot wrap.
      if (rest.back() != ']') return fail(fmt::format("unclosed list at line {}", i + 1));
      std::vector<std::string> items;
      auto inner = trim(rest.substr(1, rest.size() - 2));
      while (!inner.empty()) {
        auto comma = inner.find(',');
        // Null items are dropped. "[]" never enters the loop and gives an empty list, which
        // differs from no list.
        if (auto item = unquote(inner.substr(0, comma))) items.push_back(*item);
        if (comma == std::string_view::npos) break;
        inner.remove_prefix(comma + 1);
      }
      value.list = std::move(items);
    } else if (rest == "|" || rest == "|-" || rest == ">" || rest == ">-") {
      std::string block;
      while (i + 1 < lines.size() && (lines[i + 1].empty() || lines[i + 1].front() == ' ')) {
        // Lines "a" and "b" join to "a\nb" under "|" and to "a b" under ">".
        if (!block.empty()) block += rest.front() == '|' ? "\n" : " ";
        block += trim(lines[++i]);
      }
      value.scalar = block;
    } else if (rest.empty()) {
      std::vector<std::string> items;
      // Tells a list whose items were all null, stored as an empty list, from a key with no items,
      // which stays null.
      bool any = false;
      while (i + 1 < lines.size()) {
        auto next = trim(lines[i + 1]);
        // The line is trimmed first, so the dashes may be indented or stand in the first column.
        if (next.empty() || next.front() != '-') break;
        any = true;
        ++i;
        if (auto item = unquote(next.substr(1))) items.push_back(*item);
      }
      if (any) value.list = std::move(items);
    } else {
      value.scalar = unquote(rest);
    }
    out[key] = std::move(value);
  }
  return out;
}

// An absent or null key is a success with an empty optional; only a word missing from `words` is
// an error. Callers therefore check the result first and the optional inside it second.
template <class E, std::size_t N>
Result<std::optional<E>> read_enum(const std::map<std::string, Value>& m, const char* key,
                                   const std::array<std::pair<const char*, E>, N>& words) {
  auto it = m.find(key);
  if (it == m.end() || !it->second.scalar) return std::optional<E>();
  for (const auto& [w, e] : words)
    if (*it->second.scalar == w) return std::optional<E>(e);
  return fail(fmt::format("unknown variant `{}` for `{}`", *it->second.scalar, key));
}

// A key that is present but null, or holds a list, clears `out`; an absent key leaves it alone.
void read_text(const std::map<std::string, Value>& m, const char* key, std::optional<std::string>& out) {
  if (auto it = m.find(key); it != m.end()) out = it->second.scalar;
}

// Accepts exactly "true" and "false"; words such as "yes" or "True" fail. Null leaves `out`
// unchanged.
Result<> read_bool(const std::map<std::string, Value>& m, const char* key, std::optional<bool>& out) {
  auto it = m.find(key);
  if (it == m.end() || !it->second.scalar) return {};
  if (*it->second.scalar == "true") out = true;
  else if (*it->second.scalar == "false") out = false;
  else return fail(fmt::format("invalid boolean for `{}`", key));
  return {};
}

template <class N>
Result<> read_number(const std::map<std::string, Value>& m, const char* key, std::optional<N>& out) {
  auto it = m.find(key);
  if (it == m.end() || !it->second.scalar) return {};
  const auto& s = *it->second.scalar;
  N v{};
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be used up, so "12abc" is an error and not 12.
  if (ec != std::errc() || p != s.data() + s.size()) return fail(fmt::format("invalid number for `{}`", key));
  out = v;
  return {};
}

// A scalar under a list key is not an error; it leaves the field without a list.
void read_list(const std::map<std::string, Value>& m, const char* key,
               std::optional<std::vector<std::string>>& out) {
  if (auto it = m.find(key); it != m.end()) out = it->second.list;
}

// The first heading found decides. If its text is empty or still the placeholder, the result is
// none and the other heading is not tried.
std::optional<std::string> body_transcription(std::string_view body) {
  for (std::string_view heading : {"## Transcription\n\n", "## Audio Transcription\n\n"}) {
    auto at = body.find(heading);
    if (at == std::string_view::npos) continue;
    auto rest = body.substr(at + heading.size());
    // The section ends at the next second-level heading. "\n### " does not match, so deeper
    // headings stay part of the text.
    auto text = trim(rest.substr(0, rest.find("\n## ")));
    while (!text.empty() && text.back() == '\n') text = trim(text.substr(0, text.size() - 1));
    if (text.empty() || text == "_Pending transcription..._") return std::nullopt;
    return std::string(text);
  }
  return std::nullopt;
}

// Reads exactly `n` digits from position `at`. A text that is too short gives false without
// reading past its end, which lets callers use fixed positions. On failure `out` may hold a
// partial number.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  if (at + n > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// Milliseconds of "YYYY-MM-DD[THH:MM:SS[.f][Z|+HH:MM]]"; none when it does not read.
std::optional<std::int64_t> datetime_millis(std::string_view s) {
  int y, mo, d, h = 0, mi = 0, se = 0;
  // The length is tested before s[4] and s[7] are indexed, so this order of conditions has to
  // stay.
  if (!digits(s, 0, 4, y) || s.size() < 10 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || mo < 1 || mo > 12 || d < 1 || d > 31)
    return std::nullopt;
  std::int64_t millis = 0, offset = 0;
  // A date alone skips this block and means midnight UTC; a time without a zone is also taken as
  // UTC.
  if (s.size() > 10 && (s[10] == 'T' || s[10] == ' ')) {
    if (!digits(s, 11, 2, h) || s.size() < 19 || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' ||
        !digits(s, 17, 2, se))
      return std::nullopt;
    std::size_t i = 19;
    if (i < s.size() && s[i] == '.') {
      int scale = 100;
      // The scale runs 100, 10, 1 and then 0, so ".1239" gives 100 + 20 + 3 = 123 and further
      // digits add nothing.
      for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i, scale /= 10) millis += (s[i] - '0') * scale;
    }
    if (i < s.size()) {
      int oh, om;
      if (s[i] == 'Z' || s[i] == 'z') {
        ++i;
      } else if ((s[i] == '+' || s[i] == '-') && digits(s, i + 1, 2, oh) && digits(s, i + 4, 2, om)) {
        // The sign covers hours and minutes together: "-03:30" is -(10800 + 1800) = -12600
        // seconds.
        offset = (s[i] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
        i += 6;
      } else {
        return std::nullopt;
      }
    }
    // Anything left after the time or zone makes the whole text unreadable.
    if (i != s.size()) return std::nullopt;
  }
  // Subtracting the offset leads to UTC: 10:00 at +02:00 is 36000 - 7200 = 28800 seconds into the
  // day, or 08:00.
  std::int64_t secs = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                      h * 3600 + mi * 60 + se - offset;
  return secs * 1000 + millis;
}

}  // namespace

// Fails without an opening and closing "---", on a line read_mapping cannot take, without a
// status, or on a bad enum, boolean or number. The other fields are optional.
Result<AssetFrontmatter> parse_asset_note(std::string_view text) {
  // A UTF-8 byte order mark would otherwise hide the opening "---".
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  if (!text.starts_with("---\n") && !text.starts_with("---\r\n")) return fail("No frontmatter found in markdown");
  auto start = text.find('\n') + 1;
  // The search starts at the newline that ends the opening line, so a closing fence may follow at
  // once: for "---\n---\n", start is 4, end is 3 and the YAML is empty.
  auto end = text.find("\n---", start - 1);
  if (end == std::string_view::npos) return fail("No frontmatter found in markdown");
  auto yaml = text.substr(start, end + 1 - start);
  // The body starts after the line of the closing fence; without a newline there, it is empty.
  auto body_at = text.find('\n', end + 1);
  auto body = body_at == std::string_view::npos ? std::string_view() : text.substr(body_at + 1);

  auto m = read_mapping(yaml);
  if (!m) return fail(m.error());
  AssetFrontmatter fm;
  static constexpr std::array status_words{std::pair{"pending", AssetStatus::Pending},
                                           std::pair{"processing", AssetStatus::Processing},
                                           std::pair{"done", AssetStatus::Done},
                                           std::pair{"failed", AssetStatus::Failed}};
  auto status = read_enum(*m, "status", status_words);
  if (!status) return fail(status.error());
  // The read can succeed with nothing in it when the key is absent or null, and status is the one
  // field that may not be missing.
  if (!*status) return fail("missing field `status`");
  fm.status = **status;
  static constexpr std::array visual_words{
      std::pair{"pending", VisualStatus::Pending}, std::pair{"processing", VisualStatus::Processing},
      std::pair{"done", VisualStatus::Done}, std::pair{"failed", VisualStatus::Failed},
      std::pair{"not_applicable", VisualStatus::NotApplicable}};
  static constexpr std::array audio_words{
      std::pair{"pending", AudioStatus::Pending}, std::pair{"processing", AudioStatus::Processing},
      std::pair{"done", AudioStatus::Done}, std::pair{"failed", AudioStatus::Failed},
      std::pair{"not_applicable", AudioStatus::NotApplicable}, std::pair{"cancelled", AudioStatus::Cancelled}};
  static constexpr std::array triage_words{std::pair{"pending", TriageStatus::Pending},
                                           std::pair{"done", TriageStatus::Done},
                                           std::pair{"failed", TriageStatus::Failed}};
  static constexpr std::array source_words{
      std::pair{"apple_voice_memos", VoiceSource::AppleVoiceMemos},
      std::pair{"app_recorded", VoiceSource::AppRecorded}, std::pair{"media_folder", VoiceSource::MediaFolder},
      std::pair{"cli_imported", VoiceSource::CliImported},
      std::pair{"documents_folder", VoiceSource::LegacyDocumentsFolder}};
  auto visual = read_enum(*m, "visual_status", visual_words);
  auto audio = read_enum(*m, "audio_status", audio_words);
  auto triage = read_enum(*m, "triage_status", triage_words);
  auto source = read_enum(*m, "voice_source", source_words);
  if (!visual) return fail(visual.error());
  if (!audio) return fail(audio.error());
  if (!triage) return fail(triage.error());
  if (!source) return fail(source.error());
  fm.visual_status = *visual;
  fm.audio_status = *audio;
  fm.triage_status = *triage;
  fm.voice_source = *source;

  // Each row ties a key to the field it fills, so a new text field needs just a row here. The bool
  // table below works the same way.
  std::pair<const char*, std::optional<std::string>*> texts[] = {
      {"photo_uuid", &fm.photo_uuid}, {"cloud_identifier", &fm.cloud_identifier},
      {"media_type", &fm.media_type}, {"caption", &fm.caption}, {"caption_model", &fm.caption_model},
      {"transcription", &fm.transcription}, {"source_file", &fm.source_file},
      {"source_file_xxhash", &fm.source_file_xxhash}, {"transcription_error", &fm.transcription_error},
      {"identity", &fm.identity}, {"account_id", &fm.account_id}, {"registry_source", &fm.registry_source},
      {"registry_provider", &fm.registry_provider}, {"locality", &fm.locality}, {"country", &fm.country},
      {"location_name", &fm.location_name}, {"triage_urgency", &fm.triage_urgency},
      {"triage_extracted_task", &fm.triage_extracted_task}, {"ocr_text", &fm.ocr_text},
      {"device_make", &fm.device_make}, {"device_model", &fm.device_model}, {"title", &fm.title},
      {"source_clip", &fm.source_clip}, {"live_video", &fm.live_video}, {"origin", &fm.origin},
      {"origin_app", &fm.origin_app}, {"caption_retry_after", &fm.caption_retry_after},
      {"captured_at", &fm.captured_at}, {"md_created_at", &fm.md_created_at}};
  for (auto [key, field] : texts) read_text(*m, key, *field);
  std::pair<const char*, std::optional<bool>*> bools[] = {
      {"is_favorite", &fm.is_favorite}, {"is_hidden", &fm.is_hidden}, {"transcript_only", &fm.transcript_only},
      {"transcription_accepted", &fm.transcription_accepted}, {"triage_is_task", &fm.triage_is_task},
      {"triage_needs_claude", &fm.triage_needs_claude}, {"triage_reminder_created", &fm.triage_reminder_created},
      {"no_location", &fm.no_location}, {"received", &fm.received}};
  for (auto [key, field] : bools)
    if (auto r = read_bool(*m, key, *field); !r) return fail(r.error());
  for (auto [key, field] : {std::pair{"duration_secs", &fm.duration_secs}, std::pair{"latitude", &fm.latitude},
                            std::pair{"longitude", &fm.longitude}})
    if (auto r = read_number(*m, key, *field); !r) return fail(r.error());
  if (auto r = read_number(*m, "utc_offset", fm.utc_offset); !r) return fail(r.error());
  read_list(*m, "life_domains", fm.life_domains);
  read_list(*m, "people", fm.people);
  read_list(*m, "albums", fm.albums);

  // Coordinates of exactly 0, 0 count as no position, and no_location is set whatever the note
  // said. An empty optional does not equal 0.0, so a single zero coordinate is kept.
  if (fm.latitude == 0.0 && fm.longitude == 0.0) {
    fm.latitude.reset();
    fm.longitude.reset();
    fm.no_location = true;
  }
  // The frontmatter wins over the body. An empty quoted transcription counts as present and also
  // keeps the body from being used.
  if (!fm.transcription) fm.transcription = body_transcription(body);
  return fm;
}

// The first date text that is present decides, so md_created_at is used only when captured_at is
// absent. The result is 0 when there is no text or the chosen one cannot be read.
std::int64_t asset_capture_time_millis(const AssetFrontmatter& fm) {
  for (const auto* text : {&fm.captured_at, &fm.md_created_at}) {
    if (!*text) continue;
    if (auto ms = datetime_millis(**text)) return *ms;
    // If the time part does not read, the date alone still gives midnight UTC of that day.
    if ((*text)->size() >= 10)
      if (auto ms = datetime_millis(std::string_view(**text).substr(0, 10))) return *ms;
    return 0;
  }
  return 0;
}

std::optional<std::int64_t> standin_datetime_seconds(std::string_view text) {
  auto ms = datetime_millis(text);
  if (!ms) return std::nullopt;
  // Rounds down also before 1970, where plain division would round towards zero: -1500 ms gives
  // -(2499 / 1000) = -2, and -1000 ms gives -1.
  return *ms >= 0 ? *ms / 1000 : -((-*ms + 999) / 1000);
}

}  // namespace tavrin::services::standin
