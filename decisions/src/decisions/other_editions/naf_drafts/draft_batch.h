// A batch card: the drafts put before the person together, numbered "<n>. [[<draft>]] — why",
// and the person's feedback on them, "- <n or all>: <remark> — source: …". The reader keeps
// every line it can and reports the others with their file lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decisions/other_editions/naf_drafts/draft_records.h"
#include "decisions/other_editions/naf_records/problem.h"

namespace tavrin::decisions {

// The most items a batch should hold.
inline constexpr std::size_t kBatchItemLimit = 100;

// Reads the batch card `text` at `path` against the map's `drafts` (each item's `found` is a
// copy of the first draft of its slug). Findings are appended to `problems`.
Batch read_draft_batch(std::string_view path, std::string_view text, const std::vector<Draft>& drafts,
                       Problems& problems);

// (index among the body's lines from 0, the line as written) for each line of the section
// headed "## <name>" (ASCII case ignored) that is not blank.
std::vector<std::pair<std::size_t, std::string_view>> nonblank_section_lines(std::string_view body,
                                                                             std::string_view name);

// The value of `key` trimmed; none when it is missing or blank.
std::optional<std::string> frontmatter_nonblank(std::string_view text, std::string_view key);

// The part after the last "/", with one trailing ".md" removed.
std::string slug_of_path(std::string_view path);

}  // namespace tavrin::decisions
