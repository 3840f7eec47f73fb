#include "daemon/startup/vault_folder_choice.h"

#include <array>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

namespace tavrin::daemon {
namespace fs = std::filesystem;

namespace {
constexpr std::array<std::string_view, 9> kMarkers = {"Notes",   "Registry", ".quobel", ".tavrin", ".kovrix",
                                                      ".sorvel", ".pellix",  ".brimlo", ".nestora"};
constexpr int kLastAlternative = 99;

// "Exists" as far as its metadata can be read.
bool present(const fs::path& p) {
  std::error_code ec;
  (void)fs::status(p, ec);
  return !ec;
}
}  // namespace

bool is_vault_marker_entry(const fs::path& name) {
  const std::string text = name.string();
  for (auto m : kMarkers)
    if (text == m) return true;
  return false;
}

VaultFolderChoice choose_vault_folder(const fs::path& proposed) {
  if (!present(proposed)) return {VaultFolderKind::UseAsIs, proposed, proposed};

  std::error_code ec;
  fs::directory_iterator it(proposed, ec);
  if (!ec) {
    bool empty = true;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      empty = false;
      if (is_vault_marker_entry(it->path().filename()))
        return {VaultFolderKind::ExistingVault, proposed, proposed};
    }
    if (empty && !ec) return {VaultFolderKind::UseAsIs, proposed, proposed};
  }

  // A trailing separator leaves an empty final name; the folder itself is still the last part.
  fs::path tidy = proposed.has_filename() ? proposed : proposed.parent_path();
  std::string name = tidy.filename().string();
  if (name.empty() || name == "/" || name == "." || name == "..") name = "Vault";
  for (int n = 2; n <= kLastAlternative; ++n) {
    fs::path candidate = tidy.parent_path() / fmt::format("{} {}", name, n);
    if (!present(candidate)) return {VaultFolderKind::Alternative, proposed, candidate};
  }
  // Taking the last candidate anyway would scaffold into a folder that someone else owns.
  return {VaultFolderKind::NoFreeFolder, proposed, {}};
}

}  // namespace tavrin::daemon
