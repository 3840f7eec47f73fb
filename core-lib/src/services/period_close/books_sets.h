// The named sets of books of a vault, in either of its two layouts: the bookkeeping layout
// ("Notes/bookkeeping/books/<slug>.md", the period close's sets) and the money layout
// ("Notes/money/sets/<slug>.md", the money round's sets). A vault without a set file keeps one
// unnamed set.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "decisions/money_round/set_note.h"

namespace tavrin::services::period_close {

// The sets folder of the layout: <vault>/Notes/money/sets or <vault>/Notes/bookkeeping/books.
std::filesystem::path books_sets_dir(const std::filesystem::path& vault, bool money_sets);

// One entry of a sets folder read as a set, or none when it is not a set file of that layout.
// Bookkeeping layout: any entry with the extension "md"; the name and recipient come from the
// note's YAML frontmatter. Money layout: regular files that pass the strict set-note name rule.
// Never fails: unreadable notes and bad frontmatter give the slug as name.
std::optional<decisions::SetSummary> read_set_summary_entry(const std::filesystem::directory_entry& entry,
                                                            bool money_sets);

// Every set of the layout, sorted by the slug's bytes; empty when the folder cannot be listed.
std::vector<decisions::SetSummary> list_books_set_names(const std::filesystem::path& vault, bool money_sets);

}  // namespace tavrin::services::period_close
