// How far the engine's set-up has come while the person waits: the service's browser check in
// the screen's language, and the size of the engine installer downloaded so far.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "decisions/i18n/locale.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop {

// The service's browser-check progress (the text of GET /verify/browser/progress) with its
// `stage` in the screen's words: the "shell" text of `stage_key` filled from `args` when that key
// has one, else the service's own `stage` in this system's wording. Every other member is kept
// as it came. A reply that is not JSON fails with the reader's message.
Result<nlohmann::ordered_json> browser_progress_for_screen(std::string_view reply,
                                                           const decisions::UiLocale& locale);

// The largest regular file directly inside `folder` (links and sub-folders passed over); none
// when there is none or the folder cannot be read.
std::optional<std::uint64_t> largest_download_bytes(const std::filesystem::path& folder);

// `verify_browser_progress` and `engine_download_bytes`.
CommandTable engine_progress_command_table();

}  // namespace tavrin::desktop
