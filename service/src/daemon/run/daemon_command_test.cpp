/*
 * Pins the exact banner text. The onboarded form shows the registry and identity, and its last
 * flag switches the mode line. The pre-onboarding form shows the path and identity in a debug
 * style, and a missing identity prints as None.
 */
#include "daemon/run/daemon_command.h"

#include <gtest/gtest.h>

namespace tavrin::daemon {
namespace {

TEST(DaemonBannerTest, OnboardedAndPreOnboardingForms) {
  EXPECT_EQ(daemon_banner("Quobel", false, "/v", std::string("ana-personal"), "/v/Registry", false),
            "Quobel Daemon\nRegistry: /v/Registry\nIdentity: ana-personal\nMode: continuous\n\n");
  EXPECT_EQ(daemon_banner("Quobel", false, "/v", std::string("ana-personal"), "/v/Registry", true),
            "Quobel Daemon\nRegistry: /v/Registry\nIdentity: ana-personal\nMode: one-shot\n\n");
  EXPECT_EQ(daemon_banner("Quobel", true, "/v", std::nullopt, "/v/Registry", false),
            "Quobel Daemon\nPre-onboarding: tavrin_path=/v identity=None\n"
            "Mode: HTTP-only (registry + workers skipped until onboarding finishes)\n\n");
  // An empty path leaves nothing after the equals sign, and the quote inside the identity comes
  // out escaped.
  EXPECT_EQ(daemon_banner("Quobel", true, "", std::string("a\"b"), "Registry", false),
            "Quobel Daemon\nPre-onboarding: tavrin_path= identity=Some(\"a\\\"b\")\n"
            "Mode: HTTP-only (registry + workers skipped until onboarding finishes)\n\n");
}

}  // namespace
}  // namespace tavrin::daemon
