#include "integrations/agents/claude_user_file.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/log.h"
#include "client/engine_homes.h"
#include "codec/json_read.h"
#include "services/home_guard/engine_homes.h"
#include "text/trim.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"

namespace tavrin::integrations::agents {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {
constexpr std::string_view kLog = "tavrin::integrations::agents::claude_user_file";
// Claude Code keeps per-project history in the file, so it grows, but never near this.
constexpr std::size_t kClaudeFileLimit = std::size_t{256} << 20;

// The file's root object. A missing file is an empty object when `create` is set; any other
// failure (unreadable, too big, not JSON, not an object) is none, so the file is never replaced
// by something built without its contents.
std::optional<json> read_root(const fs::path& file, bool create) {
  if (!utils::file_io::entry_exists(file)) {
    if (create) return json::object();
    return std::nullopt;
  }
  auto text = utils::file_io::read_text(file, kClaudeFileLimit);
  if (!text) return std::nullopt;
  auto root = codec::parse_json(*text);
  if (!root || !root->is_object()) return std::nullopt;
  return std::move(*root);
}

bool write_root(const fs::path& file, const json& root, bool log_failures, std::string_view folder) {
  auto text = claude_user_file_text(root);
  if (!text) {
    if (log_failures) TV_WARN(kLog, "could not re-serialise {}: {}", file.string(), text.error().to_string());
    return false;
  }
  auto written = replace_claude_user_file(file, *text);
  if (!written) {
    if (log_failures) TV_WARN(kLog, "could not pre-trust {}: {}", folder, written.error().to_string());
    return false;
  }
  return true;
}

std::optional<std::string> trimmed_member(const json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return text::non_empty_trimmed(it->get_ref<const std::string&>());
}
}  // namespace

// The value's own order is byte order (a std::map per object).
Result<std::string> claude_user_file_text(const json& root) {
  try {
    return root.dump();
  } catch (const json::exception& e) {
    return fail(e.what());
  }
}

Result<> replace_claude_user_file(const fs::path& file, std::string_view text) {
  return utils::file_io::entry_exists(file) ? utils::atomic_rewrite_file_blocking(file, text)
                                            : utils::atomic_write_file_blocking(file, text, 0600);
}

std::optional<fs::path> claude_user_file(client::EngineHomeKind kind) {
  auto homes = services::app_engine_homes();
  if (!homes) return std::nullopt;
  return homes->home(client::Engine::claude, kind) / client::kClaudeStateFile;
}

std::optional<fs::path> claude_held_file() {
  auto homes = services::app_engine_homes();
  if (!homes) return std::nullopt;
  return homes->sign_in_home(client::Engine::claude) / client::kClaudeStateFile;
}

bool claude_user_file_parses(const fs::path& file) {
  auto text = utils::file_io::read_text(file, kClaudeFileLimit);
  return text && codec::parse_json(*text).has_value();
}

std::optional<ClaudeAccount> claude_oauth_account_from_json(const json& root) {
  if (!root.is_object()) return std::nullopt;
  auto account = root.find("oauthAccount");
  if (account == root.end() || !account->is_object()) return std::nullopt;
  ClaudeAccount out;
  out.email = trimmed_member(*account, "emailAddress");
  if (auto plan = trimmed_member(*account, "organizationType")) {
    static constexpr std::string_view kPaid[] = {"claude_max", "claude_pro", "claude_team",
                                                 "claude_enterprise"};
    if (std::find(std::begin(kPaid), std::end(kPaid), *plan) != std::end(kPaid)) {
      out.plan = ClaudePlanKind::paid;
    } else {
      out.plan = ClaudePlanKind::other;
      out.other_plan = std::move(*plan);
    }
  }
  return out;
}

std::optional<ClaudeAccount> read_claude_json() {
  auto file = claude_held_file();
  if (!file) return std::nullopt;
  // Through no link: the sign-in step writes the held file.
  auto text = client::read_engine_file(file->parent_path(), file->filename().string(), kClaudeFileLimit);
  if (!text) return std::nullopt;
  auto root = codec::parse_json(*text);
  if (!root) return std::nullopt;
  return claude_oauth_account_from_json(*root);
}

void pre_trust_claude_project(const fs::path& file, std::string_view folder) {
  auto root = read_root(file, true);
  if (!root) return;
  json& projects = (*root)["projects"];
  if (projects.is_null()) projects = json::object();
  if (!projects.is_object()) return;
  std::vector<std::string> keys{std::string(folder)};
  if (folder.find('\\') != std::string_view::npos) {
    std::string slashed(folder);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    keys.push_back(std::move(slashed));
  }
  bool changed = false;
  for (const std::string& key : keys) {
    json& project = projects[key];
    if (project.is_null()) project = json::object();
    if (!project.is_object()) continue;
    auto trusted = project.find("hasTrustDialogAccepted");
    if (trusted != project.end() && trusted->is_boolean() && trusted->get<bool>()) continue;
    project["hasTrustDialogAccepted"] = true;
    changed = true;
  }
  if (!changed) return;
  if (write_root(file, *root, true, folder))
    TV_INFO(kLog, "pre-trusted {} in {} — a directory this daemon created", folder, file.string());
}

void mark_claude_fullscreen_upsell_seen(const fs::path& file) {
  auto root = read_root(file, false);
  if (!root) return;
  auto count = root->find("fullscreenUpsellSeenCount");
  if (count != root->end() && count->is_number_integer()) {
    const bool fits =
        !count->is_number_unsigned() ||
        count->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (fits && count->get<std::int64_t>() > 98) return;
  }
  (*root)["fullscreenUpsellSeenCount"] = 99;
  write_root(file, *root, false, {});
}

}  // namespace tavrin::integrations::agents
