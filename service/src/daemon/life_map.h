// The service side of the life map screen: the life map's notes under the notes folder (found by
// their "Notes/..." vault paths, read into a snapshot, written whole through utils/files/atomic_write), the
// people of the life log, the sync that writes the notes the map lacks, and the answers of the
// view, person and say routes as JSON values with `ok`.
//
// Writes of one note are serialised inside this process, so two says on one note both land;
// a write never goes through a link that leaves the notes folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "codec/describe.h"
#include "daemon/server/query_records.h"
#include "decisions/other_editions/life_records/life_say.h"
#include "decisions/other_editions/life_records/person_kind.h"
#include "decisions/other_editions/naf_records/map_folders.h"
#include "models/app_config.h"

namespace tavrin::daemon {

// The file a "Notes/..." vault path names below `notes_dir`; nothing for another first piece,
// an empty or ".." piece (at "/" or "\"), or a ":" anywhere.
std::optional<std::filesystem::path> life_map_disk_path(const std::filesystem::path& notes_dir,
                                                        std::string_view vault_path);

// Every ".md" file below the life scheme's maps and who roots, keyed by its vault path. Links
// are not followed; unreadable and non-UTF-8 files are left out.
decisions::NotesSnapshot life_map_snapshot(const std::filesystem::path& notes_dir);

// Writes the whole note through a temporary sibling renamed over it (utils/files/atomic_write). Errors:
// "<vault path> is not a life map path" (also for a target or folder that a link takes out of the notes
// folder), else the system's text. The caller holds the note's write lock.
Result<> write_life_map_file(const std::filesystem::path& notes_dir, std::string_view vault_path,
                             std::string_view text);

struct LifeMapPeople {
  std::vector<decisions::Person> people;  // in the listing's order; never the user
  std::optional<std::string> user_name;
};
LifeMapPeople load_life_people(const models::AppConfig& config);

// Writes the notes the life map lacks, in order; their number, or the first failure's text
// (the notes before it stay written).
Result<std::size_t> sync_life_map(const models::AppConfig& config, std::string_view today);

// [{"key": "family", "label_key": "people_who_family"}, ...] in the given order.
nlohmann::json who_options(std::span<const decisions::LifeSayRing> values);

struct SayBody {
  std::string slug;
  decisions::LifeSayRing who = decisions::LifeSayRing::close;
  std::string words;
};
template <class V>
void describe(V& v, SayBody& r) {
  v.record("SayBody");
  v(codec::field("slug", r.slug));
  v(codec::field("who", r.who));
  v(codec::field("words", r.words).or_default());
}

// The replies of the routes, each an object with `ok` (and `error` when false).
nlohmann::json life_map_view_reply(const models::AppConfig& config, const server::LifeMapViewQuery& query,
                                   std::string_view today);
nlohmann::json life_map_person_reply(const models::AppConfig& config, std::string_view slug,
                                     std::string_view today);
nlohmann::json life_map_say_reply(const models::AppConfig& config, const SayBody& body,
                                  std::string_view today);
nlohmann::json life_map_sync_reply(const models::AppConfig& config, std::string_view today);

}  // namespace tavrin::daemon
