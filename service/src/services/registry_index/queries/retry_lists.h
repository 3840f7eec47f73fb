// The failed items a retry puts back to pending: the kind word of a retry, the failed paths of
// one kind limited to the active identity, their count, and the sorted list for a kind.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "services/registry_index/store/registry_index.h"

namespace tavrin::services {

enum class RetryKind { audio, visual, all };

// ASCII letters lower-cased; "" and "all" give all, "audio" and "visual" their kind; else none.
std::optional<RetryKind> parse_retry_kind(std::string_view text);

// Failed transcriptions ("audio") or captions ("visual"), newest captured first, limited to the
// active identity's folder below the registry folder (every identity when none is active); any
// other word gives nothing. Fails only when the index query fails.
Result<std::vector<std::string>> failed_item_paths(const RegistryIndex& index, std::string_view kind_word);

// Their number; an unknown word counts 0.
Result<std::size_t> count_failed_items(const RegistryIndex& index, std::string_view kind_word);

// Audio paths, then visual ones, as the kind asks; sorted by bytes with a path failed in both
// kinds listed once. A failing query fails the list.
Result<std::vector<std::string>> list_failed_items(RetryKind kind, const RegistryIndex& index);

}  // namespace tavrin::services
