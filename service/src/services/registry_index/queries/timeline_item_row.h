// Decoding a registry_items row into a TimelineItem. The statement selects kTimelineItemColumns
// in order; the decoder reads them by position with strict types.
#pragma once

#include <string_view>

#include "base/error.h"
#include "services/registry_index/queries/timeline_item.h"

namespace tavrin::utils::sqlite {
class Statement;
}

namespace tavrin::services {

inline constexpr std::string_view kTimelineItemColumns =
    "file_path, item_type, captured_at AS captured_at_epoch, status, visual_status, audio_status, "
    "photo_uuid, "
    "media_type, is_favorite, is_hidden, caption, transcription, voice_source, identity_id, source_file, "
    "source_file_xxhash, life_domains, transcript_only, people, location_name, locality, albums";

// The item of the current row; an error naming the first column that cannot be read.
Result<TimelineItem> decode_timeline_item(const utils::sqlite::Statement& st);

// A comma-separated list column: pieces trimmed, empty pieces kept; none for NULL or "".
std::optional<std::vector<std::string>> split_list_column(const std::optional<std::string>& text);

}  // namespace tavrin::services
