// The browser check's prerequisites: whether a Chrome is installed, and driving an install of
// Chrome or Node.js while the set-up screen waits.
#pragma once

#include <filesystem>
#include <optional>

namespace tavrin::daemon::verify {

// The first of google-chrome, google-chrome-stable, chromium and chromium-browser on PATH that
// opens for reading.
std::optional<std::filesystem::path> chrome_program();
bool chrome_is_installed();

}  // namespace tavrin::daemon::verify
