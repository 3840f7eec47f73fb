/*
 * Writes a small JSON record of a vault's folder and device, reads it back strictly, and decides
 * from it whether the vault is gone. In doubt the answer is that it is not.
 */
#include "utils/files/vault_mark.h"

#include <sys/stat.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "text/utf8.h"

namespace tavrin::utils {

namespace fs = std::filesystem;

std::optional<std::string> vault_mark_text(const fs::path& vault) {
  struct stat st {};
  if (!vault.is_absolute() || !text::is_valid_utf8(vault.native()) || ::stat(vault.c_str(), &st) != 0)
    return std::nullopt;
  nlohmann::ordered_json mark;
  mark["vault"] = vault.native();
  mark["device"] = static_cast<std::uint64_t>(st.st_dev);
  return mark.dump();
}

std::optional<VaultMark> parse_vault_mark(std::string_view text) {
  const auto json = codec::parse_json(text);
  // Exactly two members are accepted, so an extra key makes the text no mark.
  if (!json || !json->is_object() || json->size() != 2) return std::nullopt;
  const auto vault = json->find("vault");
  const auto device = json->find("device");
  if (vault == json->end() || !vault->is_string() || device == json->end() || !device->is_number_unsigned())
    return std::nullopt;
  const std::string& folder = vault->get_ref<const std::string&>();
  // A system call would stop at the NUL and look at another folder: "/v" for "/v\0x".
  if (folder.find('\0') != std::string::npos) return std::nullopt;
  VaultMark mark{fs::path(folder), device->get<std::uint64_t>()};
  if (!mark.vault.is_absolute() || mark.vault == mark.vault.root_path()) return std::nullopt;
  return mark;
}

bool vault_gone(const VaultMark& mark) {
  struct stat st {};
  // lstat counts a dangling link as present. Errors other than a missing path, such as denied
  // access, prove nothing.
  if (::lstat(mark.vault.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return false;
  // Climbs to the nearest existing folder, whose device decides.
  for (fs::path above = mark.vault.parent_path();; above = above.parent_path()) {
    if (::stat(above.c_str(), &st) == 0) return static_cast<std::uint64_t>(st.st_dev) == mark.device;
    if ((errno != ENOENT && errno != ENOTDIR) || above == above.root_path()) return false;
  }
}

}  // namespace tavrin::utils
