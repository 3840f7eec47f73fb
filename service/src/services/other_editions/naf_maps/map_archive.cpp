/*
 * Moves map folders between the live root and the archive root, and lists the archive. Both moves
 * take the same path: trim the slug, check that it names a real map folder, check that the target
 * is free, read the display name, create the target root, then rename once. Every refusal comes
 * before the rename takes effect, so the folder is then still where it was. Nothing is remembered
 * between calls; the folders on disk are the only record.
 */
#include "services/other_editions/naf_maps/map_archive.h"

#include <fcntl.h>
#include <stdio.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "base/error.h"
#include "decisions/card_frontmatter/card_frontmatter.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"
#include "utils/map_notes.h"

namespace tavrin::services {

namespace fs = std::filesystem;

namespace {

// A map is a real folder holding a regular map.md, neither reached through a link: a link could
// point out of the vault, and the notes snapshot does not follow links either.
bool is_map_folder(const fs::path& folder) {
  // symlink_status describes a link itself, not its target, so a linked folder or map.md fails the
  // type test. The error code needs no look: a path that cannot be examined has neither type.
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return false;
  return fs::is_regular_file(fs::symlink_status(folder / "map.md", ec));
}

// One plain folder name: not empty, not hidden or a parent step, no separator or drive mark.
bool usable_slug(std::string_view slug) {
  // The leading-dot test covers "." and ".." as well as hidden names.
  return !slug.empty() && !slug.starts_with('.') && slug.find_first_of("/\\:") == std::string_view::npos;
}

std::string os_error(const std::error_code& ec) {
  return ec.message();
}

// One rename that never replaces what appeared at `to` since it was checked (an empty folder
// there would otherwise be replaced silently).
std::error_code move_folder(const fs::path& from, const fs::path& to) {
  // With RENAME_NOREPLACE the kernel checks and renames in one step, failing with EEXIST if the
  // target exists. A rename does not cross file systems, so both roots must be on the same one.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  return {errno, std::system_category()};
}

}  // namespace

std::string read_map_name(const fs::path& map_file, std::string_view slug) {
  auto text = utils::file_io::read_text(map_file, utils::kMapNoteLimit);
  if (!text || !text::is_valid_utf8(*text)) return std::string(slug);
  auto name = decisions::card_frontmatter_value(*text, "name");
  return name ? std::move(*name) : std::string(slug);
}

std::vector<ListedMap> list_archived_maps(const fs::path& vault) {
  std::vector<ListedMap> out;
  std::error_code ec;
  // The error_code form makes a missing archive an empty list instead of an exception.
  fs::directory_iterator it(vault / kArchivedMapsRoot, ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    // A step that fails ends the listing with the maps gathered so far.
    if (ec) break;
    const fs::path folder = it->path();
    if (!is_map_folder(folder)) continue;
    std::string slug = text::utf8_lossy(folder.filename().string());
    std::string name = read_map_name(folder / "map.md", slug);
    out.push_back({std::move(slug), std::move(name)});
  }
  std::sort(out.begin(), out.end(), [](const ListedMap& a, const ListedMap& b) {
    // Folder names are unique within one directory, so equal slugs can only come from the lossy
    // UTF-8 conversion; the name then settles the order.
    return a.slug != b.slug ? a.slug < b.slug : a.name < b.name;
  });
  return out;
}

Result<decisions::MovedMap> archive_map_folder(const fs::path& vault, std::string_view given) {
  const std::string slug(text::trim(given));
  const std::string live = fmt::format("{}/{}", kMapsRoot, slug);
  // usable_slug must stay first: the slug is joined into a path, and the short circuit keeps
  // something like "../x" from being looked up on disk.
  if (!usable_slug(slug) || !is_map_folder(vault / live))
    return fail(ErrorKind::not_found, fmt::format("there is no map `{0}` ({1}/{0}/map.md)", slug, kMapsRoot));
  // The count includes the map being archived, so two is the least that leaves one behind. An
  // unknown slug has already been refused above, even when only one map is left.
  if (list_vault_growth_maps(vault).size() < 2)
    return fail(
        fmt::format("`{}` is the only map: add the next product before you stop tracking this one, or Home "
                    "has nothing to draw",
                    slug));
  const std::string archived = fmt::format("{}/{}", kArchivedMapsRoot, slug);
  // Gives a clear message for the usual case; a folder that appears after this check is still
  // caught by the rename.
  if (utils::file_io::entry_exists(vault / archived))
    return fail(
        fmt::format("{}/ already exists: move or rename it before archiving `{}` again", archived, slug));
  // Read before the move, since this path no longer exists afterwards.
  std::string name = read_map_name(vault / live / "map.md", slug);
  std::error_code ec;
  // A root that already exists is not an error here.
  fs::create_directories(vault / kArchivedMapsRoot, ec);
  if (ec) return fail(ErrorKind::io, fmt::format("cannot create the archive: {}", os_error(ec)));
  ec = move_folder(vault / live, vault / archived);
  if (ec) return fail(ErrorKind::io, fmt::format("cannot move {} to {}: {}", live, archived, os_error(ec)));
  return decisions::MovedMap{slug, std::move(name), archived};
}

// The mirror of archive_map_folder without the count, since restoring can only add a live map. A
// slug already in use is reported as busy, and the result carries the live path.
Result<decisions::MovedMap> restore_archived_map(const fs::path& vault, std::string_view given) {
  const std::string slug(text::trim(given));
  const std::string archived = fmt::format("{}/{}", kArchivedMapsRoot, slug);
  if (!usable_slug(slug) || !is_map_folder(vault / archived))
    return fail(ErrorKind::not_found,
                fmt::format("there is no archived map `{0}` ({1}/{0}/map.md)", slug, kArchivedMapsRoot));
  const std::string live = fmt::format("{}/{}", kMapsRoot, slug);
  if (utils::file_io::entry_exists(vault / live))
    return fail(ErrorKind::busy, fmt::format("{}/ exists already: a live map has the slug `{}`", live, slug));
  std::string name = read_map_name(vault / archived / "map.md", slug);
  std::error_code ec;
  fs::create_directories(vault / kMapsRoot, ec);
  if (ec) return fail(ErrorKind::io, fmt::format("cannot create {}: {}", kMapsRoot, os_error(ec)));
  ec = move_folder(vault / archived, vault / live);
  if (ec) return fail(ErrorKind::io, fmt::format("cannot move {} back: {}", archived, os_error(ec)));
  return decisions::MovedMap{slug, std::move(name), live};
}

}  // namespace tavrin::services
