// The fixture maps under decisions/testdata/maps/<scheme>/ are small vaults. Beside each record
// lies "<record>.problems.json", the problem list its reader gives (for parties and
// opportunities, the reader of their `## Log`), so a changed message or order shows as a diff.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "codec/json_write.h"
#include "decisions/naf_records/log_lines.h"
#include "decisions/naf_records/map_file.h"
#include "decisions/naf_records/tallies.h"
#include "decisions/naf_records/who_record.h"

namespace tavrin::decisions {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string. A missing stored list therefore shows as a
// mismatch, since the expected text ends in at least a newline.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Loads one scheme's vault before the test. `notes_` holds the records by relative path, and
// `unchecked_` the stored lists that no record has claimed yet.
class MapFixtures : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* source = std::getenv("QUOBEL_SOURCE_DIR");
    if (!source) GTEST_SKIP() << "QUOBEL_SOURCE_DIR is not set";
    root_ = fs::path(source) / "decisions/testdata/maps" / GetParam();
    // A fatal check, so a missing folder ends the test here with its path, before the directory
    // iterator can throw.
    ASSERT_TRUE(fs::is_directory(root_)) << root_;
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
      if (!entry.is_regular_file()) continue;
      const std::string relative = fs::relative(entry.path(), root_).generic_string();
      if (relative.ends_with(".md")) notes_.files.emplace(relative, read_file(entry.path()));
      if (relative.ends_with(".problems.json")) unchecked_.insert(relative);
    }
  }

  // Compares the problems of one record with the list stored beside it.
  void expect_problems(const std::string& record_path, const Problems& problems) {
    // Cuts the three characters of ".md", so "a/map.md" is compared with "a/map.problems.json".
    // The record path must have that ending.
    const std::string expected_path = record_path.substr(0, record_path.size() - 3) + ".problems.json";
    // Struck off even if the comparison fails, so a wrong list is not reported as unclaimed too.
    unchecked_.erase(expected_path);
    const std::string actual = codec::to_json_text(problems, codec::JsonStyle::pretty) + "\n";
    EXPECT_EQ(read_file(root_ / expected_path), actual) << expected_path << " should read:\n" << actual;
  }

  fs::path root_;
  NotesSnapshot notes_;
  std::set<std::string> unchecked_;
};

TEST_P(MapFixtures, RecordsGiveTheirStoredProblems) {
  // Any parameter other than "growth" gets the life scheme, so a third scheme needs a branch here
  // as well as a value below.
  const MapScheme& scheme = std::string_view(GetParam()) == "growth" ? growth_map_scheme() : life_map_scheme();
  const auto maps = list_maps(scheme, notes_);
  ASSERT_FALSE(maps.empty());
  for (const auto& [name, text] : maps) {
    const auto loaded = load_map(scheme, notes_, name);
    ASSERT_TRUE(loaded) << name;
    Problems problems;
    // The parsed map is kept because the tallies are read against it.
    const MapFile map = parse_map_file(scheme, name, loaded->map_file, problems);
    expect_problems(loaded->map_file.path, problems);
    if (loaded->tallies) {
      // One list is used for all readers; without clearing it, a record would be compared with the
      // problems of those before it too.
      problems.clear();
      parse_tallies(*loaded->tallies, map, problems);
      expect_problems(loaded->tallies->path, problems);
    }
    for (const auto* list : {&loaded->parties, &loaded->opportunities}) {
      for (const RecordText& record : *list) {
        problems.clear();
        parse_log_section(record, [&](std::string_view word) { return is_party_event(scheme, word); }, problems);
        expect_problems(record.path, problems);
      }
    }
    for (const RecordText& record : loaded->who) {
      problems.clear();
      parse_who_record(record, problems);
      expect_problems(record.path, problems);
    }
  }
  // Catches lists left behind by a renamed or removed record. The message is built only on
  // failure, when the set has a first element to read.
  EXPECT_TRUE(unchecked_.empty()) << "stored lists no record gave: " << *unchecked_.begin();
}

INSTANTIATE_TEST_SUITE_P(Schemes, MapFixtures, ::testing::Values("growth", "life"));

}  // namespace
}  // namespace tavrin::decisions
