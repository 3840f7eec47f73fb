// One directory entry of the books folder ("Notes/bookkeeping/books") or the money-sets folder
// ("Notes/money/sets") read as a list entry. Books: any entry with the extension "md"; the name
// and recipient come from the note's YAML frontmatter. Sets: regular files that pass the strict
// set-note name rule. Never fails: unreadable notes and bad frontmatter give the slug as name.
#pragma once

#include <filesystem>
#include <optional>

#include "decisions/money_round/set_note.h"

namespace tavrin::mcp {

enum class SetListKind { books, sets };

// The entry's summary, or none when the entry is not a note of that kind.
std::optional<decisions::SetSummary> read_set_summary_entry(const std::filesystem::directory_entry& entry,
                                                            SetListKind kind);

}  // namespace tavrin::mcp
