/*
 * Tests the note parser on literal strings and the folder loader on files in a scratch directory.
 * The parser cases pin where the frontmatter ends, which fields have defaults and what each
 * failure says. The loader cases capture the log as well, because a skipped note shows up there
 * and not in the result.
 */
#include "services/registry_index/store/places.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log_capture.h"
#include "services/registry_index/test_support.h"

using ::testing::HasSubstr;

namespace tavrin::services {
namespace {

using testing::ScratchDir;
using testing::write_file;

TEST(PlaceNote, ParsesFrontmatterUpToItsClosingLine) {
  auto home = parse_place_note("---\nname: Home\nlatitude: 59\nlongitude: 18.06\n---\nbody --- here\n");
  ASSERT_TRUE(home) << home.error().to_string();
  EXPECT_EQ(home->name, "Home");
  EXPECT_DOUBLE_EQ(home->latitude, 59.0);
  // The note gives no radius, so this is the default that describe() supplies; latitude and
  // longitude have no such default, as the failure cases show.
  EXPECT_DOUBLE_EQ(home->radius_meters, 200.0);
  EXPECT_TRUE(home->aliases.empty());
  EXPECT_FALSE(home->active_from);

  // "---" inside a value belongs to the value; only the fence line closes the frontmatter.
  auto dashed = parse_place_note(
      "---\nname: North---South\nlatitude: 1\nlongitude: 2\naliases: [NS]\nactive_from: 2020-01-01\n---\n");
  ASSERT_TRUE(dashed) << dashed.error().to_string();
  EXPECT_EQ(dashed->name, "North---South");
  EXPECT_EQ(dashed->aliases, std::vector<std::string>{"NS"});
  EXPECT_EQ(dashed->active_from, "2020-01-01");
}

TEST(PlaceNote, Failures) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"\n---\nname: A\nlatitude: 1\nlongitude: 2\n---\n", "No frontmatter found"},
      {"---\nname: A\nlatitude: 1\nlongitude: 2\n", "No closing frontmatter delimiter"},
      {"---\nname: ''\nlatitude: 1\nlongitude: 2\n---\n", "Place name is empty"},
      {"---\nname: A\nlatitude: 1\n---\n", "missing field `longitude`"},
      {"---\nname: A\nname: B\nlatitude: 1\nlongitude: 2\n---\n", "duplicate field `name`"},
  };
  for (const auto& c : cases) {
    auto r = parse_place_note(c.text);
    ASSERT_FALSE(r) << c.text;
    // Matched as a substring, so the decoder may put more text around its message.
    EXPECT_THAT(r.error().to_string(), HasSubstr(c.error)) << r.error().to_string();
  }
}

TEST(SemanticPlaces, LoadsMarkdownNotesAndSkipsBadOnes) {
  ScratchDir dir;
  write_file(dir / "life/places/home.md", "---\nname: Home\nlatitude: 59.33\nlongitude: 18.06\n---\n");
  // It lacks a longitude, so it parses as far as the YAML decoder and is then logged and skipped.
  write_file(dir / "life/places/bad.md", "---\nname: Bad\nlatitude: 1\n---\n");
  write_file(dir / "life/places/notes.txt", "---\nname: Txt\nlatitude: 1\nlongitude: 2\n---\n");
  write_file(dir / "life/places/Office.MD", "---\nname: Office\nlatitude: 1\nlongitude: 2\n---\n");
  log::LogCapture logs;
  auto places = load_semantic_places(dir.path());
  ASSERT_TRUE(places) << places.error().to_string();
  // Of four files only home.md counts: bad.md fails to parse, and notes.txt and Office.MD do not
  // have the exact extension ".md".
  ASSERT_EQ(places->size(), 1u);
  EXPECT_EQ(places->front().name, "Home");
  EXPECT_TRUE(logs.contains("Failed to parse place file "));
  EXPECT_TRUE(logs.contains("Loaded 1 semantic places from "));
}

TEST(SemanticPlaces, MissingFolderIsEmptyAndSilent) {
  ScratchDir dir;
  log::LogCapture logs;
  auto places = load_semantic_places(dir.path());
  ASSERT_TRUE(places);
  EXPECT_TRUE(places->empty());
  // Even the closing "Loaded" line is absent, since the loader returns before it starts listing.
  EXPECT_TRUE(logs.lines().empty());
}

}  // namespace
}  // namespace tavrin::services
