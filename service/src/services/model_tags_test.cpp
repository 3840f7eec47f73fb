/*
 * Pins the tag rule and the flag mapping with tables of names.
 */
#include "services/model_tags.h"

#include <gtest/gtest.h>

namespace tavrin::services {
namespace {

// Case and outer spaces do not count, and only text after the last colon does: "a:b:cloud-x"
// matches, "cloud:latest" does not.
TEST(ModelTagsTest, CloudTags) {
  struct {
    const char* model;
    bool cloud;
  } cases[] = {
      {"gpt-oss:120b-cloud", true},
      {"  Kimi:CLOUD ", true},
      {"a:b:cloud-x", true},
      {"qwen3:4b", false},
      {"cloud", false},
      {"cloud:latest", false},
      {"x:cloudy", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_ollama_cloud_model_tag(c.model), c.cloud) << c.model;
}

TEST(ModelTagsTest, LegacyFlag) {
  using models::ClaudeBackend;
  // With the flag off, even a cloud tag gives anthropic.
  EXPECT_EQ(claude_backend_from_legacy(false, "gpt-oss:120b-cloud"), ClaudeBackend::anthropic);
  EXPECT_EQ(claude_backend_from_legacy(true, "gpt-oss:120b-cloud"), ClaudeBackend::ollama_cloud);
  EXPECT_EQ(claude_backend_from_legacy(true, "qwen3:4b"), ClaudeBackend::ollama_local);
}

}  // namespace
}  // namespace tavrin::services
