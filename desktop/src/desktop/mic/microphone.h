// Why no microphone reached the page: the capture sources the sound server knows, combined with
// what the web view saw into one verdict and a sentence for the person; beside it the page's
// diagnostic probe file, the switch of the extra recording probe, and the microphone log.
// Linux has no microphone policy or consent switches: those facts are always unknown here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/dispatcher.h"

namespace tavrin::desktop {

enum class MicrophoneGate {
  open,
  no_capture_device,
  policy,
  system_setting,
  app_setting,
  webview_permission,
  blocked_somewhere_unseen,
  undetermined
};
struct GateWords {
  std::string_view name;  // "BlockedSomewhereUnseen"
  std::string_view message;
  bool worth_retrying;
};
const GateWords& gate_words(MicrophoneGate gate);

enum class Consent { allow, deny, unrecognised };

// What the verdict is decided from.
struct MicrophoneFacts {
  std::optional<std::uint32_t> webview_inputs;
  std::optional<std::string> webview_error;
  std::optional<std::uint64_t> capture_endpoints;
  bool policy_force_deny = false;
  std::optional<Consent> system_consent;
  std::optional<Consent> app_consent;
};
// The first rule that matches wins: the web view's own success, the policy, the app's and the
// system's switches, no capture device, the web view's refusal, then what is left unknown.
MicrophoneGate decide_microphone_gate(const MicrophoneFacts& facts);

// The sound server's capture sources that are not monitors of an output, counted within 3 s;
// none, with a note, when the server cannot be reached or listed.
std::optional<std::uint64_t> count_capture_endpoints(std::vector<std::string>& notes);

// Appends `line` and a line feed to mic.log in the logs folder; failures are ignored.
void append_mic_log(std::string_view line);

// `microphone_report`, `mic_probe_report` and `mic_probe_enabled`.
CommandTable microphone_command_table();

}  // namespace tavrin::desktop
