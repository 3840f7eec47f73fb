/*
 * Runs the writer against real files in a temporary folder and checks both the notes and data.json
 * read back from disk. Most tests call write_breadcrumb_batch through Folders with the identity
 * folder given, so no configuration has to be loaded. Besides the three batch modes they cover
 * recovery from a spoiled data file and imports killed at arbitrary points, the latter with a real
 * child process and SIGKILL.
 */
#include "services/importers/breadcrumb_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>

#include "services/importers/breadcrumb_time.h"
#include "testing/temp_dir.h"
#include "testing/temporaries.h"
#include "utils/files/atomic_write.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services::importers {
namespace {

namespace fs = std::filesystem;

// Reads the raw bytes; a file that cannot be opened gives "", so checks that a text is absent also
// pass when the file is missing.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

models::BreadcrumbSource source(std::string label = "Work Git") {
  models::BreadcrumbSource s;
  s.id = "src-1";
  s.identity_id = "ann";
  s.label = std::move(label);
  return s;
}

constexpr std::int64_t kMar5 = 1709596800;  // 2024-03-05T00:00:00Z

// The date is given by hand and not derived from `ts`, so a test must keep the two in step where
// it matters. With the default "+0100" an entry at kMar5 shows as 01:00.
BreadcrumbEntry entry(std::int64_t ts, std::string date, std::string text, double hours = 0,
                      std::string tz = "+0100") {
  return {ts, "Git", "repo", std::move(date), hours, std::move(text), std::move(tz)};
}

// One registry and one notes folder per test, with the source key "git", the source id "src-1" and
// the identity folder "ann-folder" fixed, so the paths below can be spelled out.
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
    return write_breadcrumb_batch(mode, batch, extras, s, registry(), notes(), "git",
                                  std::string("ann-folder"));
  }
  // Reads the data file back through the parser; a failure is reported and gives an empty list, so
  // the test goes on to its own checks.
  std::vector<BreadcrumbEntry> stored() const {
    auto file = read_data_json(slurp(data()));
    EXPECT_TRUE(file) << file.error().to_string();
    return file ? file->entries : std::vector<BreadcrumbEntry>{};
  }
};

TEST(BreadcrumbWriterTest, GoldenDayNote) {
  // The rows cover a time before 1970, a half-hour offset, hours with one decimal, and a text of
  // two lines. The second is 00:00Z shown at +0530 as 05:30, the last 23:30Z at -0100 as 22:30
  // with 0.04 hours rounded to "[0.0h]". The label needs quotes because ": " would otherwise start
  // a mapping in YAML.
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
  auto written = write_breadcrumb_batch(BatchMode::accumulate, {}, {}, source(), f.registry(), f.notes(),
                                        "git", std::nullopt);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, 0u);
  EXPECT_FALSE(fs::exists(f.registry()));
  EXPECT_FALSE(fs::exists(f.notes()));
  // With one entry the call gets past the empty-batch return and meets the missing identity.
  auto refused = write_breadcrumb_batch(BatchMode::accumulate, {entry(kMar5, "2024-03-05", "x")}, {},
                                        source(), f.registry(), f.notes(), "git", std::nullopt);
  EXPECT_EQ(refused.error().to_string(), "No active identity configured — run migration first");
}

TEST(BreadcrumbWriterTest, SourceIdMustBeOneFolderName) {
  Folders f;
  // An empty id, a way up, a subfolder, a space, and one character over the limit of 64.
  for (const std::string& id : std::vector<std::string>{"", "../x", "a/b", "a b", std::string(65, 'a')}) {
    auto s = source();
    s.id = id;
    EXPECT_FALSE(f.write(BatchMode::accumulate, {entry(kMar5, "2024-03-05", "x")}, {}, s)) << id;
  }
  // The id is checked before a folder is created, so a refused batch leaves nothing on disk.
  EXPECT_FALSE(fs::exists(f.notes()));
  EXPECT_TRUE(is_valid_breadcrumb_source_id("apple-health-iphone"));
  EXPECT_TRUE(is_valid_breadcrumb_source_id(std::string(64, 'Z')));
}

TEST(BreadcrumbWriterTest, SecondIncrementalBatchKeepsTheFirst) {
  Folders f;
  ASSERT_TRUE(f.write(BatchMode::accumulate,
                      {entry(kMar5 + 3600, "2024-03-05", "one"), entry(kMar5 + 86400, "2024-03-06", "two")}));
  // The second batch repeats "two" and adds a trace on each date.
  auto second = f.write(BatchMode::accumulate,
                        {entry(kMar5 + 86400, "2024-03-06", "two"), entry(kMar5 + 60, "2024-03-05", "zero"),
                         entry(kMar5 + 86400 * 2, "2024-03-07", "three")},
                        {{"2024-03-07", "tail\n"}, {"2024-03-09", "dropped\n"}});
  // The count is the batch's size, 3, although "two" was stored already.
  ASSERT_EQ(second.value(), 3u);
  std::vector<std::string> texts;
  for (const auto& e : f.stored()) texts.push_back(e.text);
  // Sorted by timestamp and not by arrival: "zero" came in the second batch but lies before "one".
  EXPECT_EQ(texts, (std::vector<std::string>{"zero", "one", "two", "three"}));
  const std::string mar5 = slurp(f.note("git", "2024-03-05"));
  // The note of 5 March must show the entry of the first batch too, though the second batch did
  // not hold it. kMar5 + 60 is 00:01Z, 01:01 at +0100.
  EXPECT_THAT(mar5, HasSubstr("- 01:01 (+0100) zero\n- 02:00 (+0100) one\n")) << mar5;
  EXPECT_THAT(slurp(f.note("git", "2024-03-06")), Not(HasSubstr("two\n- ")));  // not doubled
  EXPECT_TRUE(slurp(f.note("git", "2024-03-07")).ends_with("three\ntail\n"));
  EXPECT_FALSE(fs::exists(f.note("git", "2024-03-09")));
  auto data = read_data_json(slurp(f.data()));
  // Hashing the entries read back must give the stored hash, so it was taken from the same list in
  // the same order.
  EXPECT_EQ(data->metadata.source_hash, breadcrumb_entries_hash(data->entries));
  EXPECT_EQ(data->metadata.source_path, "breadcrumb-src-1");
  EXPECT_EQ(data->metadata.item_type, "breadcrumb");
}

TEST(BreadcrumbWriterTest, ReplaceAndReplaceDates) {
  Folders f;
  ASSERT_TRUE(f.write(BatchMode::replace,
                      {entry(kMar5, "2024-03-05", "d1"), entry(kMar5 + 86400, "2024-03-06", "d2")}));
  // The batch names 6 and 7 March: "d2" gives way, "d1" of 5 March stays, and the batch's own
  // order does not matter.
  ASSERT_TRUE(f.write(BatchMode::replace_dates, {entry(kMar5 + 86400 * 2, "2024-03-07", "d3"),
                                                 entry(kMar5 + 86400 + 60, "2024-03-06", "d2 new")}));
  std::vector<std::string> texts;
  for (const auto& e : f.stored()) texts.push_back(e.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"d1", "d2 new", "d3"}));
  // An old line would end in "d2" and a line feed; "d2 new" does not contain that, so the check
  // tells them apart.
  EXPECT_THAT(slurp(f.note("git", "2024-03-06")), Not(HasSubstr("d2\n")));
  EXPECT_EQ(::tavrin::testing::left_over_temporaries(f.data().parent_path()), std::vector<std::string>{});

  ASSERT_TRUE(f.write(BatchMode::replace, {entry(kMar5 + 99, "2024-03-05", "only")}));
  // Replacing leaves a single entry in the data file, also dropping those of dates the batch does
  // not name.
  ASSERT_EQ(f.stored().size(), 1u);
  EXPECT_TRUE(fs::exists(f.note("git", "2024-03-07")));  // notes of other dates stay
}

std::vector<std::string> aside_files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("data.json.unreadable-"))
      names.push_back(e.path().filename());
  return names;
}

TEST(BreadcrumbWriterTest, ADataFileThatDoesNotReadIsSetAsideAndRebuiltFromTheDayNotes) {
  // Each spoiler gets the path of a good data file and makes it unreadable in its own way, from
  // broken content to something that is not a regular file.
  const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> spoilers = {
      {"cut by a crash", [](const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); }},
      {"emptied", [](const fs::path& p) { fs::resize_file(p, 0); }},
      {"not JSON", [](const fs::path& p) { std::ofstream(p) << "{not json"; }},
      {"a FIFO",
       [](const fs::path& p) {
         fs::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       }},
  };
  for (const auto& [name, spoil] : spoilers) {
    SCOPED_TRACE(name);
    Folders f;
    // "two" lies 7 seconds past the minute, so its note cannot give back the exact timestamp and
    // the match has to work by the minute.
    ASSERT_TRUE(f.write(BatchMode::accumulate, {entry(kMar5 + 3600, "2024-03-05", "one", 1.5),
                                                entry(kMar5 + 86400 + 7, "2024-03-06", "two")}));
    spoil(f.data());
    // The first write finds the spoiled file and repairs it, the second finds a good one and must
    // not change the outcome.
    for (auto mode : {BatchMode::accumulate, BatchMode::replace_dates}) {
      // The batch repeats "two" (to the second) and adds "three".
      auto r = f.write(mode, {entry(kMar5 + 86400 + 7, "2024-03-06", "two"),
                              entry(kMar5 + 86400 * 2, "2024-03-07", "three")});
      ASSERT_TRUE(r) << r.error().to_string();
    }
    std::vector<std::tuple<std::int64_t, std::string, double, std::string>> got;
    for (const auto& e : f.stored()) got.emplace_back(e.ts, e.text, e.hours, e.source_detail);
    // "one" comes back from its day note, to the minute and without its detail; "two" is the batch's own.
    EXPECT_EQ(got, (decltype(got){{kMar5 + 3600, "one", 1.5, ""},
                                  {kMar5 + 86400 + 7, "two", 0.0, "repo"},
                                  {kMar5 + 86400 * 2, "three", 0.0, "repo"}}));
    EXPECT_THAT(slurp(f.note("git", "2024-03-06")), Not(HasSubstr("two\n- ")));  // not doubled
    // Exactly one, so the second write had no reason to move the data file aside again.
    EXPECT_EQ(aside_files(f.data().parent_path()).size(), 1u);
  }
}

TEST(BreadcrumbWriterTest, KilledImportsLeaveADataFileThatReads) {
  // A large import killed at an arbitrary point, again and again: every file is whole, so the
  // next import goes on from what is there.
  Folders f;
  std::vector<BreadcrumbEntry> batch;
  // Steps of 600 seconds give 144 rows a day, so the full batch spreads over some 139 day notes
  // and a kill has many files to fall between.
  for (int i = 0; i < 20000; ++i) batch.push_back(entry(kMar5 + i * 600, "", "row " + std::to_string(i)));
  // Dates are taken in the entries' own offset, the one the note's times are rendered in.
  for (auto& e : batch) e.date = local_date_and_slot(e.ts, e.tz).first;
  for (int kill = 0; kill < 12; ++kill) {
    int done[2];
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child imports without end until it is killed. It leaves only through _exit, which skips
    // destructors and exit handlers; the folders and the test run belong to the parent.
    if (child == 0) {
      ::close(done[0]);
      for (int round = 0;; ++round) {
        // The size goes from 1000 to 20000 rows and round again, starting one step further with
        // each kill, so the kills meet imports of different sizes.
        auto part =
            std::vector<BreadcrumbEntry>(batch.begin(), batch.begin() + 1000 * ((kill + round) % 20 + 1));
        if (!f.write(BatchMode::accumulate, part)) ::_exit(3);
        if (::write(done[1], "x", 1) != 1) ::_exit(4);
      }
    }
    ::close(done[1]);
    char byte = 0;
    // Waits for the first finished import, so data.json exists before the kill. The parent has
    // closed its own write end; if the child exits early, read returns 0 instead of blocking and
    // the check fails.
    ASSERT_EQ(::read(done[0], &byte, 1), 1) << "the first import of round " << kill << " failed";
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(done[0]);
    // The child has been waited for, so nothing is writing any more: the file read here is what
    // the kill left.
    ASSERT_TRUE(read_data_json(slurp(f.data()))) << "after kill " << kill;
  }
  auto last = f.write(BatchMode::accumulate, batch);
  ASSERT_TRUE(last) << last.error().to_string();
  // Timestamps differ from row to row, so an equal count means that rows from the killed imports
  // were neither lost nor stored twice.
  EXPECT_EQ(f.stored().size(), batch.size());
  EXPECT_TRUE(aside_files(f.data().parent_path()).empty());
  // What the kills left half-written is only ever a temporary file, which a start sweeps away.
  utils::sweep_temporary_files(f.tmp.path());
  for (const auto& e : fs::recursive_directory_iterator(f.tmp.path()))
    EXPECT_FALSE(utils::is_temporary_name(e.path().filename().string())) << e.path();
}

TEST(BreadcrumbWriterTest, HashIsMd5OfCompactEntries) {
  // An empty list is the text "[]" in compact JSON, which fixes the form that gets hashed.
  EXPECT_EQ(breadcrumb_entries_hash({}), "d751713988987e9331980363e24189ce");  // md5("[]")
}

}  // namespace
}  // namespace tavrin::services::importers
