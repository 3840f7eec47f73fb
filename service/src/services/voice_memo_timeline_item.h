// The timeline's file scan of voice memos: one voice-memo note in, one timeline item out.
#pragma once

#include <filesystem>
#include <optional>

#include "models/asset_frontmatter.h"
#include "services/registry_index/queries/timeline_item.h"

namespace tavrin::services {

// The item of the note at `note_path`; none when the file cannot be read as UTF-8 text or its
// frontmatter cannot be read (nothing is logged: the scan goes on without it). Only the
// frontmatter counts; a transcript kept in the body does not reach the item.
std::optional<TimelineItem> voice_memo_timeline_item(const std::filesystem::path& note_path);

// Whether the memo's source audio can still be reached. True without a source file or source,
// and for Apple Voice Memos recordings (their path is relative to that application's folder);
// otherwise whether `source_file`, as written, exists and can be examined.
bool voice_memo_source_accessible(const models::AssetFrontmatter& record);

}  // namespace tavrin::services
