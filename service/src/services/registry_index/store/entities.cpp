/*
 * Turns the frontmatter of one entity note into one row of the entities table and removes such
 * rows again by path. A write reads and parses the note, fills a plain row struct from the keys
 * its entity type uses, then binds that struct to an INSERT OR REPLACE. The text of the note's
 * path is the key that the writes, the deletes and the prune share, so they must spell it the same
 * way. The functions that take an index lock it themselves, while upsert_entity_row works on a
 * connection whose lock the caller holds.
 */
#include "services/registry_index/store/entities.h"

#include <sys/stat.h>

#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "base/log.h"
#include "decisions/question_cards/question_cards.h"
#include "services/registry_index/rebuild/vault_notes.h"
#include "services/registry_index/store/entities_note.h"
#include "services/registry_index/store/item_row.h"
#include "text/trim.h"
#include "utils/sqlite/statement.h"

namespace tavrin::services {

namespace {

constexpr std::string_view kLog = "tavrin::services::registry_index";

using codec::YamlValue;
using utils::sqlite::Connection;

// Holds the values of one row before binding. An empty optional is stored as NULL, while the plain
// members are written with whatever they hold, so an absent name becomes the empty text.
struct EntityRow {
  std::string file_path;
  std::string entity_type;
  std::string name;
  std::string slug;
  std::optional<std::string> date_start, date_end, confidence, related_people;
  std::optional<std::int64_t> asset_count;
  std::optional<std::int64_t> file_mtime;
  std::optional<std::string> status;
  std::int64_t is_me = 0;
  std::optional<std::string> best_photo_uuid, identity_id;
};

struct DateKeys {
  std::string_view start, end;
};

// Picks the frontmatter keys that feed date_start and date_end. The match is exact and
// case-sensitive: "person" reads first_seen and last_seen, but "Person" matches nothing and leaves
// both dates NULL.
std::optional<DateKeys> date_keys(std::string_view type) {
  if (type == "era" || type == "event") return DateKeys{"date_start", "date_end"};
  if (type == "person" || type == "device" || type == "group") return DateKeys{"first_seen", "last_seen"};
  if (type == "place") return DateKeys{"first_visit", "last_visit"};
  if (type == "source") return DateKeys{"date_range_start", "date_range_end"};
  if (type == "question") return DateKeys{"asked_at", "answered_at"};
  return std::nullopt;
}

// Joins the text members with commas, skipping members of other kinds: [rido, bob, 3] gives
// "rido,bob". A missing key or a value that is not a list gives none, while an empty list gives
// the empty text, so the two stay distinct in the table.
std::optional<std::string> joined_members(const YamlValue& front) {
  auto* v = note_key(front, "members");
  auto* list = v ? v->get<codec::YamlSequence>() : nullptr;
  if (!list) return std::nullopt;
  std::string out;
  bool first = true;
  for (const auto& item : *list) {
    const YamlValue* cur = &item;
    while (auto* t = cur->get<codec::YamlTagged>()) cur = t->value.get();
    auto* s = cur->get<std::string>();
    if (!s) continue;
    // The flag, not the length of the text so far, decides on the comma, so an empty first member
    // still counts: ['', bob] gives ",bob".
    if (!first) out += ',';
    out += *s;
    first = false;
  }
  return out;
}

// Builds the row; none when the note has no usable slug.
std::optional<EntityRow> entity_row(const YamlValue& front, const std::filesystem::path& registry_dir,
                                    const std::filesystem::path& path, EntityRowStyle style) {
  const bool upsert = style == EntityRowStyle::upsert;
  EntityRow row;
  row.entity_type = note_text(front, "entity_type").value_or(upsert ? "unknown" : "");
  row.name = note_text(front, "name").value_or("");
  auto slug = note_text(front, "slug");
  // A slug such as 42 is a number to YAML, so note_text reports it as missing and the note gets no
  // row.
  if (!slug || slug->empty()) return std::nullopt;
  row.slug = *slug;
  row.confidence = note_text(front, "confidence");
  if (upsert) row.asset_count = 0;
  // The first key holding a whole number of zero or more wins, in this order. With photo_count -3
  // and visit_count 12 the negative is passed over and 12 is stored; a photo_count of 0 ends the
  // search at 0.
  for (auto key : {"photo_count", "asset_count", "visit_count"}) {
    if (auto n = note_int(front, key); n && *n >= 0) {
      row.asset_count = *n;
      break;
    }
  }
  if (auto keys = date_keys(row.entity_type)) {
    row.date_start = note_text(front, keys->start);
    row.date_end = note_text(front, keys->end);
  }
  if (row.entity_type == "question") {
    // The question text replaces the name set above, but only when something is left after
    // trimming, so a blank question keeps the note's name.
    if (auto q = note_text(front, "question")) {
      auto words = text::trim(*q);
      if (!words.empty()) row.name = std::string(words);
    }
    row.status = note_text(front, "status").value_or("open");
  }
  row.file_mtime = readable_mtime_seconds(path.c_str());
  if (row.entity_type == "group") row.related_people = joined_members(front);
  if (row.entity_type == "person") {
    auto* me = note_key(front, "is_me");
    // Only a YAML boolean true sets the flag; a text value leaves it 0.
    auto* b = me ? me->get<bool>() : nullptr;
    row.is_me = b && *b ? 1 : 0;
  }
  row.best_photo_uuid = note_text(front, "best_photo_uuid");
  row.identity_id = identity_from_registry_path(path, registry_dir);
  row.file_path = path_text(path);
  return row;
}

Result<> write_entity_row(Connection& db, const EntityRow& row) {
  // The clock fills indexed_at inside the SQL, so from there on the parameter numbers run one
  // behind the column positions: status is the twelfth column but ?11. A new column must keep the
  // list, the numbers and the binds below in step.
  auto st = db.prepare_cached(
      "INSERT OR REPLACE INTO entities (file_path, entity_type, name, slug, date_start, date_end, "
      "confidence, "
      "related_people, asset_count, file_mtime, indexed_at, status, is_me, best_photo_uuid, identity_id) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, datetime('now'), ?11, ?12, ?13, ?14)");
  if (!st) return fail(st.error());
  // Each bind runs only if the ones before it succeeded, so the first error is the one returned
  // and the statement does not run half bound.
  Result<> ok = st->bind_text(1, row.file_path);
  if (ok) ok = st->bind_text(2, row.entity_type);
  if (ok) ok = st->bind_text(3, row.name);
  if (ok) ok = st->bind_text(4, row.slug);
  if (ok) ok = st->bind(5, row.date_start);
  if (ok) ok = st->bind(6, row.date_end);
  if (ok) ok = st->bind(7, row.confidence);
  if (ok) ok = st->bind(8, row.related_people);
  if (ok) ok = st->bind(9, row.asset_count);
  if (ok) ok = st->bind(10, row.file_mtime);
  if (ok) ok = st->bind(11, row.status);
  if (ok) ok = st->bind_int64(12, row.is_me);
  if (ok) ok = st->bind(13, row.best_photo_uuid);
  if (ok) ok = st->bind(14, row.identity_id);
  if (!ok) return ok;
  return st->run();
}

// Has three outcomes: an error when reading or parsing fails, an empty optional when the note has
// no usable slug, and otherwise the row. It touches no database, which lets a caller run it before
// locking.
Result<std::optional<EntityRow>> read_entity_note(const std::filesystem::path& registry_dir,
                                                  const std::filesystem::path& path,
                                                  EntityRowStyle style = EntityRowStyle::upsert) {
  // A question card is cut where the person's app and the card writers cut it.
  const bool card = path.parent_path().filename() == "questions";
  auto front =
      read_note_frontmatter(path, "Failed to read entity file: ", "Failed to parse YAML frontmatter in ",
                            card ? decisions::kQuestionCardFrontmatter : text::FrontmatterRules{});
  if (!front) return fail(std::move(front.error()));
  return entity_row(*front, registry_dir, path, style);
}

Result<> delete_entity_path(Connection& db, const std::string& key) {
  auto st = db.prepare_cached("DELETE FROM entities WHERE file_path = ?1");
  if (!st) return fail(st.error());
  if (auto r = st->bind_text(1, key); !r) return r;
  return st->run();
}

}  // namespace

Result<bool> upsert_entity_row(Connection& db, const std::filesystem::path& registry_dir,
                               const std::filesystem::path& path, EntityRowStyle style) {
  auto row = read_entity_note(registry_dir, path, style);
  if (!row) return fail(std::move(row.error()));
  if (!*row) return false;
  if (auto r = write_entity_row(db, **row); !r) return fail(std::move(r.error()));
  return true;
}

Result<> registry_upsert_entity(const RegistryIndex& index, const std::filesystem::path& path) {
  auto row = read_entity_note(index.registry_dir, path);
  if (!row) return fail(std::move(row.error()));
  // Returns before locking, so a row already stored under this path stays as it is.
  if (!*row) return {};
  auto lock = index.lock();
  return write_entity_row(lock.db(), **row);
}

Result<> registry_delete_entity(const RegistryIndex& index, const std::filesystem::path& path) {
  auto lock = index.lock();
  return delete_entity_path(lock.db(), path_text(path));
}

Result<std::size_t> registry_prune_orphaned_questions(const RegistryIndex& index) {
  std::error_code ec;
  // Opened only to learn whether the registry can be listed; its entries are not read. Without
  // this check an unavailable registry could be taken for deleted notes.
  std::filesystem::directory_iterator listing(index.registry_dir, ec);
  if (ec) {
    TV_WARN(kLog, "Skipping orphaned-question prune: registry not listable at {}",
            path_text(index.registry_dir));
    return std::size_t{0};
  }
  // Held until the return, so the paths selected and the rows deleted belong to one locked
  // stretch.
  auto lock = index.lock();
  auto& db = lock.db();
  std::vector<std::string> paths;
  {
    // The inner scope ends this SELECT before the deletes below change the same table.
    auto st = db.prepare("SELECT file_path FROM entities WHERE entity_type = 'question'");
    if (!st) return fail(st.error());
    while (true) {
      auto more = st->step();
      if (!more) return fail(more.error());
      if (!*more) break;
      auto p = st->text(0);
      if (!p) return fail(p.error());
      paths.push_back(std::move(*p));
    }
  }
  std::vector<std::string> orphans;
  for (auto& p : paths) {
    std::filesystem::path file(p);
    // A bare file name has no folder to check, so its row is kept.
    if (!file.has_parent_path()) continue;
    std::error_code ec_dir;
    // A missing folder means the whole tree moved or is not synced yet: keep its rows.
    if (!std::filesystem::is_directory(file.parent_path(), ec_dir)) continue;
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) continue;
    orphans.push_back(p);
  }
  for (const auto& p : orphans) {
    if (auto r = delete_entity_path(db, p); !r) return fail(std::move(r.error()));
    TV_INFO(kLog, "Pruned orphaned question entity: {}", p);
  }
  return orphans.size();
}

Result<EntityGenerationResult> run_entity_generation() {
  TV_DEBUG(kLog, "Entity generation skipped — Quobel has no knowledge graph");
  return EntityGenerationResult{};
}

}  // namespace tavrin::services
