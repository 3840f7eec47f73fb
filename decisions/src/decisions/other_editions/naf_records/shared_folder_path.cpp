/*
 * Cuts the remark off a shared folder entry and keeps the path only if its first characters mark
 * it as absolute; the file system is not consulted.
 */
#include "decisions/other_editions/naf_records/shared_folder_path.h"

#include "text/trim.h"

namespace tavrin::decisions {

std::optional<std::string> shared_folder_path(std::string_view entry) {
  // Without a remark the search gives npos, and the whole entry is kept.
  std::string_view path = text::trim(entry.substr(0, entry.find(" (")));
  if (path.empty()) return std::nullopt;
  const bool rooted = path.front() == '/' || path.front() == '~';
  const bool drive = path.size() >= 3 &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && (path[2] == '/' || path[2] == '\\');
  if (!rooted && !drive) return std::nullopt;
  return std::string(path);
}

}  // namespace tavrin::decisions
