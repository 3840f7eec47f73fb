/*
 * Turns a period such as "2024-05" into a note's path and lists, reads or rewrites the notes found
 * that way. Listing, reading and saving all pass through month_note_path, so text that is not a
 * month never becomes a path to open. Reads parse leniently, while a save parses strictly, because
 * it must carry the old frontmatter over. A save changes that mapping, writes the note whole and
 * then answers with what the reader finds on disk. Saves share one process-wide set of locks keyed
 * by note path; reads take none.
 */
#include "daemon/life_months.h"

#include <algorithm>
#include <system_error>

#include "codec/yaml_codec.h"
#include "daemon/life_config.h"
#include "daemon/life_frontmatter.h"
#include "models/derived_settings.h"
#include "text/trim.h"
#include "utils/files/atomic_write.h"
#include "utils/files/file_io.h"
#include "utils/keyed_mutex.h"

namespace tavrin::daemon {

namespace fs = std::filesystem;
using codec::YamlMapping;
using codec::YamlValue;

namespace {

// Both limits shape the summary only. A save rewrites the parsed mapping, not the summary, so
// longer lists in a note are kept.
constexpr std::size_t kMaxPhotos = 3;
constexpr std::size_t kMaxPeople = 8;

// Unlike std::isdigit, this depends on no locale and is defined for negative char values, which
// bytes of non-ASCII text can be.
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// Two bytes that read as an unsigned number from 1 to 12: two digits, or "+" and one digit.
bool is_month_number(std::string_view mm) {
  // The size is tested first, so both bytes exist when they are read.
  if (mm.size() != 2 || !is_ascii_digit(mm[1])) return false;
  // "12" starts as 2 and gains 10, "+5" stays 5, and "00" or "+0" ends as 0 and fails the range
  // below.
  int value = mm[1] - '0';
  if (is_ascii_digit(mm[0])) {
    value += 10 * (mm[0] - '0');
  } else if (mm[0] != '+') {
    return false;
  }
  return value >= 1 && value <= 12;
}

MonthSummary month_summary_from_frontmatter(std::string_view period, const YamlMapping& fm) {
  MonthSummary s;
  s.period = std::string(period);
  s.has_entry = frontmatter_text_value(fm, "entry").has_value();
  s.title = frontmatter_text_value(fm, "entry_title");
  s.edited = frontmatter_flag(fm, "entry_edited");
  s.written_at = frontmatter_text_value(fm, "entry_written_at");
  if (auto* photos = fm.find("photos"); photos && photos->is_sequence()) {
    for (const auto& item : *photos->get<codec::YamlSequence>()) {
      // The limit counts kept photos, not items seen: [a, 7, b, c, d] gives a, b, c, since the
      // number 7 is passed over without taking a place.
      if (s.photos.size() == kMaxPhotos) break;
      if (auto* text = item.get<std::string>()) s.photos.push_back(*text);
    }
  }
  if (auto* people = fm.find("people"); people && people->is_sequence()) {
    for (const auto& item : *people->get<codec::YamlSequence>()) {
      if (s.people.size() == kMaxPeople) break;
      if (auto person = month_person_from_yaml(item)) s.people.push_back(std::move(*person));
    }
  }
  return s;
}

MonthDetail month_detail(std::string_view period, const fs::path& path, std::string_view note) {
  auto parsed = parse_month_note(note);
  return {month_summary_from_frontmatter(period, parsed.frontmatter), std::string(text::trim(parsed.body)),
          path.string()};
}

// One lock per note path, so two saves of one month never interleave their read and write.
utils::KeyedMutex& note_save_locks() {
  // A function-local static is set up once even when several threads make the first call together.
  static utils::KeyedMutex* locks = new utils::KeyedMutex();  // never destroyed: saves may outlive statics
  return *locks;
}

// The note's frontmatter for a save. A missing note is an empty one; a note that exists but
// would be lost by the rewrite (unreadable as text, or frontmatter that is not a mapping) is
// refused.
Result<YamlMapping> frontmatter_for_save(const fs::path& note) {
  // Existence is asked only after a failed read, to tell a new month, which starts empty, from a
  // note that is there but cannot be carried over.
  auto text = utils::file_io::read_utf8_text(note);
  if (!text) {
    if (!utils::file_io::entry_exists(note)) return YamlMapping{};
    return fail(text.error().flattened("cannot read " + note.string() + " as text"));
  }
  // The lenient parser would turn a list into an empty mapping, and the save would then write the
  // note without it.
  auto parsed = parse_month_note_strictly(*text);
  if (!parsed) return fail("the frontmatter of " + note.string() + " is not a YAML mapping");
  return std::move(parsed->frontmatter);
}

}  // namespace

fs::path life_months_dir() {
  return models::app_config_notes_dir(life_view_config()) / "life" / "months";
}

std::optional<fs::path> month_note_path(const fs::path& months_dir, std::string_view period) {
  // The first dash splits the text, so "2024-05-01" leaves "05-01" and "2024--5" leaves "-5", both
  // refused as months.
  auto dash = period.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto year = period.substr(0, dash);
  auto month = period.substr(dash + 1);
  // The length test also refuses an empty year, for which all_of alone would be true.
  if (year.size() != 4 || !std::all_of(year.begin(), year.end(), is_ascii_digit)) return std::nullopt;
  if (!is_month_number(month)) return std::nullopt;
  return months_dir / year / (std::string(month) + ".md");
}

std::vector<MonthSummary> list_life_months(const fs::path& months_dir) {
  std::vector<MonthSummary> months;
  std::error_code ec;
  for (fs::directory_iterator years(months_dir, ec), end; !ec && years != end; years.increment(ec)) {
    // A linked year folder may lead anywhere; its notes are not the vault's.
    std::error_code link_ec;
    if (years->is_symlink(link_ec)) continue;
    const auto year = years->path().filename().string();
    // Each year has its own error code, so an unreadable folder, or a plain file such as 2023.md,
    // ends only the inner loop and the other years are still listed.
    std::error_code inner;
    for (fs::directory_iterator files(years->path(), inner), fend; !inner && files != fend;
         files.increment(inner)) {
      const auto name = files->path().filename().string();
      if (name.size() < 3 || !name.ends_with(".md")) continue;
      const auto period = year + "-" + name.substr(0, name.size() - 3);
      // The path is not used here; the call only filters out names such as 5.md or notes.md.
      if (!month_note_path(months_dir, period)) continue;
      auto text = utils::file_io::read_utf8_text(files->path());
      auto parsed = parse_month_note(text ? std::string_view(*text) : std::string_view());
      months.push_back(month_summary_from_frontmatter(period, parsed.frontmatter));
    }
  }
  // Directory order is unspecified. Comparing text gives date order because year and month have
  // fixed widths; "+5" comes after its year's digit months, as '+' is below '0'.
  std::stable_sort(months.begin(), months.end(),
                   [](const MonthSummary& a, const MonthSummary& b) { return a.period > b.period; });
  return months;
}

std::optional<MonthDetail> read_life_month(const fs::path& months_dir, std::string_view period) {
  auto path = month_note_path(months_dir, period);
  if (!path) return std::nullopt;
  auto text = utils::file_io::read_utf8_text(*path);
  if (!text) return std::nullopt;
  return month_detail(period, *path, *text);
}

Result<MonthDetail> save_life_month(const fs::path& months_dir, std::string_view period,
                                    std::string_view text) {
  auto path = month_note_path(months_dir, period);
  if (!path) return fail("not a month: " + std::string(period));
  {
    // The lock covers reading, changing and writing, so no save works from frontmatter that
    // another is replacing. Other months have other keys and need not wait.
    auto held = note_save_locks().lock(path->string());
    auto fm = frontmatter_for_save(*path);
    if (!fm) return fail(std::move(fm.error()));

    // The value comes back trimmed, so ' reviewed ' is stored as "reviewed", and a blank entry
    // becomes "drafted".
    auto entry = frontmatter_text_value(*fm, "entry");
    fm->set("entry", YamlValue(entry ? std::move(*entry) : std::string("drafted")));
    fm->set("entry_edited", YamlValue(true));
    // The type alone decides both keys: a note with a type keeps its status, while one without a
    // type has even an existing "pending" set to "done".
    if (!fm->find("rollup_type")) {
      fm->set("rollup_type", YamlValue("monthly"));
      fm->set("rollup_status", YamlValue("done"));
    }
    auto yaml = codec::to_yaml(YamlValue(std::move(*fm)));
    if (!yaml) return fail(std::move(yaml.error()));

    std::string note = "---\n" + *yaml + "---\n\n";
    note += text::trim(text);
    note += '\n';
    // The whole chain as one message: the route answers the outermost one, and the system's
    // reason must reach the user.
    if (auto written = utils::atomic_write_file_blocking(*path, note); !written)
      return fail(written.error().flattened());
  }
  auto detail = read_life_month(months_dir, period);
  if (!detail) return fail("saved but could not read back " + std::string(period));
  return std::move(*detail);
}

}  // namespace tavrin::daemon
