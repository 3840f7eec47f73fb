// What the service's own folders outside the vault (its sessions' doors, its rounds' session
// files) keep of the vault they serve, so that a later run, for any vault, can tell they are
// left over from a vault that is gone: the vault's folder and the device it lay on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::utils {

struct VaultMark {
  std::filesystem::path vault;
  std::uint64_t device = 0;
  friend bool operator==(const VaultMark&, const VaultMark&) = default;
};

// {"vault":"<folder>","device":<n>} for `vault` as it is now; none when it cannot be looked at or
// its path is not UTF-8 text.
std::optional<std::string> vault_mark_text(const std::filesystem::path& vault);
// The mark `text` holds; none unless it is that form naming an absolute folder.
std::optional<VaultMark> parse_vault_mark(std::string_view text);

// Whether the marked vault is gone: its folder is missing, and the nearest folder above it that
// is there lies on the device the vault lay on. A vault on a drive that is only unmounted is not
// gone (its place is another device's now), nor one that cannot be looked at.
bool vault_gone(const VaultMark& mark);

}  // namespace tavrin::utils
