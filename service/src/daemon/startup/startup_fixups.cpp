/*
 * Moves a vault's legacy dot folder to its current name, and derives a user name that can stand as
 * one part of a folder name. Neither reports an error to its caller: the move turns its outcome
 * into a log line at most, and the name falls back until a usable value is found.
 */
#include "daemon/startup/startup_fixups.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <variant>

#include "base/log.h"
#include "services/legacy/legacy_dot_folder.h"
#include "text/utf8.h"
#include "utils/files/io_error.h"
#include "utils/files/paths.h"

namespace tavrin::daemon {
namespace {
namespace fs = std::filesystem;
constexpr std::string_view kLog = "tavrin::cli::startup_fixups";

std::optional<std::string> usable(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::string text(value);
  if (!text::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace

void migrate_vault_config_dir_best_effort(const std::string& root) {
  if (root.empty()) return;
  std::error_code ec;
  // The `error_code` form does not throw, so a root that cannot be examined is treated like a
  // missing one.
  if (!fs::is_directory(root, ec)) return;
  const std::string_view legacy = services::kLegacyDotFolder;
  const std::string_view own = utils::kOwnDotFolder;
  // An outcome that matches none of the three branches below passes without a log line.
  const auto result = services::move_legacy_dot_folder(root, own);
  if (std::holds_alternative<services::legacy_folder::Moved>(result)) {
    TV_INFO(kLog, "Migrated vault config directory {}: {} -> {}", root, legacy, own);
  } else if (std::holds_alternative<services::legacy_folder::BothExist>(result)) {
    TV_WARN(kLog,
            "vault {} has BOTH {} and {} — leaving both alone. Merging them would discard one of two frozen "
            "CloudKit zone scopes, which re-uploads a vault and shows it twice on the phone.",
            root, legacy, own);
  } else if (const auto* failed = std::get_if<services::legacy_folder::Failed>(&result)) {
    TV_WARN(kLog, "could not rename {}/{} to {}: {} — continuing on the legacy name, which still resolves",
            root, legacy, own, utils::io_error(failed->error).to_string());
  }
}

std::string bootstrap_user_name_from(const char* user, const char* logname) {
  auto name = usable(user);
  if (!name) name = usable(logname);
  if (!name) return "user";
  // Works byte by byte. The cast matters where `char` is signed: the two bytes of "é" (0xC3 0xA9)
  // would otherwise be negative, count as below 0x20 and turn into "--".
  for (char& c : *name)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '-';
  return *name;
}

std::string bootstrap_user_name() {
  return bootstrap_user_name_from(std::getenv("USER"), std::getenv("LOGNAME"));
}

}  // namespace tavrin::daemon
