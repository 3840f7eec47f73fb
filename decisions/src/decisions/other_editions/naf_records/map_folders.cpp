/*
 * Picks the maps of a scheme, and the records of one map, out of a snapshot by path alone. Both
 * walks normalise each key before matching it, so keys written with backslashes or a leading "./"
 * are found too. Different raw keys can therefore end up as the same path: list_maps returns an
 * entry for each, while load_map lets the later key win for map.md and tallies.md.
 */
#include "decisions/other_editions/naf_records/map_folders.h"

#include <algorithm>

#include "decisions/other_editions/naf_graph/graph_words.h"

namespace tavrin::decisions {

std::string normalise_relative_path(std::string_view path) {
  std::string out(path);
  // Must come before the prefix is stripped: `.\./a` starts with "./" only once its backslash is
  // turned.
  std::replace(out.begin(), out.end(), '\\', '/');
  std::size_t start = 0;
  while (std::string_view(out).substr(start).starts_with("./")) start += 2;
  return out.substr(start);
}

std::vector<std::pair<std::string, std::string>> list_maps(const MapScheme& scheme,
                                                           const NotesSnapshot& notes) {
  std::vector<std::pair<std::string, std::string>> maps;
  for (const auto& [key, text] : notes.files)
    if (auto entry = map_entry_from_path(scheme.maps_dir, normalise_relative_path(key), text))
      maps.push_back(std::move(*entry));
  // The snapshot is ordered by raw key, which can differ from the order of the names once
  // backslash keys are normalised.
  std::sort(maps.begin(), maps.end());
  return maps;
}

std::vector<std::pair<std::string, std::string>> list_growth_maps(const NotesSnapshot& notes) {
  return list_maps(growth_map_scheme(), notes);
}

std::optional<LoadedMap> load_map(const MapScheme& scheme, const NotesSnapshot& notes, std::string_view map) {
  // The closing "/" keeps `acme` from also matching a folder named `acme2`.
  const std::string map_prefix = std::string(scheme.maps_dir) + "/" + std::string(map) + "/";
  const std::string who_prefix = std::string(scheme.who_dir) + "/";
  LoadedMap out;
  // Held apart because `LoadedMap::map_file` cannot express absence, and a missing map.md decides
  // the result.
  std::optional<RecordText> map_file;
  for (const auto& [key, text] : notes.files) {
    std::string path = normalise_relative_path(key);
    if (!path.ends_with(".md")) continue;
    if (path.starts_with(who_prefix)) {
      // A file under the who folder is a who file or nothing, even when it also lies under
      // the map's folder.
      if (std::string_view(path).substr(who_prefix.size()).find('/') == std::string_view::npos)
        out.who.push_back({std::move(path), text});
      continue;
    }
    if (!path.starts_with(map_prefix)) continue;
    const std::string_view rest = std::string_view(path).substr(map_prefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) {
      if (rest == "tallies.md") {
        out.tallies = RecordText{std::move(path), text};
      } else if (rest == "map.md") {
        map_file = RecordText{std::move(path), text};
      }
      continue;
    }
    // Records lie exactly one folder down; `parties/old/deep.md` is left out.
    if (rest.substr(slash + 1).find('/') != std::string_view::npos) continue;
    const std::string_view folder = rest.substr(0, slash);
    std::vector<RecordText>* list = folder == "parties"         ? &out.parties
                                    : folder == "opportunities" ? &out.opportunities
                                    : folder == "assets"        ? &out.assets
                                                                : nullptr;
    // `rest` and `folder` are views into `path`, so the list is chosen before `path` is moved
    // away, and neither view may be read afterwards.
    if (list) list->push_back({std::move(path), text});
  }
  if (!map_file) return std::nullopt;
  out.map = std::string(map);
  out.map_file = std::move(*map_file);
  return out;
}

std::optional<LoadedMap> load_growth_map(const NotesSnapshot& notes, std::string_view map) {
  return load_map(growth_map_scheme(), notes, map);
}

}  // namespace tavrin::decisions
