// The screen of the fixture growth map, written as the map tool writes it, against the text
// stored beside its map.md ("screen.json"), so a changed field, order or omission shows as a
// diff. With QUOBEL_REWRITE_FIXTURES set the text is written anew instead, to be checked by
// hand before it is committed.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "codec/json_write.h"
#include "decisions/other_editions/naf_records/map_view.h"
#include "decisions/other_editions/naf_records/record_test_support.h"

namespace tavrin::decisions {
namespace {

namespace fs = std::filesystem;

TEST(MapScreenFixture, GrowthMapScreenEqualsTheStoredText) {
  const char* source = std::getenv("QUOBEL_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "QUOBEL_SOURCE_DIR is not set";
  const fs::path root = fs::path(source) / "decisions/testdata/maps/growth";
  const NotesSnapshot notes = record_tests::fixture_notes(root);
  const auto screen = growth_map_view(notes, "acme", "2025-03-10", 30);
  ASSERT_TRUE(screen);
  const std::string actual = codec::to_json_text(*screen, codec::JsonStyle::pretty) + "\n";
  record_tests::expect_stored_text(root / "Notes/brimlo/maps/acme/screen.json", actual);
}

}  // namespace
}  // namespace tavrin::decisions
