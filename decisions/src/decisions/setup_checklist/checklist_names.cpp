/*
 * Turns the set-up screen's enums into the strings they travel under, by using each enumerator's
 * value as an index into a table. The tables must therefore keep the order of the enums in the
 * header, and a new enumerator needs its entry at the same place. The gate table also serves the
 * way back, where the position found becomes the gate.
 */
#include "decisions/setup_checklist/checklist_names.h"

#include <array>

namespace tavrin::decisions {

namespace {

constexpr std::array<std::string_view, 5> kGateNames = {"microphone", "full_disk_access", "engine", "funding",
                                                        "checks"};

}  // namespace

std::string_view gate_wire_name(Gate gate) {
  return kGateNames[static_cast<std::size_t>(gate)];
}

std::string_view check_kind_wire_name(CheckKind kind) {
  static constexpr std::array<std::string_view, 3> names = {"engine", "browser", "photos"};
  return names[static_cast<std::size_t>(kind)];
}

std::string_view remedy_wire_name(Remedy remedy) {
  static constexpr std::array<std::string_view, 6> names = {"sign_in",    "local_model", "waiting_on_engine",
                                                            "unanswered", "checking",    "none"};
  return names[static_cast<std::size_t>(remedy)];
}

std::string_view browser_verdict_wire_name(BrowserVerdict verdict) {
  static constexpr std::array<std::string_view, 6> names = {"unknown", "passed",    "withheld",
                                                            "failed",  "not_tried", "not_part"};
  return names[static_cast<std::size_t>(verdict)];
}

// read_back is the one value here whose wire name, "readBack", is spelled otherwise than its
// enumerator.
std::string_view next_phase_wire_name(NextPhase phase) {
  static constexpr std::array<std::string_view, 4> names = {"question", "setup", "readBack", "working"};
  return names[static_cast<std::size_t>(phase)];
}

std::optional<Gate> parse_gate_name(std::string_view name) {
  for (std::size_t i = 0; i < kGateNames.size(); ++i)
    if (kGateNames[i] == name) return static_cast<Gate>(i);
  return std::nullopt;
}

}  // namespace tavrin::decisions
