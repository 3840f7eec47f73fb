// Whether the person accepted, on the first run's acceptance card, that the agent may work as
// them: "browser-handover.json" in the vault's edition dot-folder, written by the desktop app.
#pragma once

#include <filesystem>
#include <string_view>

namespace tavrin::services {

inline constexpr std::string_view kBrowserHandoverFile = "browser-handover.json";

// <vault's edition dot-folder>/browser-handover.json.
std::filesystem::path browser_handover_path(const std::filesystem::path& vault);

// True exactly when the file's whole text is one JSON object whose "acceptedAt" is a string
// (the empty one too). Its other members, "declined" among them, are not consulted; a missing,
// unreadable or malformed file is not accepted.
bool browser_handover_accepted(const std::filesystem::path& vault);

}  // namespace tavrin::services
