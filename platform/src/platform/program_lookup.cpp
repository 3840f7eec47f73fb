#include "platform/program_lookup.h"

#include <unistd.h>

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

}  // namespace tavrin::platform
