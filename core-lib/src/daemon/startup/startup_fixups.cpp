/*
 * Small repairs and defaults applied at daemon start: renaming a vault's legacy dot folder,
 * choosing a user name for the first identity, and finding or creating an iCloud source. None of
 * them reports an error to its caller; a failed rename is logged, and an unusable user name gives
 * way to the next choice.
 */
#include "daemon/startup/startup_fixups.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "base/log.h"
#include "services/legacy/dot_folder.h"
#include "utils/paths.h"
#include "utils/utf8.h"

namespace tavrin::daemon {
namespace {
namespace fs = std::filesystem;
constexpr std::string_view kLog = "tavrin::cli::startup_fixups";

// Unset, empty and non-UTF-8 values all count as absent, so the caller can move on to its next
// candidate.
std::optional<std::string> usable(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::string text(value);
  if (!utils::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace

// An empty root or one that is not a directory is skipped silently. The other outcomes are logged,
// except when there was nothing to rename.
void migrate_vault_config_dir_best_effort(const std::string& root) {
  if (root.empty()) return;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return;
  const std::string_view legacy = services::kLegacyDotFolder;
  const std::string_view own = utils::kOwnDotFolder;
  auto result = services::rename_legacy_dot_folder(root, own);
  if (!result) {
    TV_WARN(kLog, "could not rename {}/{} to {}: {} — continuing on the legacy name, which still resolves",
            root, legacy, own, result.error().to_string());
    return;
  }
  switch (result->outcome) {
    case services::DotFolderRename::moved:
      TV_INFO(kLog, "Migrated vault config directory {}: {} -> {}", root, legacy, own);
      break;
    case services::DotFolderRename::both_exist:
      TV_WARN(
          kLog,
          "vault {} has BOTH {} and {} — leaving both alone. Merging them would discard one of two frozen "
          "CloudKit zone scopes, which re-uploads a vault and shows it twice on the phone.",
          root, legacy, own);
      break;
    case services::DotFolderRename::nothing_to_do:
      break;
  }
}

// An empty `user` falls through to `logname`, and then to the literal "user". Separators and
// control characters become dashes, so "ana/b" gives "ana-b".
std::string bootstrap_user_name_from(const char* user, const char* logname) {
  auto name = usable(user);
  if (!name) name = usable(logname);
  if (!name) return "user";
  // The cast matters where char is signed: bytes of multi-byte UTF-8 letters would be negative,
  // pass the `< 0x20` test and be replaced.
  for (char& c : *name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '-';
  return *name;
}

std::string bootstrap_user_name() {
  return bootstrap_user_name_from(std::getenv("USER"), std::getenv("LOGNAME"));
}

// Matches on provider and identity, not on the source's id, so a source with an unusual id still
// counts.
bool has_icloud_source(const std::vector<models::CloudSource>& sources, std::string_view identity_id) {
  for (const auto& s : sources)
    if (s.identity_id == identity_id && s.provider == "icloud") return true;
  return false;
}

models::CloudSource new_icloud_source(std::string id, const std::string& identity_id,
                                      const std::string& now) {
  models::CloudSource icloud;
  icloud.id = std::move(id);
  icloud.identity_id = identity_id;
  icloud.provider = "icloud";
  icloud.label = "iCloud";
  icloud.content_types = {"photos", "voice"};
  icloud.created_at = now;
  icloud.last_seen = now;
  return icloud;
}

}  // namespace tavrin::daemon
