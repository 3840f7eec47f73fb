/*
 * Works out why the page has no microphone and answers with one verdict and its sentence.
 * `microphone_report` takes what the web view saw, adds the number of capture sources PulseAudio
 * lists, and lets an ordered set of rules choose the gate whose words go into the reply. The count
 * runs on a main loop made for that one call, under a single deadline, and reports trouble as
 * notes instead of an error. The probe commands and the log are separate and share only the logs
 * folder.
 */
#include "desktop/mic/microphone.h"

#include <pulse/pulseaudio.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "desktop/app_log.h"

namespace tavrin::desktop {
namespace {

// Indexed by the value of `MicrophoneGate`, so the rows must keep the order of the enumerators:
// `app_setting` has the value 4 and finds "AppSetting" in row 4. A new gate needs its row at the
// same position.
constexpr std::array<GateWords, 8> kGates = {{
    {"Open", "", true},
    {"NoCaptureDevice", "This machine has no microphone.", false},
    {"Policy",
     "Your organisation's policy blocks microphone access. This is not a setting on this PC \u2014 your IT "
     "administrator sets it.",
     false},
    {"SystemSetting",
     "Windows is blocking microphone access for desktop apps. Settings \u203a Privacy & security \u203a "
     "Microphone.",
     true},
    {"AppSetting",
     "Windows is blocking the microphone for Kovrix specifically. Settings \u203a Privacy & security \u203a "
     "Microphone, then find Kovrix in the list.",
     true},
    {"WebviewPermission", "The microphone was refused for this window.", false},
    {"BlockedSomewhereUnseen",
     "A microphone is present and every setting I can read allows it, but none reached this window. I don't "
     "know "
     "what is blocking it.",
     true},
    {"Undetermined", "I could not work out whether the microphone is available.", false},
}};

// One listing of the sound server's sources, run on a main loop of its own.
struct SourceCount {
  std::uint64_t count = 0;
  bool done = false;
  bool failed = false;
};

// PulseAudio calls this with `eol` 0 for each source, then a last time with a positive `eol` at
// the end of the list or a negative one on failure. Both endings set `done`, since the waiting
// loop watches that flag.
void on_source(pa_context* context, const pa_source_info* info, int eol, void* data) {
  auto* seen = static_cast<SourceCount*>(data);
  if (eol < 0) {
    seen->failed = true;
    seen->done = true;
    (void)context;
    return;
  }
  if (eol > 0) {
    seen->done = true;
    return;
  }
  // A monitor only repeats what an output plays: it is no microphone.
  if (info != nullptr && info->monitor_of_sink == PA_INVALID_INDEX) ++seen->count;
}

}  // namespace

const GateWords& gate_words(MicrophoneGate gate) {
  return kGates[static_cast<std::size_t>(gate)];
}

MicrophoneGate decide_microphone_gate(const MicrophoneFacts& f) {
  // False both for zero inputs and for an unknown number; the rules below tell the two apart where
  // it matters.
  const bool inputs_seen = f.webview_inputs && *f.webview_inputs > 0;
  if (!f.webview_error && inputs_seen) return MicrophoneGate::open;
  if (f.policy_force_deny) return MicrophoneGate::policy;
  if (f.app_consent == Consent::deny) return MicrophoneGate::app_setting;
  if (f.system_consent == Consent::deny) return MicrophoneGate::system_setting;
  // Only a finished count of zero proves that there is no device; a count that could not be made
  // falls through to the later rules.
  if (f.capture_endpoints && *f.capture_endpoints == 0) return MicrophoneGate::no_capture_device;
  if (f.webview_error == "NotAllowedError") return MicrophoneGate::webview_permission;
  if (!f.webview_inputs) return MicrophoneGate::undetermined;
  // Reached with inputs only when the web view also reported an error other than a refusal: one
  // input with "NotReadableError" still gives `open`.
  if (inputs_seen) return MicrophoneGate::open;
  // Here the web view reported exactly zero inputs, so sources on the sound server mean that
  // something between the two hides them.
  if (f.capture_endpoints && *f.capture_endpoints > 0) return MicrophoneGate::blocked_somewhere_unseen;
  return MicrophoneGate::undetermined;
}

std::optional<std::uint64_t> count_capture_endpoints(std::vector<std::string>& notes) {
  using Clock = std::chrono::steady_clock;
  // One deadline covers both connecting and listing: if connecting takes 2 s, the listing has 1 s
  // left.
  const auto deadline = Clock::now() + std::chrono::seconds(3);
  pa_mainloop* loop = pa_mainloop_new();
  if (loop == nullptr) {
    notes.emplace_back("could not create the device enumerator: no main loop");
    return std::nullopt;
  }
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Quobel");
  std::optional<std::uint64_t> out;
  // One turn of the loop, waiting no later than the deadline; false once the time is up.
  auto turn = [&] {
    // Worked out anew for each turn. It must be positive when passed on, because a negative
    // timeout makes the main loop wait without limit; at most 3,000,000 microseconds fits an int.
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    if (pa_mainloop_prepare(loop, static_cast<int>(left)) < 0 || pa_mainloop_poll(loop) < 0 ||
        pa_mainloop_dispatch(loop) < 0)
      return false;
    return true;
  };
  auto error_text = [&](std::string_view fallback) {
    int e = context != nullptr ? pa_context_errno(context) : 0;
    return e != 0 ? std::string(pa_strerror(e)) : std::string(fallback);
  };
  bool connected = false;
  // Without autospawn, asking for the count does not start a sound server that was not running.
  if (context != nullptr && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    for (;;) {
      pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) {
        connected = true;
        break;
      }
      if (!PA_CONTEXT_IS_GOOD(state) || !turn()) break;
    }
  }
  if (!connected) {
    notes.push_back(
        fmt::format("could not create the device enumerator: {}", error_text("no answer within 3 s")));
  } else {
    SourceCount seen;
    pa_operation* listing = pa_context_get_source_info_list(context, on_source, &seen);
    if (listing == nullptr) {
      notes.push_back(fmt::format("could not enumerate capture endpoints: {}", error_text("refused")));
    } else {
      while (!seen.done && turn()) {
      }
      pa_operation_unref(listing);
      // A partial count is not reported: if two sources arrived before the time ran out, the
      // result is none with a note, not 2.
      if (!seen.done || seen.failed)
        notes.push_back(fmt::format("could not enumerate capture endpoints: {}",
                                    error_text(seen.done ? "the listing failed" : "no answer within 3 s")));
      else
        out = seen.count;
    }
  }
  if (context != nullptr) {
    // The context works through the loop's API, so it is closed and released before the loop is
    // freed.
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  pa_mainloop_free(loop);
  return out;
}

void append_mic_log(std::string_view line) {
  std::error_code ec;
  std::filesystem::create_directories(gui_logs_dir(), ec);
  if (std::FILE* f = open_log_for_append(gui_logs_dir() / "mic.log")) {
    // The length is passed along because a string_view need not end in a zero byte.
    std::fprintf(f, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fclose(f);
  }
}

namespace {

CommandResult microphone_report(const CommandArgs& args, Shell&) {
  MicrophoneFacts facts;
  // Only the web view's facts and the count are filled in. The policy and consent fields keep
  // their defaults, so this command cannot give the policy, system or app gates.
  facts.webview_inputs = args.uint32_opt("webviewInputs");
  facts.webview_error = args.text_opt("getusermediaError");
  std::vector<std::string> notes;
  facts.capture_endpoints = count_capture_endpoints(notes);
  const GateWords& words = gate_words(decide_microphone_gate(facts));
  nlohmann::ordered_json reply;
  reply["capture_endpoints"] =
      facts.capture_endpoints ? nlohmann::ordered_json(*facts.capture_endpoints) : nullptr;
  // No policy layer or consent switches on this system: unknown, and nothing to note.
  reply["policy"] = nullptr;
  reply["system_consent"] = nullptr;
  reply["app_consent"] = nullptr;
  reply["app_consent_key"] = nullptr;
  reply["gate"] = words.name;
  reply["message"] = words.message;
  reply["worth_retrying"] = words.worth_retrying;
  reply["notes"] = notes;
  return reply.dump();
}

CommandResult mic_probe_report(const CommandArgs& args, Shell&) {
  std::string report = args.text("report");
  std::error_code ec;
  std::filesystem::create_directories(gui_logs_dir(), ec);
  std::ofstream(gui_logs_dir() / "mic-probe.json", std::ios::binary | std::ios::trunc) << report;
  return std::string("null");
}

CommandResult mic_probe_enabled(const CommandArgs&, Shell&) {
  const char* value = std::getenv("KOVRIX_MIC_PROBE");
  return std::string(value != nullptr && std::string_view(value) == "1" ? "true" : "false");
}

}  // namespace

CommandTable microphone_command_table() {
  return {
      {"mic_probe_enabled", {Runs::direct, mic_probe_enabled}},
      {"mic_probe_report", {Runs::direct, mic_probe_report}},
      {"microphone_report", {Runs::direct, microphone_report}},
  };
}

}  // namespace tavrin::desktop
