/*
 * Keeps the life map as Markdown notes under the notes folder and answers its pages as JSON.
 * life_map_snapshot reads the notes into memory under "Notes/..." keys, the decisions functions
 * work out drawings, placements and new texts from them, and write_life_map_file puts changed
 * texts back. Syncing and saying both take a note's write lock before they write it. Notes are
 * read again for every reply, so a change on disk shows in the next one.
 */
#include "daemon/life_map.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "codec/json_read.h"
#include "codec/json_write.h"
#include "daemon/life_months.h"
#include "daemon/life_people.h"
#include "decisions/i18n/locale.h"
#include "decisions/other_editions/life_records/life_import.h"
#include "decisions/other_editions/life_records/scheme_words.h"
#include "decisions/other_editions/naf_draw/entry.h"
#include "decisions/other_editions/naf_records/log_lines.h"
#include "decisions/other_editions/naf_records/map_scheme.h"
#include "decisions/other_editions/naf_records/map_view.h"
#include "models/derived_settings.h"
#include "services/path_guard.h"
#include "services/round_paths.h"
#include "text/utf8.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"

namespace tavrin::daemon {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kLifeMap = "life";
constexpr std::int64_t kWindowDays = 14;
// The person reply offers the choices in this order.
constexpr decisions::LifeSayRing kAllWho[] = {
    decisions::LifeSayRing::family,    decisions::LifeSayRing::close,
    decisions::LifeSayRing::friend_,   decisions::LifeSayRing::colleague,
    decisions::LifeSayRing::neighbour, decisions::LifeSayRing::acquaintance};

json failure(std::string error) {
  return json{{"ok", false}, {"error", std::move(error)}};
}

// Built on the first call and then shared. The lookup's result is dereferenced unchecked, so this
// edition must have its words.
const decisions::SchemeWords& life_words() {
  static const decisions::SchemeWords words = *decisions::map_scheme_words(decisions::Edition::tavrin);
  return words;
}

// Nothing when no map can be built from the notes; callers have to handle that case.
std::optional<decisions::MapScreen> life_screen(const decisions::NotesSnapshot& notes,
                                                std::string_view today) {
  return decisions::build_map_view(decisions::life_map_scheme(), notes, kLifeMap, today, kWindowDays,
                                   life_words().ring_labels);
}

// The label of `key` in the pairs, else the key.
std::string label_of(const decisions::WordPairs& pairs, std::string_view key) {
  for (const auto& [k, label] : pairs)
    if (k == key) return label;
  return std::string(key);
}

// Whether the target, and every folder above it up to the notes folder, stays inside the notes
// folder once links are followed.
bool stays_in_notes(const fs::path& notes_dir, const fs::path& target) {
  std::error_code ec;
  // Both paths are made absolute so that they can be compared; a path that cannot be resolved
  // counts as outside.
  const fs::path root = fs::absolute(notes_dir, ec);
  if (ec) return false;
  const fs::path file = fs::absolute(target, ec);
  if (ec) return false;
  return services::path_beneath_roots(file, {root}, "the notes folder").has_value() &&
         services::path_stays_within(file.string(), root.string());
}

}  // namespace

// Turns a vault path into a place on disk, looking only at the text: "Notes/life/a.md" becomes
// life/a.md below notes_dir, while "Notes/", "Notes/a//b" and "Notes/../x" give nothing. Links are
// not examined here; that is left to stays_in_notes.
std::optional<fs::path> life_map_disk_path(const fs::path& notes_dir, std::string_view vault_path) {
  constexpr std::string_view kPrefix = "Notes/";
  if (!vault_path.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = vault_path.substr(kPrefix.size());
  // On Windows a colon can name a drive or a file's alternate stream.
  if (rest.find(':') != std::string_view::npos) return std::nullopt;
  std::size_t start = 0;
  for (;;) {
    // A backslash separates pieces on every platform, so "..\x" is refused even where a backslash
    // is an ordinary character in a file name.
    const std::size_t end = rest.find_first_of("/\\", start);
    const std::string_view piece =
        rest.substr(start, end == std::string_view::npos ? rest.npos : end - start);
    // The empty piece matters as much as "..": for "Notes//etc" the rest is "/etc", and joining an
    // absolute path would replace notes_dir altogether.
    if (piece.empty() || piece == "..") return std::nullopt;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return notes_dir / fs::path(std::string(rest));
}

// Gathers the Markdown notes below the scheme's two folders. Whatever cannot be read is left out
// without an error, so a missing folder simply adds no notes and a new vault gives an empty
// snapshot.
decisions::NotesSnapshot life_map_snapshot(const fs::path& notes_dir) {
  decisions::NotesSnapshot notes;
  const auto& scheme = decisions::life_map_scheme();
  for (std::string_view root_path : {scheme.maps_dir, scheme.who_dir}) {
    const auto root = life_map_disk_path(notes_dir, root_path);
    if (!root) continue;
    std::error_code ec;
    fs::recursive_directory_iterator it(*root, fs::directory_options::skip_permission_denied, ec);
    // An error during the walk ends it for this folder, but the notes read so far are kept.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code status_ec;
      // symlink_status does not follow links, so linked notes are passed over together with
      // folders.
      if (it->symlink_status(status_ec).type() != fs::file_type::regular || status_ec) continue;
      if (it->path().extension() != ".md") continue;
      const fs::path relative = it->path().lexically_relative(notes_dir);
      if (relative.empty() || *relative.begin() == "..") continue;
      // Keys have to be valid UTF-8 with forward slashes to match the vault paths the decisions
      // functions use; a file name that is not valid UTF-8 gets a key that differs from its name
      // on disk.
      std::string key = text::utf8_lossy(relative.generic_string());
      utils::file_io::replace_all(key, "\\", "/");
      auto text = utils::file_io::read_utf8_text(it->path());
      if (!text) continue;
      notes.files.insert_or_assign("Notes/" + key, std::move(*text));
    }
  }
  return notes;
}

// Refuses a path that leaves the notes folder, creates the folders above the note and then
// replaces it atomically. It takes no lock itself: a caller must hold the note's NoteWriteLock, as
// both callers here do for every path that maps to a place on disk.
Result<> write_life_map_file(const fs::path& notes_dir, std::string_view vault_path, std::string_view text) {
  const auto target = life_map_disk_path(notes_dir, vault_path);
  // Checked before any folder is created, so a refused path leaves nothing behind.
  if (!target || !stays_in_notes(notes_dir, *target))
    return fail(ErrorKind::invalid_input, std::string(vault_path) + " is not a life map path");
  std::error_code ec;
  fs::create_directories(target->parent_path(), ec);
  if (ec) return fail(ErrorKind::io, ec.message());
  // The folders may have been made through a link only now.
  if (!stays_in_notes(notes_dir, *target))
    return fail(ErrorKind::invalid_input, std::string(vault_path) + " is not a life map path");
  if (auto written = utils::atomic_write_file_blocking(*target, text); !written)
    return fail(written.error().kind(), written.error().to_string());
  return {};
}

LifeMapPeople load_life_people(const models::AppConfig& config) {
  // The months come first because the list of people is built from them.
  const auto months = list_life_months(models::app_config_notes_dir(config) / "life" / "months");
  const LifePeople listed = list_life_people(models::app_config_registry_dir(config), months);
  LifeMapPeople out;
  // Goes through JSON to turn the listed person into the decisions type; a person whose JSON does
  // not fit that type is left out.
  for (const auto& person : listed.people)
    if (auto read = codec::from_json_value<decisions::Person>(codec::to_json_value(person)))
      out.people.push_back(std::move(*read));
  if (listed.me) out.user_name = listed.me->name;
  return out;
}

// Works out every file from one snapshot and then writes them one by one. The first failed write
// ends the run with its error, and the files written before it stay as they are; the count is
// returned only when all were written.
Result<std::size_t> sync_life_map(const models::AppConfig& config, std::string_view today) {
  const fs::path notes_dir = models::app_config_notes_dir(config);
  const auto notes = life_map_snapshot(notes_dir);
  const auto people = load_life_people(config);
  const auto files = decisions::import_life_people(people.people, people.user_name, notes, today);
  for (const auto& file : files) {
    const auto target = life_map_disk_path(notes_dir, file.path);
    std::optional<utils::NoteWriteLock> lock;
    // A path with no place on disk gets no lock, and the write below then refuses it. The lock
    // ends with each round of the loop, so two notes are never locked at once.
    if (target) lock.emplace(*target);
    if (auto written = write_life_map_file(notes_dir, file.path, file.text); !written)
      return fail(std::move(written.error()));
  }
  return files.size();
}

// The key is the value's JSON spelling: one spelled "close" gives the label key
// "people_who_close".
json who_options(std::span<const decisions::LifeSayRing> values) {
  json out = json::array();
  for (const auto value : values) {
    const std::string key = codec::to_json_value(value).get<std::string>();
    out.push_back({{"key", key}, {"label_key", "people_who_" + key}});
  }
  return out;
}

json life_map_view_reply(const models::AppConfig& config, const server::LifeMapViewQuery& query,
                         std::string_view today) {
  const auto notes = life_map_snapshot(models::app_config_notes_dir(config));
  const std::string view = query.view.value_or("map");
  // An unknown view is refused by name; a missing one has already become "map".
  if (view != "map" && view != "network" && view != "lifelines")
    return failure(view + " is not a view of the life map");
  const auto locale = decisions::parse_locale(query.locale.value_or(""));
  decisions::ViewOpts options;
  options.focus_party = query.focus;
  const auto svg = decisions::draw_map_views(notes, kLifeMap, view, today, life_words(), locale, options);
  // Built even when the caller did not ask for the screen, because the number of people comes from
  // it.
  const auto screen = life_screen(notes, today);
  // A map that cannot be drawn is still a success, with a null svg and, without a screen, zero
  // people. The full screen is sent only when the query says true; absent counts as false.
  return json{{"ok", true},
              {"svg", svg ? json(*svg) : json(nullptr)},
              {"people", screen ? screen->summary.parties.size() : 0},
              {"screen", screen && query.screen == true ? codec::to_json_value(*screen) : json(nullptr)}};
}

json life_map_person_reply(const models::AppConfig& config, std::string_view slug, std::string_view today) {
  const auto notes = life_map_snapshot(models::app_config_notes_dir(config));
  const auto screen = life_screen(notes, today);
  if (!screen) return failure("the life map is not built yet");
  const auto& parties = screen->summary.parties;
  const auto party = std::ranges::find(parties, slug, &decisions::PlacedParty::slug);
  if (party == parties.end()) return failure(std::string(slug) + " is not on the map");

  const auto note = notes.files.find(decisions::life_party_path(slug));
  json log = json::array();
  // Someone on the map without a note gets an empty log, not a failure.
  if (note != notes.files.end()) {
    std::string_view rest = note->second;
    while (!rest.empty()) {
      // Lines that are not log entries are passed over. On the last line without a newline `end`
      // is npos, so substr takes all that is left and the loop stops below.
      const auto end = rest.find('\n');
      if (const auto line = decisions::parse_log_line(rest.substr(0, end)))
        log.push_back({{"date", line->date}, {"event", line->event}, {"what", line->rest}});
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  // Months come from the people list, not from the map, so someone who is only on the map gets an
  // empty list.
  std::vector<std::string> months;
  for (const auto& person : load_life_people(config).people)
    if (person.slug == slug) {
      months = person.months;
      break;
    }
  return json{{"ok", true},
              {"slug", party->slug},
              {"name", party->name},
              {"ring", party->placement.ring_name},
              {"sector", label_of(life_words().sector_labels, party->sector)},
              {"kind", label_of(life_words().kind_labels_singular, party->kind)},
              {"log", std::move(log)},
              {"months", months},
              {"who", who_options(kAllWho)}};
}

// Changes only an existing record: a person without a note is refused here, since creating notes
// is the sync's work.
json life_map_say_reply(const models::AppConfig& config, const SayBody& body, std::string_view today) {
  const fs::path notes_dir = models::app_config_notes_dir(config);
  const std::string vault_path = decisions::life_party_path(body.slug);
  const auto target = life_map_disk_path(notes_dir, vault_path);
  if (!target) return failure("not a person on the map");
  // Read, change and write under the note's lock, so a concurrent say is not lost.
  utils::NoteWriteLock lock(*target);
  auto text = utils::file_io::read_utf8_text(*target);
  if (!text) return failure(body.slug + " has no record yet");
  const std::string changed = decisions::place_on_life_ring(*text, body.who, body.words, today);
  if (auto written = write_life_map_file(notes_dir, vault_path, changed); !written)
    return failure(written.error().to_string());
  return json{{"ok", true}};
}

// After a failure the reply gives no count, although earlier notes may already have been written.
json life_map_sync_reply(const models::AppConfig& config, std::string_view today) {
  auto written = sync_life_map(config, today);
  if (!written) return failure(written.error().to_string());
  return json{{"ok", true}, {"written", *written}};
}

}  // namespace tavrin::daemon
