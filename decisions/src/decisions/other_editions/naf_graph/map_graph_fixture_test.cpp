// The graph of the fixture growth map, written as the map tool writes it, against the text
// stored beside its map.md ("graph.json"), so a changed field, order or omission shows as a
// diff. With QUOBEL_REWRITE_FIXTURES set the text is written anew instead, to be checked by
// hand before it is committed.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "codec/json_write.h"
#include "decisions/other_editions/naf_graph/build_graph.h"
#include "decisions/other_editions/naf_records/record_test_support.h"

namespace tavrin::decisions {
namespace {

namespace fs = std::filesystem;

TEST(MapGraphFixture, GrowthMapGraphEqualsTheStoredText) {
  const char* source = std::getenv("QUOBEL_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "QUOBEL_SOURCE_DIR is not set";
  const fs::path root = fs::path(source) / "decisions/testdata/maps/growth";
  const NotesSnapshot notes = record_tests::fixture_notes(root);
  const auto graph = growth_map_graph(notes, "acme", "2025-01-01", "2025-03-10");
  ASSERT_TRUE(graph);
  const std::string actual = codec::to_json_text(*graph, codec::JsonStyle::pretty) + "\n";
  record_tests::expect_stored_text(root / "Notes/brimlo/maps/acme/graph.json", actual);
  EXPECT_FALSE(growth_map_graph(notes, "acme", "2025-03-10", "2025-01-01"));
}

}  // namespace
}  // namespace tavrin::decisions
