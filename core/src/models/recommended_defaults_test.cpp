/*
 * Pins the recommendation table and the name checks to literal values, so a changed model name or
 * tier limit must be changed here too. Tiers are probed on both sides of each border, while the
 * table takes one memory size per tier for each processor family. Whole structs are compared,
 * which also covers fields expected to stay empty.
 */
#include "models/recommended_defaults.h"

#include <gtest/gtest.h>

namespace tavrin::models {
namespace {

TEST(RecommendedDefaults, TierBorders) {
  // 0 still lands in the lowest tier, and 4096 shows that the top one has no upper limit nearby.
  const std::pair<std::uint32_t, int> cases[] = {{0, 0},  {8, 0},  {9, 1},  {16, 1}, {17, 2},
                                                 {32, 2}, {33, 3}, {48, 3}, {49, 4}, {4096, 4}};
  for (auto [ram, tier] : cases) EXPECT_EQ(memory_tier(ram), tier) << ram;
}

TEST(RecommendedDefaults, EveryRowOfTheTable) {
  using V = VlmBackend;
  // The expected value is filled by position: vision, whisper, triage, Ollama and swiftlm model,
  // then the two backends; reordering the struct's fields shifts the strings.
  struct Row {
    std::uint32_t ram;
    ChipArch arch;
    RecommendedDefaults want;
  };
  const auto A = ChipArch::AppleSilicon;
  const auto I = ChipArch::Intel;
  const auto anth = ClaudeBackend::anthropic;
  const Row rows[] = {
      {8, I, {"moondream:1.8b", "medium", "", "", "", V::ollama, anth}},
      {8, A, {"moondream:1.8b", "medium", "", "", "", V::ollama, anth}},
      {16, I, {"moondream:1.8b", "large-v3-turbo", "", "gemma4:e2b", "", V::ollama, anth}},
      {9,
       A,
       {"mlx-community/gemma-4-e2b-it-4bit", "large-v3-turbo", "qwen3:0.6b", "gemma4:e2b",
        "mlx-community/gemma-4-e2b-it-4bit", V::swiftlm, anth}},
      {17, I, {"qwen3-vl:2b", "large-v3-turbo", "qwen3:4b", "gemma4:e2b", "", V::ollama, anth}},
      {32,
       A,
       {"mlx-community/Qwen3-VL-4B-Instruct-4bit", "large-v3-turbo", "qwen3:4b", "gpt-oss:20b",
        "mlx-community/Qwen3-8B-4bit", V::swiftlm, anth}},
      {48, I, {"qwen3-vl:2b", "large-v3-turbo", "qwen3:4b", "gemma4:e2b", "", V::ollama, anth}},
      {33,
       A,
       {"lmstudio-community/Qwen3-VL-8B-Instruct-MLX-4bit", "large-v3-turbo", "qwen3:4b", "gemma4:26b",
        "mlx-community/Qwen3.6-35B-A3B-4bit", V::swiftlm, anth}},
      {49, I, {"qwen3-vl:2b", "large-v3-turbo", "qwen3:4b", "gemma4:e2b", "", V::ollama, anth}},
      {128,
       A,
       {"lmstudio-community/Qwen3-VL-8B-Instruct-MLX-4bit", "large-v3-turbo", "qwen3:4b", "qwen3.6:35b",
        "mlx-community/Qwen3.6-35B-A3B-4bit", V::swiftlm, anth}},
  };
  // The memory size and chip name are printed on failure to identify the row.
  for (const auto& r : rows)
    EXPECT_EQ(recommended_defaults(r.ram, r.arch), r.want) << r.ram << " " << chip_arch_name(r.arch);
}

TEST(RecommendedDefaults, OlderModelFamilyIgnoresCaseAndLatestSuffixes) {
  EXPECT_FALSE(is_current_vlm_model("openbmb/minicpm-v4.5"));
  EXPECT_FALSE(is_current_vlm_model("OpenBMB/MiniCPM-V4.5:latest"));
  EXPECT_FALSE(is_current_vlm_model("openbmb/minicpm-o4.5:latest:latest"));
  EXPECT_TRUE(is_current_vlm_model("qwen3-vl:2b"));
  EXPECT_TRUE(is_current_vlm_model("moondream:1.8b"));
  // Only ":latest" is stripped, so another tag keeps the name different from the old one.
  EXPECT_TRUE(is_current_vlm_model("openbmb/minicpm-v4.5:8b"));
}

TEST(RecommendedDefaults, ChipNamesInTheLog) {
  EXPECT_EQ(chip_arch_name(ChipArch::AppleSilicon), "AppleSilicon");
  EXPECT_EQ(chip_arch_name(ChipArch::Intel), "Intel");
}

}  // namespace
}  // namespace tavrin::models
