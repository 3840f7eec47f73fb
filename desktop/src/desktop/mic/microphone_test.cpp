/*
 * Covers the gate rules as a table of facts, and then the commands through `call_app_command`. The
 * report runs against a sound server address where nothing listens, so its outcome does not depend
 * on the machine's devices. The probe tests redirect the data folder and the switch through scoped
 * environment variables, and the order of their steps matters, because a later step uses the file
 * an earlier one wrote.
 */
#include "desktop/mic/microphone.h"

#include <filesystem>
#include <future>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/app_log.h"
#include "desktop/command_table.h"
#include "desktop/command_test_support.h"
#include "desktop/test_support.h"

namespace tavrin::desktop {
namespace {

using testing::Answer;
using testing::ScopedEnv;
using testing::TempDir;

TEST(MicrophoneGateRules, FirstMatchWins) {
  using G = MicrophoneGate;
  const auto deny = Consent::deny;
  struct Case {
    const char* name;
    MicrophoneFacts facts;
    G gate;
  };
  // The facts stand in field order: inputs, error, endpoints, policy, system consent, app consent.
  // Most rows satisfy more than one rule, so they pin the order: the first has a denying policy,
  // both switches off and zero endpoints, and is still open.
  const Case cases[] = {
      {"the web view's own success wins over a denying policy",
       {2, std::nullopt, 0, true, deny, deny},
       G::open},
      {"another error with inputs visible", {1, "NotReadableError", 3, false, {}, {}}, G::open},
      {"the switches come before the web view's refusal",
       {0, "NotAllowedError", 3, false, {}, deny},
       G::app_setting},
      {"system switch", {0, "NotAllowedError", 3, false, deny, {}}, G::system_setting},
      {"policy", {0, std::nullopt, 3, true, {}, {}}, G::policy},
      {"no capture device", {0, "NotAllowedError", 0, false, {}, {}}, G::no_capture_device},
      {"refused in the web view", {0, "NotAllowedError", 2, false, {}, {}}, G::webview_permission},
      {"refused, endpoints uncounted",
       {std::nullopt, "NotAllowedError", std::nullopt, false, {}, {}},
       G::webview_permission},
      {"inputs unknown", {std::nullopt, "AbortError", 2, false, {}, {}}, G::undetermined},
      {"no inputs, three endpoints",
       {0, std::nullopt, 3, false, Consent::allow, Consent::allow},
       G::blocked_somewhere_unseen},
      {"no inputs, endpoints uncounted", {0, std::nullopt, std::nullopt, false, {}, {}}, G::undetermined},
  };
  for (const Case& c : cases) EXPECT_EQ(decide_microphone_gate(c.facts), c.gate) << c.name;
  EXPECT_EQ(gate_words(G::blocked_somewhere_unseen).name, "BlockedSomewhereUnseen");
  EXPECT_TRUE(gate_words(G::open).message.empty());
  EXPECT_FALSE(gate_words(G::webview_permission).worth_retrying);
}

TEST(MicrophoneReport, WithoutASoundServerNothingIsCountedAndTheReplyKeepsItsShape) {
  TempDir dir;
  // No server to reach: a runtime folder with no sound server in it.
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().string());
  // The socket path lies in a fresh temporary folder and does not exist, so connecting fails
  // whatever server the machine runs.
  ScopedEnv server("PULSE_SERVER", "unix:" + (dir.path() / "none").string());
  std::vector<std::string> notes;
  EXPECT_EQ(count_capture_endpoints(notes), std::nullopt);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_TRUE(notes[0].starts_with("could not create the device enumerator: ")) << notes[0];

  // Zero inputs with an uncounted number of endpoints matches no earlier rule, so the gate is
  // "Undetermined" and not "NoCaptureDevice".
  Answer reply = testing::call_app_command("microphone_report", R"({"webviewInputs":0})");
  ASSERT_TRUE(reply.ok) << reply.text;
  // Parsed into an ordered object so that the comparison of keys also checks their order in the
  // text.
  auto report = nlohmann::ordered_json::parse(reply.text);
  std::vector<std::string> keys;
  for (const auto& item : report.items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"capture_endpoints", "policy", "system_consent", "app_consent",
                                      "app_consent_key", "gate", "message", "worth_retrying", "notes"}));
  EXPECT_TRUE(report["capture_endpoints"].is_null());
  EXPECT_TRUE(report["policy"].is_null() && report["app_consent_key"].is_null());
  EXPECT_EQ(report["gate"], "Undetermined");
  EXPECT_EQ(report["message"], "I could not work out whether the microphone is available.");
  EXPECT_EQ(testing::call_app_command("microphone_report", R"({"webviewInputs":-1})").text,
            "invalid args `webviewInputs` for command `microphone_report`: invalid value: integer `-1`, "
            "expected u32");
  // The number of inputs is left out here. The refusal is tested before unknown inputs, so it
  // still decides the gate.
  EXPECT_EQ(nlohmann::json::parse(
                testing::call_app_command("microphone_report", R"({"getusermediaError":"NotAllowedError"})")
                    .text)["gate"],
            "WebviewPermission");
}

TEST(MicrophoneReport, ProbeFileAndSwitch) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", dir.path().string());
  EXPECT_EQ(testing::call_app_command("mic_probe_report", R"({"report":"{\n  \"ua\": \"x\"\n}"})"),
            (Answer{true, "null"}));
  EXPECT_EQ(testing::read_all(gui_logs_dir() / "mic-probe.json"), "{\n  \"ua\": \"x\"\n}");
  // A logs folder that cannot be made: still no error for the page.
  ScopedEnv blocked("XDG_DATA_HOME", (dir.path() / "Quobel" / "Logs" / "mic-probe.json").string());
  // The data folder now points at the probe file written above, and no folder can be made beneath
  // a file. The write fails, yet the page gets the same answer as before.
  EXPECT_EQ(testing::call_app_command("mic_probe_report", R"({"report":"x"})"), (Answer{true, "null"}));
  // The switch is compared exactly: "true" and a "1" followed by a blank both leave the probe off.
  for (auto [value, want] :
       {std::pair<const char*, const char*>{"1", "true"}, {"true", "false"}, {"1 ", "false"}}) {
    ScopedEnv probe("KOVRIX_MIC_PROBE", value);
    EXPECT_EQ(testing::call_app_command("mic_probe_enabled", "{}").text, want) << value;
  }
  ScopedEnv unset("KOVRIX_MIC_PROBE", std::nullopt);
  EXPECT_EQ(testing::call_app_command("mic_probe_enabled", "{}").text, "false");
}

}  // namespace
}  // namespace tavrin::desktop
