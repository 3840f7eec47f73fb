// Small helpers the self-tests share: placeholder values of a keyed message, a photo's short
// label in the check's texts, a step's latency, and whether a file opens for reading.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::daemon::verify {

std::map<std::string, std::string> verify_args(std::vector<std::pair<std::string, std::string>> pairs);

// The identifier up to its first "/", cut to its first 8 characters.
std::string short_asset_label(std::string_view identifier);

// Whole milliseconds since `started` on the steady clock (0 for a start in the future).
std::uint64_t verify_latency_ms(std::chrono::steady_clock::time_point started);

// The path exists and opens for reading (closed again at once).
bool path_opens_for_reading(const std::filesystem::path& path);

}  // namespace tavrin::daemon::verify
