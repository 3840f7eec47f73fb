// The month notes of the life book: one note per month at <notes folder>/life/months/YYYY/MM.md,
// whose frontmatter the monthly agent round fills and whose body holds the month's entry. Listing,
// reading one month, and saving the person's own text for a month.
//
// Frontmatter is read leniently: a note without frontmatter, or whose frontmatter is not a YAML
// mapping, reads as an empty mapping; a text counts only when it is not blank (and is trimmed);
// a flag counts only as the YAML boolean true.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "daemon/routes/life_view_records.h"

namespace tavrin::daemon {

using server::MonthPerson;

struct MonthSummary {
  std::string period;  // YYYY-MM
  bool has_entry = false;
  std::optional<std::string> title;
  bool edited = false;
  std::vector<std::string> photos;  // at most 3
  std::optional<std::string> written_at;
  std::vector<MonthPerson> people;  // at most 8, in note order
  friend bool operator==(const MonthSummary&, const MonthSummary&) = default;
};

template <class V>
void describe_month_summary_fields(V& v, MonthSummary& r) {
  v(codec::field("period", r.period));
  v(codec::field("has_entry", r.has_entry));
  v(codec::field("title", r.title));
  v(codec::field("edited", r.edited));
  v(codec::field("photos", r.photos));
  v(codec::field("written_at", r.written_at));
  v(codec::field("people", r.people));
}

template <class V>
void describe(V& v, MonthSummary& r) {
  v.record("MonthSummary");
  describe_month_summary_fields(v, r);
}

struct MonthDetail {
  MonthSummary summary;
  std::string body;  // trimmed
  std::string path;  // the note's full path
};

template <class V>
void describe(V& v, MonthDetail& r) {
  v.record("MonthDetail");
  describe_month_summary_fields(v, r.summary);
  v(codec::field("body", r.body));
  v(codec::field("path", r.path));
}

// <notes folder>/life/months of the current configuration (its defaults when it cannot be
// loaded). Not created here.
std::filesystem::path life_months_dir();

// months_dir/YYYY/MM.md when `period` is a month: four ASCII digits, "-", then two bytes that
// read as a number from 1 to 12 ("05", or "+5", which names the file "+5.md"). Else nothing.
std::optional<std::filesystem::path> month_note_path(const std::filesystem::path& months_dir,
                                                     std::string_view period);

// Every month note below `months_dir`, newest first. Never fails: unreadable folders are left
// out, an unreadable note gives a summary of an empty frontmatter.
std::vector<MonthSummary> list_life_months(const std::filesystem::path& months_dir);

// Nothing when `period` is not a month or its note cannot be read as text.
std::optional<MonthDetail> read_life_month(const std::filesystem::path& months_dir, std::string_view period);

// Sets `entry` (its text, else "drafted") and `entry_edited` true, adds `rollup_type` "monthly"
// and `rollup_status` "done" when there is no `rollup_type`, keeps every other key in its place,
// replaces the body with the trimmed `text`, and writes the note through utils/files/atomic_write.
// Saves of one note run one at a time. Fails with "not a month: {period}"; with a refusal, and
// without writing, when an existing note cannot be read as text or its frontmatter is not a
// mapping (saving would lose the person's note); with the system's message when a folder, the
// temporary file or the rename fails (the note keeps its old contents, no temporary stays); or with
// "saved but could not read back {period}".
Result<MonthDetail> save_life_month(const std::filesystem::path& months_dir, std::string_view period,
                                    std::string_view text);

}  // namespace tavrin::daemon
