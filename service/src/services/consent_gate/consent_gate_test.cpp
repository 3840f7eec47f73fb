/*
 * Checks the gate against real acceptance files in temporary vaults: which contents open it, what
 * a refusal says as text and as JSON, and how often a refusal is logged. The throttle test passes
 * its own time points, so ten minutes go by without waiting.
 */
#include "services/consent_gate/consent_gate.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "services/vault_layout/vault_structure_test_util.h"
#include "testing/log_lines.h"

namespace tavrin::services {
namespace {

// Written out a second time and not shared with the gate, so a change of wording there fails here.
constexpr std::string_view kConsentRefusalText =
    "Not started: Quobel has not been allowed to work as you yet. Open Quobel and answer the card that says "
    "what "
    "that means (it appears during first run); then ask again.";

TEST(ConsentGate, OpensOnlyOnAnAcceptanceAndAnswersTheRefusalObjectOtherwise) {
  struct Case {
    const char* record;  // null: no file
    bool allowed;
  };
  // Text after the closing brace spoils the whole file: that case holds an acceptedAt and is still
  // refused.
  const Case cases[] = {
      {nullptr, false},
      {R"({"declined": true})", false},
      {R"({"declined": true, "wording": "v2", "product": "Quobel"})", false},
      // The desktop writes `declined` as the list of refused points; only `acceptedAt` decides.
      {R"({"acceptedAt": "2026-12-01T10:00:00Z", "declined": true})", true},
      {R"({"acceptedAt": "2026-12-01T10:00:00Z", "declined": ["trigger"], "atQuestion": "q1"})", true},
      {R"({"acceptedAt": "2026-12-01T10:00:00Z"} and more)", false},
      {"not json", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record ? c.record : "(no file)");
    // A new vault for each case, so no acceptance from an earlier one can open the gate.
    testing::TempVault vault;
    if (c.record) vault.write(".quobel/browser-handover.json", c.record);
    auto gate = require_agent_consent(vault.path());
    auto refusal = consent_refusal_json(vault.path());
    EXPECT_EQ(gate.has_value(), c.allowed);
    EXPECT_EQ(refusal.has_value(), !c.allowed);
    // What follows reads the error and the refusal object, which exist only when the gate is shut.
    if (c.allowed) continue;
    EXPECT_EQ(gate.error().to_string(), kConsentRefusalText);
    // The json type sorts its keys, so dump gives error, ok, refused whatever order they were
    // built in.
    EXPECT_EQ(
        refusal->dump(),
        R"({"error":"Not started: Quobel has not been allowed to work as you yet. Open Quobel and answer the )"
        R"(card that says what that means (it appears during first run); then ask again.","ok":false,)"
        R"("refused":"consent-pending"})");
  }
}

// The gate reads the file on every call: answering the card opens it for the next start.
TEST(ConsentGate, AnAnswerOpensTheGateWithoutARestart) {
  testing::TempVault vault;
  EXPECT_FALSE(require_agent_consent(vault.path()));
  vault.write(".quobel/browser-handover.json", R"({"acceptedAt": "2026-12-18T10:00:00Z"})");
  EXPECT_TRUE(require_agent_consent(vault.path()));
  EXPECT_EQ(consent_refusal_json(vault.path()), std::nullopt);
}

TEST(ConsentGate, LogsARefusedVaultOnceInTenMinutesAndAnotherVaultAtOnce) {
  testing::TempVault first, second;
  const auto line_for = [](const testing::TempVault& v) {
    return "Consent gate: refused to start an agent in " + v.path().string() +
           " (the acceptance card is unanswered)";
  };
  const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1000);
  const auto count = [](const tavrin::testing::LogLines& capture, const std::string& line) {
    int n = 0;
    // The comparison adds 1 or 0. Whole lines are compared, so one vault's line does not count for
    // the other.
    for (const auto& l : capture.lines()) n += l == line;
    return n;
  };
  tavrin::testing::LogLines capture("tavrin::services::consent_gate");
  EXPECT_FALSE(require_agent_consent_at(first.path(), t0));
  // 599 s is one second short of the 600 s window, so the count stays at 1.
  EXPECT_FALSE(require_agent_consent_at(first.path(), t0 + std::chrono::seconds(599)));
  EXPECT_EQ(count(capture, line_for(first)), 1);
  EXPECT_EQ(count(capture, line_for(second)), 0);

  EXPECT_FALSE(require_agent_consent_at(second.path(), t0 + std::chrono::seconds(599)));
  EXPECT_EQ(count(capture, line_for(second)), 1) << "another vault is logged at once";
  // This is 700 s after the start but only 101 s after this vault's own line, so it stays silent:
  // the window runs from the last line logged.
  EXPECT_FALSE(require_agent_consent_at(second.path(), t0 + std::chrono::seconds(700)));
  EXPECT_EQ(count(capture, line_for(second)), 1);
  // 1199 - 599 = 600, so a full window is enough and the line appears again.
  EXPECT_FALSE(require_agent_consent_at(second.path(), t0 + std::chrono::seconds(1199)));
  EXPECT_EQ(count(capture, line_for(second)), 2) << "600 s after the last line";
}

}  // namespace
}  // namespace tavrin::services
