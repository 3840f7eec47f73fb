// Names and dated folders of imported voice and media notes, and an identity's photo and voice
// folders. All dates are UTC: a capture time with an offset is converted first.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::utils {

// "<%Y%m%d %H%M%S of the UTC capture time>-<first 8 characters of id, upper-cased>". An
// unreadable capture time stands for now.
std::string voice_memo_filename_stamp(std::string_view capture_time, std::string_view id);

// Reads a name made by voice_memo_filename_stamp (without extension) back into the capture
// time "YYYY-MM-DDTHH:MM:SSZ" and the identifier; none for any other shape.
std::optional<std::pair<std::string, std::string>> voice_memo_filename_datetime(std::string_view name);

// <root>/voice/<Y>/<m>/<d>/<name>.md
std::filesystem::path voice_dated_path(const std::filesystem::path& root, std::string_view capture_time,
                                       std::string_view name);
// <root>/<folder>/voice/<Y>/<m>/<d>/<name>.md
std::filesystem::path voice_dated_path_in_folder(const std::filesystem::path& root, std::string_view folder,
                                                 std::string_view capture_time, std::string_view name);
// <root>/<folder>/media/<Y>/<m>/<d>/<name>.md
std::filesystem::path dated_media_file_path(const std::filesystem::path& root, std::string_view folder,
                                            std::string_view capture_time, std::string_view name);

// The identity's existing `leaf` ("photos" or "voice") folders under `base`: the identity's own
// folder first, then <identity root>/local/<machine>. Empty, with a warning, without an identity
// (none).
std::vector<std::filesystem::path> identity_leaf_dirs(const std::filesystem::path& base,
                                                      const std::optional<std::string>& identity_folder,
                                                      std::string_view leaf, std::string_view machine);

// Whether `path` may belong to the identity whose folder below `base` is `identity_folder`: true
// without an identity and for a path outside `base`; else whether the path's remainder below
// `base` begins with the folder's text (a plain text prefix, so "me/local/pc2/x.md" lies in
// "me/local/pc").
bool path_in_identity_folder(const std::filesystem::path& path, const std::filesystem::path& base,
                             const std::optional<std::string>& identity_folder);

// <base>/<identity folder>/media when that is a folder, else nothing. Empty, with a warning,
// without an identity (none).
std::vector<std::filesystem::path> identity_media_dirs(const std::filesystem::path& base,
                                                       const std::optional<std::string>& identity_folder);

}  // namespace tavrin::utils
