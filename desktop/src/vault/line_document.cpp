/*
 * Finds the file that a line's document reference points to, or gives none. resolve_line_document
 * first turns away references by their name alone, then builds candidate paths in a fixed order.
 * Each candidate goes through contained_file, which looks at the disk and wants a regular file
 * below the vault or home folder. The notes and period folders are places to search and don't
 * widen that limit.
 */
#include "vault/line_document.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "text/case.h"
#include "text/trim.h"

namespace tavrin::desktop::vault {
namespace {

namespace fs = std::filesystem;

// Kept in lower case, because the extension is lowered before the lookup: "Rent.PDF" is found as
// "pdf".
constexpr std::array<std::string_view, 13> kDocumentExtensions = {
    "pdf", "csv", "xlsx", "xls", "heic", "jpg", "jpeg", "png", "txt", "doc", "docx", "pages", "numbers"};

// A folder of nothing but separators, such as "/", comes out empty. The callers skip empty
// folders, so the root of the disk doesn't count as a containing folder.
std::string_view without_trailing_separators(std::string_view folder) {
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.remove_suffix(1);
  return folder;
}

std::string path_in_folder(std::string_view folder, std::string_view rest) {
  return std::string(without_trailing_separators(folder)) + "/" + std::string(rest);
}

// Setting bit 0x20 folds the drive letter to lower case. "C:/a.pdf" is absolute, while "C:a.pdf"
// has no separator after the colon and is treated as relative.
bool is_absolute_reference(std::string_view path) {
  const bool drive = path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') &&
                     path[1] == ':' && (path[2] == '/' || path[2] == '\\');
  return drive || path.starts_with("\\\\") || path.starts_with('/');
}

// The candidate with its links resolved, when it is a regular file inside one of the folders.
std::optional<std::string> contained_file(const std::string& candidate, std::string_view vault_folder,
                                          std::string_view home_folder) {
  std::error_code ec;
  // canonical needs an existing path and resolves links and ".." parts, so the comparison below
  // sees where the file really lies.
  const fs::path real = fs::canonical(candidate, ec);
  if (ec || !fs::is_regular_file(real, ec)) return std::nullopt;
  for (std::string_view root : {vault_folder, home_folder}) {
    if (without_trailing_separators(root).empty()) continue;
    const fs::path real_root = fs::canonical(std::string(root), ec);
    // A folder that can't be resolved is passed over, and the other one still gets its turn.
    if (ec) continue;
    // Compares whole path components, not characters: "/data/vault-old/a.pdf" is not inside
    // "/data/vault". The file must also go on past the folder's last component.
    const auto [end, at] = std::ranges::mismatch(real_root, real);
    if (end == real_root.end() && at != real.end()) return candidate;
  }
  return std::nullopt;
}
}  // namespace

std::optional<std::string> resolve_line_document(std::string_view reference, std::string_view vault_folder,
                                                 std::string_view notes_folder,
                                                 std::string_view period_folder,
                                                 std::string_view home_folder) {
  const std::string_view trimmed = text::trim(reference);
  if (trimmed.empty()) return std::nullopt;
  const auto slash = trimmed.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  const auto dot = name.rfind('.');
  // Turns away names without an extension, such as "rent", ".pdf" and "rent.".
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
  const std::string extension = text::ascii_lower(name.substr(dot + 1));
  if (std::ranges::find(kDocumentExtensions, extension) == kDocumentExtensions.end()) return std::nullopt;
  // A network share is never opened on an agent's word.
  if (trimmed.starts_with("\\\\") || trimmed.starts_with("//")) return std::nullopt;

  const auto contained = [&](const std::string& candidate) {
    return contained_file(candidate, vault_folder, home_folder);
  };
  if (!home_folder.empty() && trimmed.starts_with('~')) {
    std::string_view rest = trimmed.substr(1);
    while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
    // The empty vault argument leaves home as the one folder the file may lie in.
    return contained_file(path_in_folder(home_folder, rest), {}, home_folder);
  }
  if (is_absolute_reference(trimmed)) return contained(std::string(trimmed));
  // The order is the priority. For "old/rent.pdf" the period folder is tried with the full
  // reference first, then with "rent.pdf" under attachments-to-send, then with "rent.pdf"
  // directly.
  const std::pair<std::string_view, std::string> candidates[] = {
      {vault_folder, path_in_folder(vault_folder, trimmed)},
      {notes_folder, path_in_folder(notes_folder, trimmed)},
      {period_folder, path_in_folder(period_folder, trimmed)},
      {period_folder, path_in_folder(path_in_folder(period_folder, "attachments-to-send"), name)},
      {period_folder, path_in_folder(period_folder, name)},
  };
  // The folder travels with its candidate because an unset one would turn "rent.pdf" into
  // "/rent.pdf", at the root of the disk.
  for (const auto& [folder, candidate] : candidates)
    if (!without_trailing_separators(folder).empty())
      if (auto file = contained(candidate)) return file;
  return std::nullopt;
}

}  // namespace tavrin::desktop::vault
