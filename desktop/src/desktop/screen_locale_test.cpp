/*
 * Rewrites one config.json in a scratch vault step by step and checks after each step which locale
 * and engine wording result. The steps build on each other: the default vault gets its file only
 * near the end, and the pipe replaces the configuration last. The start-up vault is process-wide
 * state, so the test clears it before it leaves.
 */
#include "desktop/screen_locale.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "decisions/i18n/screen_text.h"
#include "desktop/app_paths.h"
#include "desktop/test_support.h"

namespace tavrin::desktop {
namespace {

namespace fs = std::filesystem;

TEST(ScreenLocale, TheVaultsConfigurationDecidesLocaleAndEngine) {
  testing::TempDir scratch;
  const fs::path vault = scratch.path() / "vault";
  fs::create_directories(vault / ".quobel");
  const fs::path config = vault / ".quobel" / "config.json";
  set_startup_vault(vault.string());
  // This folder has no configuration yet, so until one is written below, falling back to the
  // default vault finds nothing.
  testing::ScopedEnv no_default("QUOBEL_VAULT", (scratch.path() / "default").string());
  auto write = [&](const char* text) { std::ofstream(config, std::ios::binary) << text; };
  // Adapting changes the view in place, so each use starts from a freshly parsed one.
  const auto view = [] {
    return nlohmann::json::parse(R"({"title":"Claude Code needs Pro or Max","answer":"Claude"})");
  };

  write(R"({"agent_harness": "codex", "locale": "sv|FI", "other": 1})");
  EXPECT_EQ(locale_from_config_file(config), "sv|FI");
  // The stored bar separates language from region, and the page's de-AT loses to the
  // configuration.
  EXPECT_EQ(resolve_ui_locale("de-AT"), (decisions::UiLocale{"sv", "FI"}));
  EXPECT_EQ(resolve_ui_locale(std::nullopt), (decisions::UiLocale{"sv", "FI"}));
  // No Swedish sessions texts: English, worded for a PC.
  EXPECT_EQ(decisions::i18n_text_or_marker("sessions", "acceptance_opening", {}, resolve_ui_locale("de")),
            "Before I start working on your PC as you");
  auto codex = view();
  adapt_view_to_agent_harness(codex, std::nullopt);
  EXPECT_EQ(codex["title"], "Codex needs a paid ChatGPT plan");
  // The engine's name is replaced in the title, but the answer keeps its word even though it names
  // the other engine.
  EXPECT_EQ(codex["answer"], "Claude");

  write(R"({"other": 1})");
  EXPECT_EQ(resolve_ui_locale("de-AT"), (decisions::UiLocale{"de", "AT"}));
  EXPECT_EQ(resolve_ui_locale(std::nullopt), decisions::UiLocale{});
  auto claude = view();
  adapt_view_to_agent_harness(claude, std::nullopt);
  EXPECT_EQ(claude, view());

  // Stored as written; a blank one, or a file that is no object, is none.
  write(R"({"locale": "  sv|FI  "})");
  EXPECT_EQ(configured_locale(), "  sv|FI  ");
  write(R"({"locale": "   "})");
  EXPECT_EQ(configured_locale(), std::nullopt);
  write(R"(["locale"])");
  EXPECT_EQ(configured_locale(), std::nullopt);
  EXPECT_FALSE(agent_harness_is_codex());
  // The start-up vault has none: the default vault's counts.
  fs::create_directories(scratch.path() / "default" / ".quobel");
  std::ofstream(scratch.path() / "default" / ".quobel" / "config.json") << R"({"locale": "fi"})";
  // The start-up vault's file still holds the array written above, which gives no locale, so the
  // lookup moves on to the default vault.
  EXPECT_EQ(configured_locale(), "fi");
  // A FIFO in place of the file neither blocks nor counts.
  fs::remove(config);
  ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
  EXPECT_FALSE(agent_harness_is_codex());
  EXPECT_EQ(locale_from_config_file(config), std::nullopt);
  set_startup_vault(std::nullopt);
}

}  // namespace
}  // namespace tavrin::desktop
