// The fixture maps under decisions/testdata/maps/<scheme>/ are small vaults. Beside each record
// lies "<record>.problems.json", the problem list its reader gives, and beside each map.md
// "analysis.problems.json", the whole list of the map's analysis, so a changed message or
// order shows as a diff. With QUOBEL_REWRITE_FIXTURES set the lists are written anew instead,
// to be checked by hand before they are committed.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "codec/json_read.h"
#include "codec/json_write.h"
#include "decisions/other_editions/naf_records/map_analysis.h"
#include "decisions/other_editions/naf_records/record_test_support.h"
#include "decisions/other_editions/naf_records/ring_placement.h"

namespace tavrin::decisions {
namespace {

namespace fs = std::filesystem;

using record_tests::read_file;

// Runs once per scheme folder. SetUp loads the notes into a snapshot and puts every stored problem
// list into `unchecked_`; each comparison takes its list out again. What remains at the end
// belongs to no record and fails the test, so a list cannot outlive the note it was made for.
class MapFixtures : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* source = std::getenv("QUOBEL_SOURCE_DIR");
    // Skipping in SetUp also keeps the test body from running, so a run without the variable shows
    // as skipped, not failed.
    if (!source) GTEST_SKIP() << "QUOBEL_SOURCE_DIR is not set";
    root_ = fs::path(source) / "decisions/testdata/maps" / GetParam();
    ASSERT_TRUE(fs::is_directory(root_)) << root_;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (!entry.is_regular_file()) continue;
      // Generic form gives "/" on every platform, so the keys match the vault paths that the
      // scheme's folders are compared with.
      const std::string relative = fs::relative(entry.path(), root_).generic_string();
      if (relative.ends_with(".md")) notes_.files.emplace(relative, read_file(entry.path()));
      if (relative.ends_with(".problems.json")) unchecked_.insert(relative);
    }
  }

  // Compares the problems of one record with the list stored beside it.
  void expect_problems(const std::string& record_path, const Problems& problems) {
    // Cuts the three characters of ".md", so `parties/ana.md` becomes `parties/ana.problems.json`.
    // The path must end in ".md", which load_map ensures for every record it returns.
    expect_stored(record_path.substr(0, record_path.size() - 3) + ".problems.json", problems);
  }

  void expect_stored(const std::string& expected_path, const Problems& problems) {
    // Taken out before the comparison, so a list that differs fails once and is not reported as
    // left over too. It happens in rewrite mode as well, where leftover lists still fail and are
    // not deleted.
    unchecked_.erase(expected_path);
    const std::string actual = codec::to_json_text(problems, codec::JsonStyle::pretty) + "\n";
    if (std::getenv("QUOBEL_REWRITE_FIXTURES")) {
      // Binary mode keeps "\n" as one byte, so the lists come out the same on every platform.
      std::ofstream(root_ / expected_path, std::ios::binary) << actual;
      return;
    }
    EXPECT_EQ(read_file(root_ / expected_path), actual) << expected_path << " should read:\n" << actual;
  }

  // Writes the record as JSON, reads it back and compares with `==`, so a field that the JSON form
  // loses shows up when its value differs from the default.
  template <class T>
  static void expect_round_trip(const T& record) {
    const std::string text = codec::to_json_text(record, codec::JsonStyle::pretty);
    const auto back = codec::from_json_text<T>(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, record) << text;
  }

  fs::path root_;
  NotesSnapshot notes_;
  std::set<std::string> unchecked_;
};

TEST_P(MapFixtures, RecordsGiveTheirStoredProblems) {
  const MapScheme& scheme =
      std::string_view(GetParam()) == "growth" ? growth_map_scheme() : life_map_scheme();
  const auto maps = list_maps(scheme, notes_);
  // Without this, a folder in which no map is found would pass by looping over nothing.
  ASSERT_FALSE(maps.empty());
  for (const auto& [name, text] : maps) {
    const auto loaded = load_map(scheme, notes_, name);
    ASSERT_TRUE(loaded) << name;
    Problems problems;
    const MapFile map = parse_map_file(scheme, name, loaded->map_file, problems);
    expect_problems(loaded->map_file.path, problems);
    if (loaded->tallies) {
      // One list serves every reader, and it must be emptied before each, or a record's problems
      // would be compared together with those of the record before it.
      problems.clear();
      parse_tallies(*loaded->tallies, map, problems);
      expect_problems(loaded->tallies->path, problems);
    }
    for (const RecordText& record : loaded->parties) {
      problems.clear();
      parse_party_record(record, scheme, problems);
      expect_problems(record.path, problems);
    }
    for (const RecordText& record : loaded->opportunities) {
      problems.clear();
      parse_opportunity_record(record, scheme, problems);
      expect_problems(record.path, problems);
    }
    for (const RecordText& record : loaded->assets) {
      problems.clear();
      parse_asset_record(record, problems);
      expect_problems(record.path, problems);
    }
    // Who files belong to every map of the scheme, so with several maps they are compared again
    // for each; taking the list out of `unchecked_` a second time does nothing.
    for (const RecordText& record : loaded->who) {
      problems.clear();
      parse_who_record(record, problems);
      expect_problems(record.path, problems);
    }
    // Six is the length of "map.md"; the trailing "/" stays, so the file name can be appended
    // directly.
    const std::string folder = loaded->map_file.path.substr(0, loaded->map_file.path.size() - 6);
    const MapAnalysis analysis = analyse_map(scheme, *loaded);
    expect_stored(folder + "analysis.problems.json", analysis.problems);
    // The records' JSON form carries every field back.
    for (const PartyRecord& party : analysis.parties) {
      expect_round_trip(party);
      // The fixed day keeps the placement independent of when the test runs.
      expect_round_trip(
          place_in_ring(party.log, analysis.map_file, "2025-06-01", analysis.map_file.returning_window_days));
    }
    for (const OpportunityRecord& deal : analysis.opportunities) expect_round_trip(deal);
    for (const AssetRecord& asset : analysis.assets) expect_round_trip(asset);
  }
  // The message is built only when the check fails, so `begin()` is never dereferenced on an empty
  // set.
  EXPECT_TRUE(unchecked_.empty()) << "stored lists no record gave: " << *unchecked_.begin();
}

INSTANTIATE_TEST_SUITE_P(Schemes, MapFixtures, ::testing::Values("growth", "life"));

}  // namespace
}  // namespace tavrin::decisions
