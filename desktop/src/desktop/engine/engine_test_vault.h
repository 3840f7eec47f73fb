// A vault of its own for this folder's tests: its config.json, no service (no port file), and
// the application's local data (log, caches) in the same scratch folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/test_support.h"

namespace tavrin::desktop::testing {

struct EngineTestVault {
  TempDir scratch;
  std::filesystem::path vault = scratch.path() / "vault";
  std::filesystem::path config = vault / ".quobel" / "config.json";
  ScopedEnv vault_env{"QUOBEL_VAULT", vault.string()};
  ScopedEnv data_env{"XDG_DATA_HOME", (scratch.path() / "data").string()};
  ScopedEnv home_env{"HOME", (scratch.path() / "home").string()};

  EngineTestVault() { std::filesystem::create_directories(config.parent_path()); }
  void write_config(std::string_view text) const { std::ofstream(config, std::ios::binary) << text; }
  std::string config_text() const { return read_all(config); }
  std::string app_log() const { return read_all(scratch.path() / "data" / "Quobel" / "Logs" / "Quobel.log"); }
};

}  // namespace tavrin::desktop::testing
