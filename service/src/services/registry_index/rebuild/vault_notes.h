// Finding and classifying the vault notes the index covers: note walks, the photos/voice/media
// folders below the registry folder, item kinds, identities and the machine's folder slug.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::services {

// Every file with the extension "md" (case-sensitive) below `dir`, at any depth, each folder's
// entries in byte order of their names, so the order does not depend on the file system. A
// missing folder gives an empty list; the first listing error ends the walk and is returned.
// Links to folders are not followed, so a looping tree still ends.
Result<std::vector<std::filesystem::path>> list_markdown_files(const std::filesystem::path& dir);
// The same list as path texts in the system's own bytes, for walks over the whole vault where
// building a path object per note would cost more than the listing.
Result<std::vector<std::string>> list_markdown_paths(const std::filesystem::path& dir);
// The same notes in the same order, each passed to `found` as the walk reaches it, on the calling
// thread, so their use can begin before the walk ends. A folder that cannot be listed is passed
// to `skipped` and the walk goes on past it.
void walk_markdown_paths(const std::filesystem::path& dir, const std::function<void(std::string&&)>& found,
                         const std::function<void(const std::string&, const Error&)>& skipped);

// Appends the folders named `name` found at most six levels below `root`; does not look inside a
// match nor into "_unmapped" folders. Listing errors are swallowed.
void find_named_dirs(const std::filesystem::path& root, std::string_view name, int depth,
                     std::vector<std::filesystem::path>& out);
std::vector<std::filesystem::path> find_photos_dirs(const std::filesystem::path& root);
std::vector<std::filesystem::path> find_voice_dirs(const std::filesystem::path& root);
std::vector<std::filesystem::path> find_media_dirs(const std::filesystem::path& root);
// The three lists above from one walk, each as its own function gives it.
struct NoteDirs {
  std::vector<std::filesystem::path> photos, voice, media;
};
NoteDirs find_note_dirs(const std::filesystem::path& root);

// True when a component of `path`, split on "/" and "\", is exactly `name`.
bool path_has_component(std::string_view path, std::string_view name);

// "voice_memo", "video" or "photo" from the note's folder and its media type.
std::string item_kind_from_path(std::string_view path, const std::optional<std::string>& media_type);

// The first folder below `registry_dir` on the way to `path`; none outside it, or when that
// folder is empty or hidden.
std::optional<std::string> identity_from_registry_path(const std::filesystem::path& path,
                                                       const std::filesystem::path& registry_dir);

// Lower-case ASCII letters and digits, other runs as one "-", no "-" at the ends;
// "unknown-mac" when nothing is left.
std::string slugify_machine_name(std::string_view name);

// A path as UTF-8 text; invalid byte sequences become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace tavrin::services
