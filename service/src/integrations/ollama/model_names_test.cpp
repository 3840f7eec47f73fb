/*
 * Checks that ":latest" is dropped wherever it occurs and that matching works whichever side
 * carries the tag.
 */
#include "integrations/ollama/model_names.h"

#include <gtest/gtest.h>

namespace tavrin::integrations::ollama {
namespace {

TEST(OllamaModelNames, LatestTagIsOptionalOnEitherSide) {
  EXPECT_EQ(strip_latest_tag("moondream:1.8b"), "moondream:1.8b");
  EXPECT_EQ(strip_latest_tag("llava:latest"), "llava");
  EXPECT_EQ(strip_latest_tag("a:latest:latest"), "a");

  // Other tags must match in full: "llava:7b-q4" is no match for "llava:7b", and neither is
  // "llava:latest".
  struct Case {
    std::vector<std::string> listed;
    const char* model;
    bool found;
  } cases[] = {
      {{"openbmb/minicpm-v4.5"}, "openbmb/minicpm-v4.5:latest", true},
      {{"openbmb/minicpm-v4.5:latest"}, "openbmb/minicpm-v4.5", true},
      {{"llava:latest"}, "llava:7b", false},
      {{"llava:7b-q4"}, "llava:7b", false},
      {{}, "llava", false},
  };
  for (const auto& c : cases) EXPECT_EQ(model_is_listed(c.listed, c.model), c.found) << c.model;
}

}  // namespace
}  // namespace tavrin::integrations::ollama
