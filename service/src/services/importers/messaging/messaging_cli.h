// Running the outside messaging programs (wacli, tg-cli): finding them and running them with an
// argv, a time limit and their output captured.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/child_process.h"

namespace tavrin::services::importers {

// A program still running after this is ended with its process group.
inline constexpr std::chrono::milliseconds kMessagingTimeLimit = std::chrono::minutes(30);

// The first of `fixed_paths` that exists, else `name` found on PATH (logged at info level as
// "{label} found at: {path}"); nothing otherwise (logged at debug level as "{label} not found").
std::optional<std::string> find_messaging_program(const std::vector<std::string>& fixed_paths,
                                                  std::string_view name, std::string_view label);

// Runs the program to its end, in the agents' sandbox (it comes from folders rounds can write),
// where it may write its own store only (`store`: its pairing, session and messages).
// Errors: "Failed to run {label}: the agents' sandbox cannot run here, …" where it cannot run,
// "Failed to run {label}: {cause}" when it cannot start, "{label} timed out after 30 minutes"
// past the limit. A non-zero exit is the caller's to judge.
Result<platform::ChildResult> run_messaging_program(std::string_view label, std::vector<std::string> argv,
                                                    std::vector<std::pair<std::string, std::string>> env,
                                                    std::chrono::milliseconds time_limit,
                                                    const std::filesystem::path& store);

}  // namespace tavrin::services::importers
