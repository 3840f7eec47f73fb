// The graph of the fixture growth map, written as the map tool writes it, against the text
// stored beside its map.md ("graph.json"), so a changed field, order or omission shows as a
// diff. With QUOBEL_REWRITE_FIXTURES set the text is written anew instead, to be checked by
// hand before it is committed.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "codec/json_write.h"
#include "decisions/naf_graph/build_graph.h"
#include "decisions/naf_records/record_test_support.h"

namespace tavrin::decisions {
namespace {

namespace fs = std::filesystem;

using record_tests::read_file;

TEST(MapGraphFixture, GrowthMapGraphEqualsTheStoredText) {
  const char* source = std::getenv("QUOBEL_SOURCE_DIR");
  if (!source) GTEST_SKIP() << "QUOBEL_SOURCE_DIR is not set";
  const fs::path root = fs::path(source) / "decisions/testdata/maps/growth";
  NotesSnapshot notes;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    if (entry.is_regular_file() && relative.ends_with(".md")) notes.files.emplace(relative, read_file(entry.path()));
  }
  const auto graph = growth_map_graph(notes, "acme", "2025-01-01", "2025-03-10");
  ASSERT_TRUE(graph);
  const std::string actual = codec::to_json_text(*graph, codec::JsonStyle::pretty) + "\n";
  const fs::path stored = root / "Notes/brimlo/maps/acme/graph.json";
  if (std::getenv("QUOBEL_REWRITE_FIXTURES")) {
    std::ofstream(stored, std::ios::binary) << actual;
    return;
  }
  EXPECT_EQ(read_file(stored), actual) << "graph.json should read:\n" << actual;
  EXPECT_FALSE(growth_map_graph(notes, "acme", "2025-03-10", "2025-01-01"));
}

}  // namespace
}  // namespace tavrin::decisions
