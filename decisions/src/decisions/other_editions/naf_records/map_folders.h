// Finding maps in a notes snapshot. A map is the folder `<maps_dir>/<name>/` holding "map.md";
// beside it lie "tallies.md" and the sub-folders "parties", "opportunities" and "assets". Who
// files lie directly in the scheme's `who_dir` and belong to every map of the scheme. Nothing
// here reads a file: the caller takes the snapshot from the vault.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decisions/other_editions/naf_records/map_scheme.h"

namespace tavrin::decisions {

// Vault-relative paths with "/" separators to file texts, iterated in byte order of the paths.
// The service takes it of `Notes/brimlo/` (".md" files only) and stops after kNotesSnapshotLimit
// files, setting `cut_short`.
struct NotesSnapshot {
  std::map<std::string, std::string, std::less<>> files;
  bool cut_short = false;
};
inline constexpr std::size_t kNotesSnapshotLimit = 20000;

// One record file: its normalised vault-relative path and its whole text.
struct RecordText {
  std::string path;
  std::string text;
  friend bool operator==(const RecordText&, const RecordText&) = default;
};

// Everything gathered for one map; each list in snapshot order.
struct LoadedMap {
  std::string map;  // the folder name as the caller gave it
  RecordText map_file;
  std::vector<RecordText> parties;
  std::vector<RecordText> opportunities;
  std::vector<RecordText> assets;
  std::vector<RecordText> who;  // every who file of the scheme
  std::optional<RecordText> tallies;
};

// Every backslash becomes "/", then leading "./" are removed while the text starts with one.
std::string normalise_relative_path(std::string_view path);

// (map name, text of its map.md) for each map of the scheme, sorted by name, then text, in
// byte order. A map name never holds "/" and may be empty.
std::vector<std::pair<std::string, std::string>> list_maps(const MapScheme& scheme,
                                                           const NotesSnapshot& notes);
std::vector<std::pair<std::string, std::string>> list_growth_maps(const NotesSnapshot& notes);

// The texts of one map; none when it has no map.md. `map` is used as given.
std::optional<LoadedMap> load_map(const MapScheme& scheme, const NotesSnapshot& notes, std::string_view map);
std::optional<LoadedMap> load_growth_map(const NotesSnapshot& notes, std::string_view map);

}  // namespace tavrin::decisions
