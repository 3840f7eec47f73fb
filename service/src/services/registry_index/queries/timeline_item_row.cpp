/*
 * Turns the current row of a registry_items statement into a TimelineItem. decode_timeline_item
 * first reads all 22 columns into locals, returning at the first one that fails, and then
 * assembles the item, so no half-filled item gets out. The id, title, date and lists are derived
 * by helpers from the raw values. Positions are tied to kTimelineItemColumns: moving a column
 * there means changing the numbers here.
 */
#include "services/registry_index/queries/timeline_item_row.h"

#include <cmath>
#include <filesystem>

#include "services/registry_index/queries/local_day.h"
#include "text/trim.h"
#include "utils/sqlite/statement.h"

namespace tavrin::services {

namespace {

// File name without its last extension; "unknown" when there is none.
std::string stem_or_unknown(std::string_view path) {
  // Drops the directories and one extension: "a/b.tar.gz" gives "b.tar".
  auto stem = std::filesystem::path(path).stem().string();
  return stem.empty() ? "unknown" : stem;
}

// Builds an id from what identifies each kind: the file name for memos, file and entry for time
// entries, the uuid for the rest. Memos in different folders that share a stem get the same id.
// "logs/day.md#3" as a time entry becomes "time-entry-day-3".
std::string item_id(const std::string& type, const std::string& path,
                    const std::optional<std::string>& uuid) {
  if (type == "voice_memo") return "voice-memo-" + stem_or_unknown(path);
  if (type == "time_entry") {
    // The file ends at the first '#' but the entry starts after the last one, so for "day.md#a#3"
    // the middle part is dropped. Without a '#', find gives npos and the whole path serves as the
    // file, and as the entry too.
    auto file = std::string_view(path).substr(0, path.find('#'));
    auto last = path.rfind('#');
    auto entry = last == std::string::npos ? path : path.substr(last + 1);
    return "time-entry-" + stem_or_unknown(file) + "-" + entry;
  }
  return type + "-" + uuid.value_or("unknown");
}

std::string item_title(const std::string& type) {
  if (type == "photo") return "Photo";
  if (type == "video") return "Video";
  if (type == "voice_memo") return "Voice Memo";
  if (type == "time_entry") return "Time Entry";
  return "Item";
}

}  // namespace

std::optional<std::vector<std::string>> split_list_column(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  std::vector<std::string> out;
  std::string_view rest = *text;
  while (true) {
    auto comma = rest.find(',');
    // With no comma left, substr(0, npos) takes the whole remainder, so the last piece is stored
    // before the loop ends. "a, b," gives "a", "b" and "".
    out.emplace_back(text::trim(rest.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return out;
}

Result<TimelineItem> decode_timeline_item(const utils::sqlite::Statement& st) {
  auto file_path = st.text(0);
  if (!file_path) return fail(file_path.error());
  auto type = st.text(1);
  if (!type) return fail(type.error());
  auto captured = st.optional_number(2);
  if (!captured) return fail(captured.error());
  auto status = st.text(3);
  if (!status) return fail(status.error());

  // The optional text columns, by position.
  constexpr int kTexts[] = {4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21};
  // Indexed by column position, with slots of non-text columns left empty, so texts[11] is column
  // 11, the transcription.
  std::optional<std::string> texts[22];
  for (int i : kTexts) {
    auto t = st.optional_text(i);
    if (!t) return fail(t.error());
    texts[i] = std::move(*t);
  }
  std::optional<bool> bools[22];
  for (int i : {8, 9, 17}) {
    auto b = st.optional_bool(i);
    if (!b) return fail(b.error());
    bools[i] = *b;
  }

  TimelineItem item;
  // The id and title must be made before the moves below empty `*type`, `*file_path` and texts[6].
  item.id = item_id(*type, *file_path, texts[6]);
  item.title = item_title(*type);
  if (*captured) {
    auto seconds = saturating_int64(**captured);
    // A time that has no local date text falls back to today's date, while the timestamp still
    // comes from the stored value.
    item.date = local_date_text(seconds).value_or(today_local_date_text());
    // Multiplied before the conversion to an integer, so fractions of a second survive: 1.5 gives
    // 1500.
    item.timestamp = saturating_int64(**captured * 1000.0);
  } else {
    item.date = "unknown";
    item.timestamp = 0;
  }
  item.type = std::move(*type);
  item.transcription = std::move(texts[11]);
  item.file_path = std::move(*file_path);
  item.processed = *status == "done";
  item.status = std::move(*status);
  item.photo_uuid = std::move(texts[6]);
  item.caption = std::move(texts[10]);
  item.media_type = std::move(texts[7]);
  item.visual_status = std::move(texts[4]);
  item.audio_status = std::move(texts[5]);
  item.life_domains = split_list_column(texts[16]);
  item.is_favorite = bools[8];
  item.is_hidden = bools[9];
  item.identity_id = std::move(texts[13]);
  item.source_file = std::move(texts[14]);
  item.voice_source = std::move(texts[12]);
  item.source_file_xxhash = std::move(texts[15]);
  item.transcript_only = bools[17];
  item.people = split_list_column(texts[18]);
  item.location_name = std::move(texts[19]);
  item.locality = std::move(texts[20]);
  item.albums = split_list_column(texts[21]);
  return item;
}

}  // namespace tavrin::services
