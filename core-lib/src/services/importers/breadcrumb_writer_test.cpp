/*
 * Checks the breadcrumb writer by running it on temporary folders and reading back the notes and
 * data.json it leaves. Folders supplies the paths and a write() with a fixed key and identity
 * folder. The registry and notes folders are not created up front, so a test can tell from their
 * absence that the writer touched nothing. Times are second offsets from one UTC midnight, which
 * makes the printed clock times easy to work out.
 */
#include "services/importers/breadcrumb_writer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "testing/temp_dir.h"

namespace tavrin::services::importers {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The id reappears in the path built by Folders::data(), so the two have to change together. The
// identity "ann" differs from the folder "ann-folder", which keeps the frontmatter value and the
// path apart.
models::BreadcrumbSource source(std::string label = "Work Git") {
  models::BreadcrumbSource s;
  s.id = "src-1";
  s.identity_id = "ann";
  s.label = std::move(label);
  return s;
}

constexpr std::int64_t kMar5 = 1709596800;  // 2024-03-05T00:00:00Z

// `date` is passed separately and not derived from `ts`: the writer groups by `date`, while the
// printed clock time comes from `ts` and `tz`. The values are positional and must follow the field
// order of BreadcrumbEntry.
BreadcrumbEntry entry(std::int64_t ts, std::string date, std::string text, double hours = 0, std::string tz = "+0100") {
  return {ts, "Git", "repo", std::move(date), hours, std::move(text), std::move(tz)};
}

struct Folders {
  testing::TempDir tmp;
  fs::path registry() const { return tmp.path() / "registry"; }
  fs::path notes() const { return tmp.path() / "notes"; }
  fs::path note(const std::string& key, const std::string& date) const {
    return registry() / "ann-folder" / "breadcrumbs" / key / (date + ".md");
  }
  fs::path data() const { return notes() / "parsed-time-logs" / "breadcrumb-src-1" / "data.json"; }
  ImportResult write(BatchMode mode, const std::vector<BreadcrumbEntry>& batch, const DayExtras& extras = {},
                     const models::BreadcrumbSource& s = source()) const {
    return write_breadcrumb_batch(mode, batch, extras, s, registry(), notes(), "git", std::string("ann-folder"));
  }
  // The error text is evaluated only when the expectation fails, so error() is not called on a
  // good result. A failed read gives an empty list and the test goes on to its own checks.
  std::vector<BreadcrumbEntry> stored() const {
    auto file = read_data_json(slurp(data()));
    EXPECT_TRUE(file) << file.error().to_string();
    return file ? file->entries : std::vector<BreadcrumbEntry>{};
  }
};

TEST(BreadcrumbWriterTest, GoldenDayNote) {
  // The first ts is negative and must still print 05:00. The others shift by their tz: midnight at
  // +0530 gives 05:30, 08:05 at +0100 gives 09:05, and 23:30 at -0100 gives 22:30. The 0.04 hours
  // are above zero, so they print as "[0.0h]". The label holds a colon and a space, hence the
  // quotes.
  const std::vector<BreadcrumbEntry> day = {
      entry(-86400 * 365 * 2 + 3600 * 5, "2024-03-05", "before the epoch", 0, "+0000"),
      entry(kMar5, "2024-03-05", "at midnight", 0, "+0530"),
      entry(kMar5 + 8 * 3600 + 300, "2024-03-05", "Worked", 7.5, "+0100"),
      entry(kMar5 + 23 * 3600 + 1800, "2024-03-05", "late\nsecond line", 0.04, "-0100"),
  };
  EXPECT_EQ(render_breadcrumb_day_note(day, source("Work: Git"), "git", "2024-03-05", std::string("extra\n")),
            "---\n"
            "type: breadcrumbs\n"
            "source: git\n"
            "label: 'Work: Git'\n"
            "date: 2024-03-05\n"
            "identity: ann\n"
            "source_id: src-1\n"
            "---\n"
            "\n"
            "- 05:00 (+0000) before the epoch\n"
            "- 05:30 (+0530) at midnight\n"
            "- 09:05 (+0100) [7.5h] Worked\n"
            "- 22:30 (-0100) [0.0h] late\nsecond line\n"
            "extra\n");
}

TEST(BreadcrumbWriterTest, EmptyBatchTouchesNothingEvenWithoutIdentity) {
  Folders f;
  // No identity folder is passed in either call. The empty batch returns 0 before that is looked
  // at, while the same call with one entry is refused.
  auto written = write_breadcrumb_batch(BatchMode::accumulate, {}, {}, source(), f.registry(), f.notes(), "git",
                                        std::nullopt);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, 0u);
  EXPECT_FALSE(fs::exists(f.registry()));
  EXPECT_FALSE(fs::exists(f.notes()));
  auto refused = write_breadcrumb_batch(BatchMode::accumulate, {entry(kMar5, "2024-03-05", "x")}, {}, source(),
                                        f.registry(), f.notes(), "git", std::nullopt);
  EXPECT_EQ(refused.error(), "No active identity configured — run migration first");
}

TEST(BreadcrumbWriterTest, SourceIdMustBeOneFolderName) {
  Folders f;
  // Covers an empty id, a parent path, a slash, a space and 65 characters, one over the limit.
  for (const std::string& id : std::vector<std::string>{"", "../x", "a/b", "a b", std::string(65, 'a')}) {
    auto s = source();
    s.id = id;
    EXPECT_FALSE(f.write(BatchMode::accumulate, {entry(kMar5, "2024-03-05", "x")}, {}, s)) << id;
  }
  // The id is checked before any folder is created, so none of the refused writes leaves a trace.
  EXPECT_FALSE(fs::exists(f.notes()));
  EXPECT_TRUE(is_valid_breadcrumb_source_id("apple-health-iphone"));
  EXPECT_TRUE(is_valid_breadcrumb_source_id(std::string(64, 'Z')));
}

TEST(BreadcrumbWriterTest, SecondIncrementalBatchKeepsTheFirst) {
  Folders f;
  ASSERT_TRUE(f.write(BatchMode::accumulate, {entry(kMar5 + 3600, "2024-03-05", "one"),
                                              entry(kMar5 + 86400, "2024-03-06", "two")}));
  // The second batch repeats "two" and adds a trace on each date.
  auto second = f.write(BatchMode::accumulate, {entry(kMar5 + 86400, "2024-03-06", "two"),
                                                entry(kMar5 + 60, "2024-03-05", "zero"),
                                                entry(kMar5 + 86400 * 2, "2024-03-07", "three")},
                        {{"2024-03-07", "tail\n"}, {"2024-03-09", "dropped\n"}});
  // Counts the whole batch, including "two", which was already stored.
  ASSERT_EQ(second.value(), 3u);
  std::vector<std::string> texts;
  for (const auto& e : f.stored()) texts.push_back(e.text);
  // "zero" lies 60 seconds after midnight and "one" 3600, so the later batch's entry is sorted
  // ahead of the earlier one.
  EXPECT_EQ(texts, (std::vector<std::string>{"zero", "one", "two", "three"}));
  const std::string mar5 = slurp(f.note("git", "2024-03-05"));
  // 00:01 and 01:00 UTC at +0100. The note holds both batches because it is rendered from the
  // merged entries.
  EXPECT_NE(mar5.find("- 01:01 (+0100) zero\n- 02:00 (+0100) one\n"), std::string::npos) << mar5;
  // A second copy of "two" would put another list item right after the first.
  EXPECT_EQ(slurp(f.note("git", "2024-03-06")).find("two\n- "), std::string::npos);  // not doubled
  EXPECT_TRUE(slurp(f.note("git", "2024-03-07")).ends_with("three\ntail\n"));
  // An extra alone, with no entry on its date, creates no note.
  EXPECT_FALSE(fs::exists(f.note("git", "2024-03-09")));
  auto data = read_data_json(slurp(f.data()));
  // The hash is taken over the compact form of the entries, so it can be recomputed after a round
  // trip through the indented file.
  EXPECT_EQ(data->metadata.source_hash, breadcrumb_entries_hash(data->entries));
  EXPECT_EQ(data->metadata.source_path, "breadcrumb-src-1");
  EXPECT_EQ(data->metadata.item_type, "breadcrumb");
}

TEST(BreadcrumbWriterTest, ReplaceAndReplaceDates) {
  Folders f;
  ASSERT_TRUE(f.write(BatchMode::replace, {entry(kMar5, "2024-03-05", "d1"), entry(kMar5 + 86400, "2024-03-06", "d2")}));
  // The batch arrives with the 7th ahead of the 6th, so the expected order below also proves the
  // sort. "d2" gives way to "d2 new", and "d1" stays because the batch has nothing on the 5th.
  ASSERT_TRUE(f.write(BatchMode::replace_dates, {entry(kMar5 + 86400 * 2, "2024-03-07", "d3"),
                                                 entry(kMar5 + 86400 + 60, "2024-03-06", "d2 new")}));
  std::vector<std::string> texts;
  for (const auto& e : f.stored()) texts.push_back(e.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"d1", "d2 new", "d3"}));
  EXPECT_EQ(slurp(f.note("git", "2024-03-06")).find("d2\n"), std::string::npos);
  // The temp file must have been renamed onto data.json, leaving no copy beside it.
  EXPECT_FALSE(fs::exists(f.data().parent_path() / "data.tmp-write"));

  ASSERT_TRUE(f.write(BatchMode::replace, {entry(kMar5 + 99, "2024-03-05", "only")}));
  // Replace drops the three stored entries, including those on dates the new batch does not
  // mention.
  ASSERT_EQ(f.stored().size(), 1u);
  EXPECT_TRUE(fs::exists(f.note("git", "2024-03-07")));  // notes of other dates stay
}

TEST(BreadcrumbWriterTest, UnreadableDataFileFailsBeforeAnyNote) {
  Folders f;
  fs::create_directories(f.data().parent_path());
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the writer reads it.
  std::ofstream(f.data()) << "{not json";
  // Replace is left out because it does not read the stored file and would succeed here.
  for (auto mode : {BatchMode::accumulate, BatchMode::replace_dates}) {
    auto r = f.write(mode, {entry(kMar5, "2024-03-05", "x")});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("Failed to read " + f.data().string() + ": ")) << r.error();
  }
  EXPECT_FALSE(fs::exists(f.note("git", "2024-03-05")));
}

TEST(BreadcrumbWriterTest, HashIsMd5OfCompactEntries) {
  EXPECT_EQ(breadcrumb_entries_hash({}), "d751713988987e9331980363e24189ce");  // md5("[]")
}

}  // namespace
}  // namespace tavrin::services::importers
