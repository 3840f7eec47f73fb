/*
 * Folds a batch of breadcrumb entries into a source's data.json and renders one markdown note for
 * each date in the batch. The public write, replace and merge functions differ only in the
 * BatchMode they pass, and all end in write_breadcrumb_batch. That function reads the stored
 * entries, merges the batch, writes the notes and saves data.json last. Failures travel back as
 * text in the unexpected side of the result. Notes are rendered from the merged entries, so a note
 * also shows what earlier batches left on that date.
 */
#include "services/importers/breadcrumb_writer.h"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <tuple>

#include "codec/json_write.h"
#include "codec/yaml_emitter.h"
#include "services/importers/breadcrumb_time.h"
#include "services/vault_layout/identity_folder.h"
#include "time/rfc3339.h"

namespace tavrin::services::importers {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoIdentity = "No active identity configured — run migration first";

std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

// Writes in place; the text of the system's error on failure.
std::optional<std::string> write_in_place(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return std::error_code(errno, std::generic_category()).message();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closed by hand before the last check, because buffered bytes may reach the disk only now and a
  // failed flush would go unseen in the destructor.
  out.close();
  // EIO stands in when the stream failed without leaving an errno, so the message never reads as
  // success.
  if (!out) return std::error_code(errno ? errno : EIO, std::generic_category()).message();
  return std::nullopt;
}

// Frontmatter lines in YAML's own quoting, so a label such as "Work: Git" reads back as text.
std::string frontmatter_lines(const std::vector<std::pair<std::string_view, std::string_view>>& fields) {
  codec::YamlEmitter yaml;
  bool ok = yaml.begin_mapping().has_value();
  // `ok` short-circuits: after the first emitter error nothing more is emitted, and the unquoted
  // lines at the end are used instead.
  for (const auto& [key, value] : fields) ok = ok && yaml.text(key) && yaml.text(value);
  ok = ok && yaml.end_mapping();
  if (ok) {
    auto text = yaml.finish();
    if (text) return *text;
  }
  std::string plain;
  for (const auto& [key, value] : fields) plain += fmt::format("{}: {}\n", key, value);
  return plain;
}

// Decides what counts as already stored when accumulating. Hours, tz and date are left out, so an
// entry that comes again with other hours matches the stored one, and the stored one stays.
bool stored_equal(const BreadcrumbEntry& a, const BreadcrumbEntry& b) {
  return a.ts == b.ts && a.source_detail == b.source_detail && a.text == b.text;
}

// The sort is stable, so entries with the same ts keep their order, stored ones ahead of those
// from the batch. An unstable sort could reorder them between runs and make unchanged files look
// changed.
void sort_by_ts(std::vector<BreadcrumbEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.ts < b.ts; });
}

// The stored entries with the batch folded in, as the mode says.
std::vector<BreadcrumbEntry> merged(BatchMode mode, std::vector<BreadcrumbEntry> stored,
                                    const std::vector<BreadcrumbEntry>& batch) {
  // The batch takes over each date it mentions. With stored entries on the 5th and 6th and a batch
  // for the 6th and 7th, the 5th stays, the stored 6th is dropped, and both batch dates are added.
  if (mode == BatchMode::replace_dates) {
    std::set<std::string> dates;
    for (const auto& e : batch) dates.insert(e.date);
    std::erase_if(stored, [&](const BreadcrumbEntry& e) { return dates.contains(e.date); });
    stored.insert(stored.end(), batch.begin(), batch.end());
  } else {
    // Only the entries stored before this batch are searched for a match. Two identical entries
    // within one batch are therefore both kept: 2 stored plus 2 equal new ones make 4.
    const std::size_t kept = stored.size();
    for (const auto& e : batch) {
      // Computed again on every pass, since push_back may reallocate the vector and invalidate
      // older iterators.
      auto end = stored.begin() + static_cast<std::ptrdiff_t>(kept);
      if (std::none_of(stored.begin(), end, [&](const auto& s) { return stored_equal(s, e); })) stored.push_back(e);
    }
  }
  sort_by_ts(stored);
  return stored;
}

// The stored entries: none when the file is missing; an error text for anything unreadable.
std::expected<std::vector<BreadcrumbEntry>, std::string> read_stored(const fs::path& file) {
  std::error_code ec;
  // A missing file gives false with no error code. If the check itself fails, `ec` is set and
  // control goes on to the open, so the trouble is reported rather than taken for an empty store.
  if (!fs::exists(file, ec) && !ec) return std::vector<BreadcrumbEntry>{};
  std::ifstream in(file, std::ios::binary);
  if (!in) return failure(fmt::format("Failed to read {}: {}", file.string(),
                                      std::error_code(errno, std::generic_category()).message()));
  std::stringstream text;
  text << in.rdbuf();
  auto data = read_data_json(text.str());
  if (!data) return failure(fmt::format("Failed to read {}: {}", file.string(), data.error().to_string()));
  return std::move(data->entries);
}

// True when the file already holds exactly these bytes: an hourly import that finds nothing new
// then leaves the vault untouched, and the vault gets no commit for it.
bool holds_already(const fs::path& path, std::string_view bytes) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  // A missing file sets `ec` and counts as different. Comparing sizes first spares reading a file
  // that cannot match.
  if (ec || size != bytes.size()) return false;
  std::ifstream in(path, std::ios::binary);
  std::string text(bytes.size(), '\0');
  return in.read(text.data(), static_cast<std::streamsize>(text.size())) && text == bytes;
}

}  // namespace

// Accepts 1 to 64 ASCII letters, digits, underscores and hyphens. Dots and slashes are out, so
// neither ".." nor "a/b" can pass and the id stays a single folder name. The ranges are spelled
// out so that the locale has no say.
bool is_valid_breadcrumb_source_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// Does not check the id itself; write_breadcrumb_batch validates it before asking for this path.
fs::path breadcrumb_data_dir(const fs::path& notes_dir, std::string_view source_id) {
  return notes_dir / "parsed-time-logs" / (std::string("breadcrumb-") + std::string(source_id));
}

// MD5 over the compact JSON of the entries, as 32 hex digits. The order of the entries is part of
// the input, so the same entries in another order hash differently.
std::string breadcrumb_entries_hash(const std::vector<BreadcrumbEntry>& entries) {
  const std::string compact = codec::to_json_text(entries);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(compact.data(), compact.size(), digest, &size, EVP_md5(), nullptr);
  std::string hex;
  // Two digits with a leading zero for each byte, so 0x0a becomes "0a" and the length stays fixed.
  for (unsigned int i = 0; i < size; ++i) hex += fmt::format("{:02x}", digest[i]);
  return hex;
}

// Renders the entries in the order given; the caller filters them by date and sorts them. An entry
// of 7.5 hours at 08:05 UTC with tz "+0100" becomes "- 09:05 (+0100) [7.5h] Worked". `extra` is
// appended as it is, so it has to bring its own final newline.
std::string render_breadcrumb_day_note(const std::vector<BreadcrumbEntry>& entries,
                                       const models::BreadcrumbSource& source, std::string_view source_key,
                                       std::string_view date, const std::optional<std::string>& extra) {
  std::string note = "---\n";
  note += frontmatter_lines({{"type", "breadcrumbs"},
                             {"source", source_key},
                             {"label", source.label},
                             {"date", date},
                             {"identity", source.identity_id},
                             {"source_id", source.id}});
  note += "---\n\n";
  for (const auto& e : entries) {
    note += "- " + local_time_of_day(e.ts, e.tz) + " (" + e.tz;
    // The bracket depends on the unrounded value: 0 hours leaves it out, while 0.04 prints
    // "[0.0h]".
    if (e.hours > 0) {
      note += fmt::format(") [{:.1f}h] ", e.hours.value);
    } else {
      note += ") ";
    }
    note += e.text + "\n";
  }
  if (extra) note += *extra;
  return note;
}

// Writes a sibling file and renames it over the target, so "data.json" passes through
// "data.tmp-write". Staying in the same folder keeps the rename within one file system. Until the
// rename the old content is untouched.
std::expected<void, std::string> write_file_via_temp(const fs::path& path, std::string_view bytes) {
  fs::path temp = path;
  temp.replace_extension("tmp-write");
  if (auto error = write_in_place(temp, bytes)) return failure(fmt::format("Failed to write {}: {}", temp.string(), *error));
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) return failure(fmt::format("Failed to replace {}: {}", path.string(), ec.message()));
  return {};
}

// On success returns the size of the batch, not the number of entries that were new. A repeated
// batch of 3 still returns 3.
ImportResult write_breadcrumb_batch(BatchMode mode, const std::vector<BreadcrumbEntry>& entries,
                                    const DayExtras& extras, const models::BreadcrumbSource& source,
                                    const fs::path& registry_dir, const fs::path& notes_dir, std::string_view source_key,
                                    const std::optional<std::string>& identity_folder) {
  // Comes ahead of the identity check, so an import that found nothing succeeds even with no
  // identity set up.
  if (entries.empty()) return 0;
  if (!identity_folder) return failure(std::string(kNoIdentity));
  // The id becomes a folder name below the notes folder.
  if (!is_valid_breadcrumb_source_id(source.id))
    return failure(fmt::format("Invalid breadcrumb source id: {:?}", source.id));

  const fs::path data_dir = breadcrumb_data_dir(notes_dir, source.id);
  const fs::path data_file = data_dir / "data.json";
  // Read before any note is written, so an unreadable file changes nothing.
  std::vector<BreadcrumbEntry> all;
  bool unchanged = false;
  if (mode == BatchMode::replace) {
    // Replace never reads the old data file, so an unreadable one does not stop it.
    all = entries;
  } else {
    auto stored = read_stored(data_file);
    if (!stored) return failure(stored.error());
    all = merged(mode, *stored, entries);
    // merged() worked on a copy, so `stored` still holds what was on disk. `all` is sorted by
    // then, so a file whose entries were out of ts order counts as changed.
    unchanged = fs::exists(data_file) && all == *stored;
  }

  // The key may contain a slash, as in "transactions/" plus an account, and then names nested
  // folders, which create_directories makes level by level.
  const fs::path note_dir = registry_dir / *identity_folder / "breadcrumbs" / fs::path(std::string(source_key));
  std::error_code ec;
  fs::create_directories(note_dir, ec);
  if (ec) return failure(fmt::format("Failed to create breadcrumbs dir: {}", ec.message()));

  // Only dates present in the batch get their note written. Notes of other dates stay on disk,
  // even in replace mode.
  std::set<std::string> dates;
  for (const auto& e : entries) dates.insert(e.date);
  const auto& rendered_from = mode == BatchMode::replace ? entries : all;
  for (const auto& date : dates) {
    std::vector<BreadcrumbEntry> day;
    for (const auto& e : rendered_from)
      if (e.date == date) day.push_back(e);
    sort_by_ts(day);
    // Extras are looked up by batch date, so text for a date without entries is never written.
    auto extra_it = extras.find(date);
    const std::optional<std::string> extra =
        extra_it == extras.end() ? std::nullopt : std::optional<std::string>(extra_it->second);
    const std::string note = render_breadcrumb_day_note(day, source, source_key, date, extra);
    const fs::path note_path = note_dir / (date + ".md");
    if (holds_already(note_path, note)) continue;
    // With replace_dates a failed write leaves the earlier note whole, because the bytes go to the
    // temp file first. The other modes truncate the note in place.
    if (mode == BatchMode::replace_dates) {
      if (auto done = write_file_via_temp(note_path, note); !done) return failure(done.error());
    } else if (auto error = write_in_place(note_path, note)) {
      return failure(fmt::format("Failed to write markdown {}: {}", note_path.string(), *error));
    }
  }

  // Tested after the note loop, so a note that was deleted is restored even when the entries are
  // the same. Leaving here also keeps data.json from changing merely because of its new timestamp.
  if (unchanged) return entries.size();
  // data.json is saved after the notes. If a note fails, the stored entries do not yet include the
  // batch, and running the import again merges it afresh.
  fs::create_directories(data_dir, ec);
  if (ec) return failure(fmt::format("Failed to create data.json dir: {}", ec.message()));
  DataJson data;
  // Has to be computed before `all` is moved into data.entries below.
  data.metadata.source_hash = breadcrumb_entries_hash(all);
  data.metadata.parse_status = "OK";
  data.metadata.timestamp = timefmt::config_timestamp_text(timefmt::now());
  data.metadata.source_path = "breadcrumb-" + source.id;
  data.metadata.item_type = "breadcrumb";
  data.entries = std::move(all);
  const std::string text = data_json_pretty(data);
  if (mode == BatchMode::replace_dates) {
    if (auto done = write_file_via_temp(data_file, text); !done) return failure(done.error());
  } else if (auto error = write_in_place(data_file, text)) {
    return failure(fmt::format("Failed to write data.json: {}", *error));
  }
  return entries.size();
}

ImportResult write_breadcrumb_files(const std::vector<BreadcrumbEntry>& entries, const DayExtras& extras,
                                    const models::BreadcrumbSource& source, const fs::path& registry_dir,
                                    const fs::path& notes_dir, std::string_view source_key) {
  // Returns before load_current_identity_folder is called, so an empty batch needs no identity
  // lookup.
  if (entries.empty()) return 0;
  return write_breadcrumb_batch(BatchMode::accumulate, entries, extras, source, registry_dir, notes_dir, source_key,
                                load_current_identity_folder());
}

ImportResult write_breadcrumb_files_plain(const std::vector<BreadcrumbEntry>& entries,
                                          const models::BreadcrumbSource& source, const fs::path& registry_dir,
                                          const fs::path& notes_dir, std::string_view source_key) {
  return write_breadcrumb_files(entries, {}, source, registry_dir, notes_dir, source_key);
}

// After this the data file holds the given batch alone, whatever was stored before.
ImportResult replace_breadcrumb_files(const std::vector<BreadcrumbEntry>& entries, const DayExtras& extras,
                                      const models::BreadcrumbSource& source, const fs::path& registry_dir,
                                      const fs::path& notes_dir, std::string_view source_key) {
  if (entries.empty()) return 0;
  return write_breadcrumb_batch(BatchMode::replace, entries, extras, source, registry_dir, notes_dir, source_key,
                                load_current_identity_folder());
}

// The batch has to carry all entries of each date it touches, since stored entries on those dates
// are dropped, not compared.
ImportResult merge_breadcrumb_files(const std::vector<BreadcrumbEntry>& entries, const DayExtras& extras,
                                    const models::BreadcrumbSource& source, const fs::path& registry_dir,
                                    const fs::path& notes_dir, std::string_view source_key) {
  if (entries.empty()) return 0;
  return write_breadcrumb_batch(BatchMode::replace_dates, entries, extras, source, registry_dir, notes_dir,
                                source_key, load_current_identity_folder());
}

}  // namespace tavrin::services::importers
