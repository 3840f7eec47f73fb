#include "integrations/agents/sweeper/settings_repair.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <system_error>

#include "client/engine_homes.h"
#include "codec/json_read.h"
#include "integrations/agents/session_names.h"
#include "platform/atomic_file.h"
#include "platform/file_beneath.h"
#include "services/home_guard/engine_homes.h"
#include "services/round_take/round_layer.h"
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

namespace {

// The settings `text` without the null members of its "permissions": the new text, or none when
// none was there to remove (`removed` counts them).
Result<std::optional<std::string>> without_null_permissions(const std::string& text, std::size_t& removed) {
  auto parsed = codec::parse_ordered_json(text);
  if (!parsed) return fail("the file is not valid JSON");
  nlohmann::ordered_json doc = std::move(*parsed);
  removed = 0;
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
  if (removed == 0) return std::optional<std::string>();
  return std::optional<std::string>(
      doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
}

Error io_failure(int err, std::string_view what) {
  return Error(ErrorKind::io,
               fmt::format("{}: {}", what, std::error_code(err, std::generic_category()).message()));
}

// The round's own copy of its Claude Code settings, "home/claude/settings.json" in its space
// (opened at `space`), repaired there: read and written through no link, in one atomic replace
// that keeps its permission bits.
Result<std::size_t> repair_in_space(int space, const fs::path& shown) {
  const fs::path home = "home/claude";
  const platform::Opened folder = platform::open_beneath(space, home, O_RDONLY | O_DIRECTORY);
  if (!folder.fd) return fail(io_failure(folder.err, shown.string()));
  const platform::Opened file =
      platform::open_beneath(folder.fd.get(), "settings.json", O_RDONLY | O_NONBLOCK);
  if (!file.fd) return fail(io_failure(file.err, shown.string()));
  struct stat st {};
  if (::fstat(file.fd.get(), &st) != 0) return fail(io_failure(errno, shown.string()));
  const platform::FileRead read = platform::read_opened_file(file.fd.get(), {.limit = kSettingsReadLimit});
  if (read.fault != platform::FileFault::none)
    return fail(Error(ErrorKind::io, fmt::format("{} cannot be read as a settings file", shown.string())));
  std::size_t removed = 0;
  auto repaired = without_null_permissions(read.bytes, removed);
  if (!repaired) return fail(std::move(repaired.error()));
  if (!*repaired) return removed;
  if (const int err = platform::write_file_atomically_at(folder.fd.get(), "settings.json", **repaired,
                                                         {.mode = st.st_mode & 07777, .exact_mode = true});
      err != 0)
    return fail(io_failure(err, shown.string()));
  return removed;
}

}  // namespace

Result<std::size_t> repair_claude_settings_file(const fs::path& file, const fs::path& vault) {
  const fs::path p = file.lexically_normal();
  // A vault's files may come from elsewhere: a link among them is not followed out of it.
  auto text = !vault.empty() && is_beneath(p, vault)
                  ? utils::file_io::read_text_beneath(vault, p.lexically_relative(vault), kSettingsReadLimit)
                  : utils::file_io::read_text(p, kSettingsReadLimit);
  if (!text) return fail(std::move(text.error()));
  std::size_t removed = 0;
  auto repaired = without_null_permissions(*text, removed);
  if (!repaired) return fail(std::move(repaired.error()));
  if (!*repaired) return removed;
  if (auto written = utils::atomic_rewrite_file_blocking(p, **repaired); !written)
    return fail(std::move(written.error()));
  return removed;
}

Result<std::size_t> repair_session_settings_file(std::string_view session, const fs::path& file,
                                                 const fs::path& vault) {
  const fs::path p = file.lexically_normal();
  const auto homes = services::app_engine_homes();
  const auto layers = session_layers_dir();
  const fs::path space = layers ? services::round_take::round_space_place(*layers, session) : fs::path();
  if (!homes || space.empty()) return repair_claude_settings_file(file, vault);
  // A round's own Claude Code home is the copy in its space: the pane names it by the place
  // it is bound at, the rounds' home of the app's own, which is its template.
  if (p == (homes->home(client::Engine::claude, client::EngineHomeKind::round) / "settings.json")
               .lexically_normal()) {
    const platform::OwnedFd root(::open(space.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root) return fail(io_failure(errno, space.string()));
    return repair_in_space(root.get(), space / "home/claude/settings.json");
  }
  // Another kind's home is none of the round's.
  for (client::EngineHomeKind kind : client::kEngineHomeKinds)
    if (p == (homes->home(client::Engine::claude, kind) / "settings.json").lexically_normal())
      return fail(Error(ErrorKind::invalid_input, "it is not the round's own home's"));
  return repair_claude_settings_file(file, vault);
}

}  // namespace tavrin::integrations::agents
