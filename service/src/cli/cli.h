// The parsed command line of `quobeld`: one record per subcommand, filled by the grammar
// (grammar.h) and carried out by the dispatcher (dispatch.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "daemon/run/run_options.h"

namespace tavrin::cli {

struct Transcribe {
  std::filesystem::path input;
  std::optional<std::filesystem::path> output;
  std::string language = "auto";
  bool translate = false;
  std::string model = "large-v3-turbo";
  bool text_only = false;
};

struct ExportProgress {
  std::optional<std::filesystem::path> path;
  std::filesystem::path output;
  std::vector<std::string> assets{"photos", "voicememos", "journal"};
};

struct ParseTimeLogs {
  std::optional<std::filesystem::path> path;
  bool force = false;
};

struct Stats {
  bool json = false;
};

struct Caption {
  std::filesystem::path input;
  std::string model = "moondream:1.8b";
  std::string prompt = "Describe this image in detail.";
};

struct McpServer {};

struct InstallEngine {
  std::string engine;
};

struct Tool {
  std::vector<std::string> args;
};

struct App {
  std::string action;
  std::optional<std::string> arg;
};

// The service's own run takes these options as they stand.
using Daemon = daemon::RunOptions;

struct FetchCloudIds {};

struct GeocodeBatch {
  std::int32_t pacing_millis = 120;
};

struct NeverReadHook {};

struct PhotosProbe {
  bool with_data = false;
};

// In the order the root help lists the subcommands.
using Commands =
    std::variant<Transcribe, ExportProgress, ParseTimeLogs, Stats, Caption, McpServer, InstallEngine, Tool,
                 App, Daemon, FetchCloudIds, GeocodeBatch, NeverReadHook, PhotosProbe>;

struct Cli {
  std::optional<Commands> command;  // absent when no subcommand was named
};

}  // namespace tavrin::cli
