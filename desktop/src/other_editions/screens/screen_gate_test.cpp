/*
 * Checks the refusal text and the path splitting; the refusals hold in a build whose edition is
 * displayed as Quobel.
 */
#include "other_editions/screens/screen_gate.h"

#include <gtest/gtest.h>

namespace tavrin::desktop::screens {
namespace {

TEST(ScreenGate, RefusesInThisEditionNamingTheCommand) {
  EXPECT_EQ(screen_edition_gate("screen_timeline").error().to_string(),
            "screen_timeline belongs to Tavrin and Sorvel, and this is a Quobel build");
  EXPECT_EQ(screen_edition_gate("screen_reveal").error().to_string(),
            "screen_reveal belongs to Tavrin and Sorvel, and this is a Quobel build");
}

TEST(ScreenGate, PathFileName) {
  // Trailing separators of both kinds are skipped, while a path made of nothing else comes back
  // whole. The raw literals hold single backslashes as typed.
  const std::pair<const char*, const char*> cases[] = {
      {R"(C:\Media\2019\clip.m4a)", "clip.m4a"},
      {"Registry/me/notes/", "notes"},
      {R"(\\)", R"(\\)"},
      {R"(a\b/c)", "c"},
      {"name.jpg", "name.jpg"},
      {"", ""},
      {"/", "/"},
      {"/a//", "a"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(path_file_name(path), want) << path;
}

}  // namespace
}  // namespace tavrin::desktop::screens
