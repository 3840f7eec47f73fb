/*
 * Runs the reseed decision on literal inputs, first the key search, then the unwritten key, then a
 * table of written pairs. The expected models come from the recommended defaults for the given
 * memory and chip, so a change to those defaults has to be followed here.
 */
#include "daemon/startup/vlm_reseed.h"

#include <gtest/gtest.h>

namespace tavrin::daemon {
namespace {

using models::ChipArch;
using models::VlmBackend;

// Just the presence of the key counts here: back end and model are taken from the parsed
// configuration, so "x" never reaches a result.
constexpr std::string_view kWritten = R"({
  "vlm_model": "x",
  "vlm_backend": "ollama"
})";

models::AppConfig with(VlmBackend backend, std::string model) {
  models::AppConfig c;
  c.vlm_backend = backend;
  c.vlm_model = std::move(model);
  return c;
}

TEST(VlmReseed, KeyDetectionAllowsOneBlankBeforeTheColon) {
  EXPECT_TRUE(config_text_mentions_vlm_backend(R"({"vlm_backend":"ollama"})"));
  EXPECT_TRUE(config_text_mentions_vlm_backend(R"({"vlm_backend" : "ollama"})"));
  EXPECT_FALSE(config_text_mentions_vlm_backend(R"({"vlm_backend"  : "ollama"})"));
  // The first name lacks a quote right before vlm_backend, and the second is a value with no colon
  // after it, so neither counts as the key.
  EXPECT_FALSE(config_text_mentions_vlm_backend(R"({"old_vlm_backend_note": "vlm_backend"})"));
  EXPECT_FALSE(config_text_mentions_vlm_backend(""));
}

TEST(VlmReseed, UnwrittenKeyIsAlwaysSeededFromTheTable) {
  // Both stored back ends must give the same outcome, since a default that was never written
  // carries no choice.
  for (auto backend : {VlmBackend::ollama, VlmBackend::swiftlm}) {
    auto out =
        decide_vlm_backend_reseed("", with(backend, "openbmb/minicpm-v4.5"), 16, ChipArch::AppleSilicon);
    EXPECT_EQ(out, (ReseedOutcome{ReseedKind::SeedFromDefaults, VlmBackend::swiftlm,
                                  "mlx-community/gemma-4-e2b-it-4bit", "mlx-community/gemma-4-e2b-it-4bit"}));
  }
  auto intel = decide_vlm_backend_reseed(R"({"vlm_model": "x"})", with(VlmBackend::swiftlm, "a/b"), 24,
                                         ChipArch::Intel);
  EXPECT_EQ(intel, (ReseedOutcome{ReseedKind::SeedFromDefaults, VlmBackend::ollama, "qwen3-vl:2b", ""}));
}

TEST(VlmReseed, WrittenKeyRules) {
  struct Case {
    VlmBackend backend;
    const char* model;
    ChipArch arch;
    ReseedOutcome want;
  };
  const auto I = ChipArch::Intel;
  const auto A = ChipArch::AppleSilicon;
  // An empty outcome means Consistent. The swiftlm case on Intel expects it too: a current model
  // with a slash returns before the chip is looked at.
  const Case cases[] = {
      {VlmBackend::ollama, "qwen3-vl:2b", I, {}},
      {VlmBackend::ollama, "openbmb/minicpm-v4.5", I, {}},
      {VlmBackend::ollama,
       "mlx-community/Qwen3-VL-4B-Instruct-4bit",
       I,
       {ReseedKind::RepairOllamaBackend, VlmBackend::ollama, "qwen3-vl:2b", ""}},
      {VlmBackend::ollama,
       "mlx-community/Qwen3-VL-4B-Instruct-4bit",
       A,
       {ReseedKind::RepairOllamaBackend, VlmBackend::swiftlm, "mlx-community/Qwen3-VL-4B-Instruct-4bit", ""}},
      {VlmBackend::swiftlm,
       "openbmb/MiniCPM-V4.5:latest",
       A,
       {ReseedKind::FlipToOllama, VlmBackend::ollama, "openbmb/MiniCPM-V4.5:latest", ""}},
      {VlmBackend::swiftlm, "mlx-community/Qwen3-8B-4bit", I, {}},
      {VlmBackend::swiftlm,
       "qwen3-vl:2b",
       I,
       {ReseedKind::RepairSwiftlmBackend, VlmBackend::ollama, "qwen3-vl:2b", ""}},
      {VlmBackend::swiftlm,
       "qwen3-vl:2b",
       A,
       {ReseedKind::RepairSwiftlmBackend, VlmBackend::swiftlm, "mlx-community/Qwen3-VL-4B-Instruct-4bit",
        ""}},
  };
  // The model is printed on failure to tell the cases apart.
  for (const auto& c : cases)
    EXPECT_EQ(decide_vlm_backend_reseed(kWritten, with(c.backend, c.model), 24, c.arch), c.want) << c.model;
}

}  // namespace
}  // namespace tavrin::daemon
