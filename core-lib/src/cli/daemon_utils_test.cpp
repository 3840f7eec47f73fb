/*
 * Checks the media folder rules, the exact text of the start-up banner and the splitting of the
 * version text. The folder test is table-driven, while the others compare literal strings, so a
 * change of wording or line breaks in the banner fails here.
 */
#include "cli/daemon_utils.h"

#include <gtest/gtest.h>

#include "cli/daemon_command.h"
#include "cli/program_version.h"

namespace tavrin::cli {
namespace {

using Paths = std::vector<std::filesystem::path>;

TEST(ResolveMediaFoldersTest, SortsDropsDuplicatesAndNestedFolders) {
  struct Case {
    const char* what;
    // nullopt means the key is absent and an empty vector means it is present but lists nothing;
    // only the first may fall back to the defaults.
    std::optional<std::vector<std::string>> configured;
    Paths defaults;
    Paths expected;
  } cases[] = {
      {"duplicate and sub-folder", std::vector<std::string>{"/m/photos", "/m/photos/2024", "/m/photos"}, {},
       {"/m/photos"}},
      {"present but empty ignores the defaults", std::vector<std::string>{}, {"/d"}, {}},
      {"absent uses the defaults", std::nullopt, {"/d/b", "/d/a"}, {"/d/a", "/d/b"}},
      {"a shared text prefix is not nesting", std::vector<std::string>{"/a/bc", "/a/b"}, {}, {"/a/b", "/a/bc"}},
      {"deeply nested under a later sibling", std::vector<std::string>{"/x/y/z/w", "/x/y", "/q"}, {}, {"/q", "/x/y"}},
  };
  for (const auto& c : cases) {
    models::AppConfig config;
    config.media_folders = c.configured;
    // All cases share this check, so the case text is added to a failure to tell which one broke.
    EXPECT_EQ(resolve_media_folders(config, c.defaults), c.expected) << c.what;
  }
}

TEST(DaemonBannerTest, OnboardedAndPreOnboardingForms) {
  EXPECT_EQ(daemon_banner("Quobel", false, "/v", std::string("ana-personal"), "/v/Registry", false),
            "Quobel Daemon\nRegistry: /v/Registry\nIdentity: ana-personal\nMode: continuous\n\n");
  EXPECT_EQ(daemon_banner("Quobel", false, "/v", std::string("ana-personal"), "/v/Registry", true),
            "Quobel Daemon\nRegistry: /v/Registry\nIdentity: ana-personal\nMode: one-shot\n\n");
  // Before onboarding, a single line with the path and identity replaces the Registry and Identity
  // lines, and a missing identity prints as None.
  EXPECT_EQ(daemon_banner("Quobel", true, "/v", std::nullopt, "/v/Registry", false),
            "Quobel Daemon\nPre-onboarding: tavrin_path=/v identity=None\n"
            "Mode: HTTP-only (registry + workers skipped until onboarding finishes)\n\n");
  // A present identity is quoted and escaped, so a"b appears as Some("a\"b"). An empty path leaves
  // nothing after the equals sign.
  EXPECT_EQ(daemon_banner("Quobel", true, "", std::string("a\"b"), "Registry", false),
            "Quobel Daemon\nPre-onboarding: tavrin_path= identity=Some(\"a\\\"b\")\n"
            "Mode: HTTP-only (registry + workers skipped until onboarding finishes)\n\n");
}

TEST(ProgramVersionTest, SplitsTheVersionText) {
  set_program_version("0.2.2 (1a2b3c4d5 HEAD)");
  EXPECT_EQ(program_package_version(), "0.2.2");
  EXPECT_EQ(program_commit(), "1a2b3c4d5");
  // This replaces the text set above and stays set for the rest of the process. Without a
  // bracketed part the commit falls back to nine zeros.
  set_program_version("0.2.2");
  EXPECT_EQ(program_commit(), "000000000");
}

}  // namespace
}  // namespace tavrin::cli
