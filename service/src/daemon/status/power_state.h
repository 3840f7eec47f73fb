// The power state the desktop application reports (mains or battery, and the battery mode).
// One process-wide value, "ac" at start, not kept across restarts; only read back by the
// application.
#pragma once

#include <array>
#include <string_view>

#include "codec/describe.h"

namespace tavrin::daemon {

enum class PowerState { ac, battery_high_power, battery_auto_power, battery_low_power };
constexpr auto describe_enum(PowerState) {
  using W = codec::EnumWord<PowerState>;
  return std::array{W{PowerState::ac, "ac"}, W{PowerState::battery_high_power, "battery_high_power"},
                    W{PowerState::battery_auto_power, "battery_auto_power"},
                    W{PowerState::battery_low_power, "battery_low_power"}};
}

PowerState power_state();
void set_power_state(PowerState state);

// The wire word ("battery_low_power") and the name log lines use ("BatteryLowPower").
std::string_view power_state_word(PowerState state);
std::string_view power_state_log_name(PowerState state);

}  // namespace tavrin::daemon
