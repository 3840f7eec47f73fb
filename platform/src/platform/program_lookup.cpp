#include "platform/program_lookup.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/host.h"

namespace tavrin::platform {

std::optional<std::filesystem::path> program_name_candidates(const std::filesystem::path& folder,
                                                             std::string_view name) {
  std::filesystem::path candidate = folder / std::string(name);
  std::error_code ec;
  auto status = std::filesystem::symlink_status(candidate, ec);
  if (ec || status.type() != std::filesystem::file_type::regular) return std::nullopt;
  if (::access(candidate.c_str(), X_OK) != 0) return std::nullopt;
  return candidate;
}

std::optional<std::filesystem::path> find_program_beside_exe(std::string_view name) {
  std::error_code ec;
  auto exe = current_executable_path(ec);
  if (ec || !exe.has_parent_path()) return std::nullopt;
  return program_name_candidates(exe.parent_path(), name);
}

std::optional<std::filesystem::path> find_program_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  return find_program_in_search_list(path, name);
}

std::optional<std::filesystem::path> find_program_in_search_list(std::string_view search_list,
                                                                 std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  std::stringstream folders{std::string(search_list)};
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty() || folder.front() != '/') continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / std::string(name);
    std::error_code ec;
    if (std::filesystem::status(candidate, ec).type() != std::filesystem::file_type::regular) continue;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

}  // namespace tavrin::platform
