// Small operations several page commands share: opening an address with the desktop's handler,
// turning a text reference the service sends into words, and measuring a folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "decisions/i18n/locale.h"
#include "decisions/i18n/plural_text.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop {

// Opens an "http://", "https://" or "mailto:" address with the desktop's handler, without waiting
// for it. None on success, else "could not open your mail app: <reason>" (the same words for
// every caller); anything but such an address (a `file:` URL, a path, a script) is refused.
std::optional<std::string> open_url_in_browser(std::string_view url);

// The members of an arguments object in its key order: a string as it is, any other value as its
// JSON text (3, true, null). Not an object: none.
std::vector<decisions::PlaceholderPair> json_args_as_texts(const nlohmann::ordered_json& args);

// The words of the "shell" key that `object[member]` names, filled from `object["args"]` (a
// numeric `count` there also picks the plural form). None when the member is not a string or no
// catalog has the key.
std::optional<std::string> shell_text_from_json(const nlohmann::ordered_json& object, std::string_view member,
                                                const decisions::UiLocale& locale);

// The sizes of the folder's direct entries that are files, added up; sub-folders, links and
// entries that cannot be read add nothing. A missing folder, or a link in its place, gives 0.
std::uint64_t folder_files_size(const std::filesystem::path& folder);

// `pane_link`.
CommandTable shared_ops_command_table();

}  // namespace tavrin::desktop
