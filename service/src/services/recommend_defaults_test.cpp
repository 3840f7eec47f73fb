#include "services/recommend_defaults.h"

#include <gtest/gtest.h>

namespace tavrin::services {
namespace {

// The route's words for the table's rows: the processor kind reaches the table and the
// back ends come out as their wire names.
TEST(RecommendDefaults, RouteWordsForTableRows) {
  auto apple = recommend_defaults(32, MachineArch::apple_silicon);
  EXPECT_EQ(apple.vlm_model, "mlx-community/Qwen3-VL-4B-Instruct-4bit");
  EXPECT_TRUE(apple.vlm_uses_swiftlm);
  EXPECT_EQ(apple.whisper_model, "large-v3-turbo");
  EXPECT_EQ(apple.triage_model, "qwen3:4b");
  EXPECT_EQ(apple.claude_backend, "anthropic");
  EXPECT_EQ(apple.claude_ollama_model, "gpt-oss:20b");
  EXPECT_EQ(apple.claude_swiftlm_model, "mlx-community/Qwen3-8B-4bit");

  auto intel = recommend_defaults(32, MachineArch::intel);
  EXPECT_EQ(intel.vlm_model, "qwen3-vl:2b");
  EXPECT_FALSE(intel.vlm_uses_swiftlm);
  EXPECT_EQ(intel.claude_backend, "anthropic");
  EXPECT_EQ(intel.claude_ollama_model, "gemma4:e2b");
  EXPECT_EQ(intel.claude_swiftlm_model, "");
}

}  // namespace
}  // namespace tavrin::services
