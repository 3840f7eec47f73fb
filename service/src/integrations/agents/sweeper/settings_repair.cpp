#include "integrations/agents/sweeper/settings_repair.h"

#include <nlohmann/json.hpp>

#include <regex>

#include "client/engine_homes.h"
#include "codec/json_read.h"
#include "services/home_guard/engine_homes.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/paths.h"

namespace tavrin::integrations::agents {

namespace fs = std::filesystem;

namespace {

// A settings file is a few kilobytes; anything near this is not one.
constexpr std::size_t kSettingsReadLimit = 4u << 20;

bool is_beneath(const fs::path& file, const fs::path& folder) {
  const fs::path rel = file.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != ".." && !rel.is_absolute();
}

}  // namespace

bool is_claude_settings_file(const fs::path& file, const fs::path& vault) {
  if (!file.is_absolute()) return false;
  const fs::path p = file.lexically_normal();
  std::vector<fs::path> allowed;
  if (const auto homes = services::app_engine_homes())
    for (client::EngineHomeKind kind : client::kEngineHomeKinds)
      allowed.push_back(homes->home(client::Engine::claude, kind) / "settings.json");
  if (!vault.empty()) {
    allowed.push_back(vault / ".claude" / "settings.json");
    allowed.push_back(vault / ".claude" / "settings.local.json");
  }
  for (const fs::path& a : allowed)
    if (a.is_absolute() && a.lexically_normal() == p) return true;
  static const std::regex session_file("claude-session-settings-[0-9a-f]{16}\\.json");
  return p.parent_path() == utils::brand_cache_dir().lexically_normal() &&
         std::regex_match(p.filename().string(), session_file);
}

Result<std::size_t> repair_claude_settings_file(const fs::path& file, const fs::path& vault) {
  const fs::path p = file.lexically_normal();
  // A vault's files may come from elsewhere: a link among them is not followed out of it.
  auto text = !vault.empty() && is_beneath(p, vault)
                  ? utils::file_io::read_text_beneath(vault, p.lexically_relative(vault), kSettingsReadLimit)
                  : utils::file_io::read_text(p, kSettingsReadLimit);
  if (!text) return fail(std::move(text.error()));
  auto parsed = codec::parse_ordered_json(*text);
  if (!parsed) return fail("the file is not valid JSON");
  nlohmann::ordered_json doc = std::move(*parsed);
  std::size_t removed = 0;
  if (doc.is_object() && doc.contains("permissions") && doc["permissions"].is_object()) {
    auto& permissions = doc["permissions"];
    for (auto it = permissions.begin(); it != permissions.end();) {
      if (it->is_null()) {
        it = permissions.erase(it);
        ++removed;
      } else {
        ++it;
      }
    }
  }
  if (removed == 0) return removed;
  if (auto written = utils::atomic_rewrite_file_blocking(
          p, doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
      !written)
    return fail(std::move(written.error()));
  return removed;
}

}  // namespace tavrin::integrations::agents
