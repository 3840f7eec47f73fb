/*
 * Merges a batch of entries with what the source's data file holds, renders a day note for each
 * date in the batch, and writes the data file last. The notes double as a backup:
 * entry_from_day_line parses the lines render_breadcrumb_day_note prints, so the two must change
 * together. The public writers differ only in the BatchMode they hand to write_breadcrumb_batch.
 * Files whose content would stay the same are not written again, which relies on sorting and
 * rendering giving the same bytes for the same entries.
 */
#include "services/importers/breadcrumb_writer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>
#include <tuple>

#include "base/crypto.h"
#include "base/log.h"
#include "codec/json_write.h"
#include "codec/yaml_emitter.h"
#include "services/importers/breadcrumb_time.h"
#include "services/vault_layout/identity_folder.h"
#include "text/frontmatter_split.h"
#include "time/rfc3339.h"
#include "time/strptime.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"

namespace tavrin::services::importers {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "tavrin::services::importers";
constexpr std::string_view kNoIdentity = "No active identity configured — run migration first";

// No day note comes near this; a runaway file is left out of a rebuild.
constexpr std::size_t kDayNoteReadLimit = std::size_t{64} << 20;
// The day notes as this writer makes them: "---" lines with line feeds alone, no byte-order mark.
constexpr text::FrontmatterRules kDayNoteFences{
    .byte_order_mark = false, .crlf = false, .adjacent_fences = true};

// Written whole or not at all: a kill or a full disk never leaves a cut data file or an empty
// day note behind. The text of the error on failure.
std::optional<std::string> write_whole(const fs::path& path, std::string_view bytes) {
  if (auto written = utils::atomic_write_file_blocking(path, bytes); !written)
    return written.error().to_string();
  return std::nullopt;
}

// Frontmatter lines in YAML's own quoting, so a label such as "Work: Git" reads back as text.
std::string frontmatter_lines(const std::vector<std::pair<std::string_view, std::string_view>>& fields) {
  codec::YamlEmitter yaml;
  bool ok = yaml.begin_mapping().has_value();
  // The first failure leaves `ok` false and the short circuit then keeps the emitter from being
  // called again.
  for (const auto& [key, value] : fields) ok = ok && yaml.text(key) && yaml.text(value);
  ok = ok && yaml.end_mapping();
  if (ok) {
    auto text = yaml.finish();
    if (text) return *text;
  }
  // When the emitter refuses a value, the fields are written unquoted, so the day note still gets
  // its frontmatter.
  std::string plain;
  for (const auto& [key, value] : fields) plain += fmt::format("{}: {}\n", key, value);
  return plain;
}

// What makes a batch entry count as already stored when accumulating. Date, hours, zone and source
// name are not compared, so the stored copy stays when only those differ.
bool stored_equal(const BreadcrumbEntry& a, const BreadcrumbEntry& b) {
  return a.ts == b.ts && a.source_detail == b.source_detail && a.text == b.text;
}

// Stable, so entries of the same second keep their order from run to run. Without that a note
// could change its bytes, or the merged list differ from the stored one, though nothing new came
// in.
void sort_by_ts(std::vector<BreadcrumbEntry>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.ts < b.ts; });
}

// The stored entries with the batch folded in, as the mode says.
std::vector<BreadcrumbEntry> merged(BatchMode mode, std::vector<BreadcrumbEntry> stored,
                                    const std::vector<BreadcrumbEntry>& batch) {
  if (mode == BatchMode::replace_dates) {
    std::set<std::string> dates;
    for (const auto& e : batch) dates.insert(e.date);
    // All stored entries of a date in the batch go, even those the batch has no counterpart for. A
    // batch for 6 and 7 March leaves 5 March as it was.
    std::erase_if(stored, [&](const BreadcrumbEntry& e) { return dates.contains(e.date); });
    stored.insert(stored.end(), batch.begin(), batch.end());
  } else {
    // The batch is compared only with what was stored before it, so two equal entries within one
    // batch both stay.
    const std::size_t kept = stored.size();
    for (const auto& e : batch) {
      // Worked out anew for each entry, since push_back may reallocate and invalidate earlier
      // iterators.
      auto end = stored.begin() + static_cast<std::ptrdiff_t>(kept);
      if (std::none_of(stored.begin(), end, [&](const auto& s) { return stored_equal(s, e); }))
        stored.push_back(e);
    }
  }
  sort_by_ts(stored);
  return stored;
}

// One entry line of a day note, as render_breadcrumb_day_note writes it:
// "- HH:MM (+hhmm) [h.hh] text" (the hours optional). None for any other line.
std::optional<BreadcrumbEntry> entry_from_day_line(std::string_view line, const timefmt::Date& date) {
  // The fixed part "- HH:MM (+hhmm) " is 16 characters long; the length is checked first so that
  // the fixed positions below stay within the line.
  if (line.size() < 16 || !line.starts_with("- ") || line[4] != ':' || line[7] != ' ' || line[8] != '(')
    return {};
  auto digits = [&](std::size_t at) -> std::optional<int> {
    if (!std::isdigit(static_cast<unsigned char>(line[at])) ||
        !std::isdigit(static_cast<unsigned char>(line[at + 1])))
      return std::nullopt;
    return (line[at] - '0') * 10 + (line[at + 1] - '0');
  };
  auto hour = digits(2), minute = digits(5);
  // The offset fills positions 9 to 13, so the closing bracket must be at 14; an offset text of
  // another length is not taken for an entry.
  const auto close = line.find(") ", 9);
  if (!hour || !minute || *hour > 23 || *minute > 59 || close == std::string_view::npos || close != 14)
    return {};
  BreadcrumbEntry e;
  e.tz = std::string(line.substr(9, 5));
  std::string_view rest = line.substr(close + 2);
  if (rest.starts_with('[')) {
    // For "[7.5h] Worked" the mark is found at 4, so characters 1 to 3 give "7.5", and dropping 7
    // characters leaves "Worked".
    const auto end = rest.find("h] ");
    if (end == std::string_view::npos) return {};
    // std::stod throws on text that is no number and on one out of range; either way the line is
    // no entry.
    try {
      e.hours = std::stod(std::string(rest.substr(1, end - 1)));
    } catch (const std::exception&) {
      return {};
    }
    rest.remove_prefix(end + 3);
  }
  e.text = std::string(rest);
  e.date = fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
  // The date comes from the note's file name and the seconds are 0. "- 09:05 (+0100)" in the note
  // of 2024-03-05 is 08:05Z, 1709625900.
  e.ts = timefmt::to_instant({date, *hour, *minute, 0, 0}, parse_utc_offset(e.tz)).seconds;
  return e;
}

// The entries the source's day notes show: what a data file that no longer reads is rebuilt
// from. The notes keep minutes, not seconds, and not the entries' details.
// Whether the day note's frontmatter names `source_id` (plain or quoted, as YAML writes it).
bool day_note_of(std::string_view frontmatter, std::string_view source_id) {
  constexpr std::string_view kKey = "source_id: ";
  std::string_view value;
  // Walks the lines and stops at the first with the key. The min covers a last line without a line
  // feed, where line.size() + 1 would pass the end.
  for (std::string_view rest = frontmatter; !rest.empty();) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    if (line.starts_with(kKey)) {
      value = line.substr(kKey.size());
      break;
    }
  }
  if (value.empty()) return false;
  // Only the enclosing quotes are taken off and no escapes are undone. That is enough because
  // write_breadcrumb_batch admits only ids of letters, digits, '_' and '-', which need no escapes.
  if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value == source_id;
}

// Collects the entries from the notes of one source. A folder that cannot be opened sets `ec`, so
// the loop does not run and the result is empty; a note that cannot be read is passed over and the
// others still count.
std::vector<BreadcrumbEntry> entries_from_day_notes(const fs::path& note_dir, std::string_view source_id,
                                                    std::string_view source_name) {
  std::vector<BreadcrumbEntry> out;
  std::error_code ec;
  for (fs::directory_iterator it(note_dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Ten characters of date and ".md" make 13; the date is then parsed, so a name of the right
    // length alone is not enough.
    if (name.size() != 13 || !name.ends_with(".md")) continue;
    auto date = timefmt::parse_date(std::string_view(name).substr(0, 10), "%Y-%m-%d");
    if (!date) continue;
    auto text = utils::file_io::read_text(it->path(), kDayNoteReadLimit);
    if (!text) continue;
    const std::string_view note = *text;
    const auto span = text::find_frontmatter(note, kDayNoteFences);
    // The folder is named by the source key and not by the id, so a note here may belong to
    // another source; its entries must not enter this one's data file.
    if (!span ||
        !day_note_of(note.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin),
                     source_id))
      continue;
    std::string_view body = note.substr(span->body);
    while (!body.empty()) {
      const auto nl = body.find('\n');
      const auto line = body.substr(0, nl);
      body = nl == std::string_view::npos ? std::string_view() : body.substr(nl + 1);
      // Lines that are not in entry form, such as the second line of a multi-line text, are passed
      // over.
      if (auto e = entry_from_day_line(line, *date)) {
        e->source = std::string(source_name);
        out.push_back(std::move(*e));
      }
    }
  }
  // The directory yields its files in no fixed order. Lines of one note that share a minute keep
  // the note's order, as the sort is stable.
  sort_by_ts(out);
  return out;
}

// The start of the minute, also before 1970: % keeps the sign in C++, so 60 is added and the
// remainder taken again. For -1 that is 59, giving -60.
std::int64_t minute_of(std::int64_t ts) {
  return ts - ((ts % 60) + 60) % 60;
}

// The stored entries: none when the file is missing. A file that does not read (cut by a crash,
// not JSON, not a regular file) must not wedge the source for ever: it is moved aside and the
// entries are rebuilt from the day notes; entries of `batch` take the place of the rebuilt ones
// they match. Only a file that cannot even be moved aside is an error.
Result<std::vector<BreadcrumbEntry>> read_stored(const fs::path& file, const fs::path& note_dir,
                                                 std::string_view source_id,
                                                 const std::vector<BreadcrumbEntry>& batch) {
  if (!utils::file_io::entry_exists(file)) return std::vector<BreadcrumbEntry>{};
  auto text = utils::file_io::read_text(file);
  std::string problem;
  if (!text) {
    problem = text.error().to_string();
  } else if (auto data = read_data_json(*text)) {
    return std::move(data->entries);
  } else {
    problem = data.error().to_string();
  }
  // The file is renamed within its own folder and not deleted, so its bytes can still be looked
  // at; the seconds in the name tell several such files apart.
  fs::path aside = file;
  aside += fmt::format(".unreadable-{}", timefmt::now().seconds);
  std::error_code ec;
  fs::rename(file, aside, ec);
  if (ec) return fail(ErrorKind::io, fmt::format("Failed to read {}: {}", file.string(), problem));
  auto rebuilt =
      entries_from_day_notes(note_dir, source_id, batch.empty() ? std::string_view() : batch.front().source);
  // A rebuilt entry has its time cut to the minute and no `source_detail`, so stored_equal would
  // not match it to the batch's own entry and accumulating would store both. Here the batch's
  // timestamp is cut to the minute too: an entry at 01:00:07 replaces the one rebuilt from
  // "01:00".
  std::erase_if(rebuilt, [&](const BreadcrumbEntry& r) {
    return std::any_of(batch.begin(), batch.end(), [&](const BreadcrumbEntry& e) {
      return e.date == r.date && minute_of(e.ts) == r.ts && e.text == r.text && e.tz == r.tz;
    });
  });
  TV_WARN(kLog, "breadcrumbs: {} did not read ({}); moved it to {} and rebuilt {} entries from the day notes",
          file.string(), problem, aside.filename().string(), rebuilt.size());
  return rebuilt;
}

// True when the file already holds exactly these bytes: an hourly import that finds nothing new
// then leaves the vault untouched, and the vault gets no commit for it.
bool holds_already(const fs::path& path, std::string_view bytes) {
  // A file longer than `bytes` cannot be equal, so that size is enough as the limit. A read that
  // fails counts as different and the file gets written.
  auto current = utils::file_io::read_text(path, bytes.size());
  return current && *current == bytes;
}

}  // namespace

bool is_valid_breadcrumb_source_id(std::string_view id) {
  // Neither '.' nor '/' is allowed, so an id can be neither ".." nor a path of several parts.
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

fs::path breadcrumb_data_dir(const fs::path& notes_dir, std::string_view source_id) {
  return notes_dir / "parsed-time-logs" / (std::string("breadcrumb-") + std::string(source_id));
}

// The hash depends on the order of the entries as well as on their content; an empty list hashes
// the text "[]".
std::string breadcrumb_entries_hash(const std::vector<BreadcrumbEntry>& entries) {
  const std::string compact = codec::to_json_text(entries);
  return crypto::digest_hex(crypto::Hash::md5, compact);
}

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
    // Hours of 0 leave the bracket out. The test is on the exact value and the print has one
    // decimal, so 0.04 shows as "[0.0h]".
    if (e.hours > 0) {
      note += fmt::format(") [{:.1f}h] ", e.hours.value);
    } else {
      note += ") ";
    }
    // The text goes in as it is, line breaks included, so one entry can take up several lines.
    note += e.text + "\n";
  }
  // Appended without a line feed of its own; the extra text has to bring one.
  if (extra) note += *extra;
  return note;
}

// Checks first, then reads the stored entries, writes the day notes and at last data.json. A note
// that cannot be written ends the call before data.json is written, and the notes finished up to
// then stay. The count returned is the size of the batch, including entries that were stored
// already.
ImportResult write_breadcrumb_batch(BatchMode mode, const std::vector<BreadcrumbEntry>& entries,
                                    const DayExtras& extras, const models::BreadcrumbSource& source,
                                    const fs::path& registry_dir, const fs::path& notes_dir,
                                    std::string_view source_key,
                                    const std::optional<std::string>& identity_folder) {
  // Comes before the identity check, so an import that found nothing succeeds even with no
  // identity set up.
  if (entries.empty()) return 0;
  if (!identity_folder) return fail(ErrorKind::unavailable, std::string(kNoIdentity));
  // The id becomes a folder name below the notes folder.
  if (!is_valid_breadcrumb_source_id(source.id))
    return fail(ErrorKind::invalid_input, fmt::format("Invalid breadcrumb source id: {:?}", source.id));

  const fs::path data_dir = breadcrumb_data_dir(notes_dir, source.id);
  const fs::path data_file = data_dir / "data.json";
  const fs::path note_dir =
      registry_dir / *identity_folder / "breadcrumbs" / fs::path(std::string(source_key));
  // Read before any note is written, so a file that cannot be read or set aside changes nothing.
  std::vector<BreadcrumbEntry> all;
  bool unchanged = false;
  if (mode == BatchMode::replace) {
    all = entries;
  } else {
    auto stored = read_stored(data_file, note_dir, source.id, entries);
    if (!stored) return fail(std::move(stored.error()));
    // `merged` takes its own copy of the stored entries, so *stored is still whole for the
    // comparison below.
    all = merged(mode, *stored, entries);
    // The file must exist as well: read_stored may have just moved it aside, and then data.json
    // has to be written even if the merge added nothing to the rebuilt entries.
    unchanged = fs::exists(data_file) && all == *stored;
  }

  std::error_code ec;
  fs::create_directories(note_dir, ec);
  if (ec) return fail(ErrorKind::io, fmt::format("Failed to create breadcrumbs dir: {}", ec.message()));

  std::set<std::string> dates;
  // Only the batch's dates are rendered; notes of other dates stay on disk, in replace mode too.
  for (const auto& e : entries) dates.insert(e.date);
  const auto& rendered_from = mode == BatchMode::replace ? entries : all;
  for (const auto& date : dates) {
    std::vector<BreadcrumbEntry> day;
    for (const auto& e : rendered_from)
      if (e.date == date) day.push_back(e);
    // Needed for replace mode, where the entries come in the batch's order; the merged list is
    // sorted already.
    sort_by_ts(day);
    // Extras are looked up by the dates of the entries, so an extra for a date without entries is
    // not written.
    auto extra_it = extras.find(date);
    const std::optional<std::string> extra =
        extra_it == extras.end() ? std::nullopt : std::optional<std::string>(extra_it->second);
    const std::string note = render_breadcrumb_day_note(day, source, source_key, date, extra);
    const fs::path note_path = note_dir / (date + ".md");
    if (holds_already(note_path, note)) continue;
    if (auto error = write_whole(note_path, note))
      return fail(ErrorKind::io, fmt::format("Failed to write markdown {}: {}", note_path.string(), *error));
  }

  // The entries are compared and not the file's bytes, since the metadata holds the time of
  // writing and would make each version differ.
  if (unchanged) return entries.size();
  fs::create_directories(data_dir, ec);
  if (ec) return fail(ErrorKind::io, fmt::format("Failed to create data.json dir: {}", ec.message()));
  DataJson data;
  // Hashed before `all` is moved into `data` below; afterwards the list would no longer hold the
  // entries.
  data.metadata.source_hash = breadcrumb_entries_hash(all);
  data.metadata.parse_status = "OK";
  data.metadata.timestamp = timefmt::config_timestamp_text(timefmt::now());
  data.metadata.source_path = "breadcrumb-" + source.id;
  data.metadata.item_type = "breadcrumb";
  data.entries = std::move(all);
  const std::string text = data_json_pretty(data);
  if (auto error = write_whole(data_file, text))
    return fail(ErrorKind::io, fmt::format("Failed to write data.json: {}", *error));
  return entries.size();
}

ImportResult write_breadcrumb_files(const std::vector<BreadcrumbEntry>& entries, const DayExtras& extras,
                                    const models::BreadcrumbSource& source, const fs::path& registry_dir,
                                    const fs::path& notes_dir, std::string_view source_key) {
  // Tested here as well as in write_breadcrumb_batch, so that an empty batch returns before the
  // identity folder is loaded.
  if (entries.empty()) return 0;
  return write_breadcrumb_batch(BatchMode::accumulate, entries, extras, source, registry_dir, notes_dir,
                                source_key, load_current_identity_folder());
}

ImportResult write_breadcrumb_files_plain(const std::vector<BreadcrumbEntry>& entries,
                                          const models::BreadcrumbSource& source,
                                          const fs::path& registry_dir, const fs::path& notes_dir,
                                          std::string_view source_key) {
  // With no extras, each note ends with its last entry.
  return write_breadcrumb_files(entries, {}, source, registry_dir, notes_dir, source_key);
}

ImportResult replace_breadcrumb_files(const std::vector<BreadcrumbEntry>& entries, const DayExtras& extras,
                                      const models::BreadcrumbSource& source, const fs::path& registry_dir,
                                      const fs::path& notes_dir, std::string_view source_key) {
  if (entries.empty()) return 0;
  // The batch becomes the whole data file, so a partial batch given here would drop the other
  // entries from it.
  return write_breadcrumb_batch(BatchMode::replace, entries, extras, source, registry_dir, notes_dir,
                                source_key, load_current_identity_folder());
}

ImportResult merge_breadcrumb_files(const std::vector<BreadcrumbEntry>& entries, const DayExtras& extras,
                                    const models::BreadcrumbSource& source, const fs::path& registry_dir,
                                    const fs::path& notes_dir, std::string_view source_key) {
  if (entries.empty()) return 0;
  // The batch has to hold the full set of entries for each date it touches, as the stored ones of
  // those dates are removed.
  return write_breadcrumb_batch(BatchMode::replace_dates, entries, extras, source, registry_dir, notes_dir,
                                source_key, load_current_identity_folder());
}

}  // namespace tavrin::services::importers
