/*
 * Holds the process-wide power state in an atomic, so concurrent callers read and replace it
 * without a lock, and gives its two spellings.
 */
#include "daemon/status/power_state.h"

#include <atomic>

namespace tavrin::daemon {

namespace {
std::atomic<PowerState> current{PowerState::ac};
}

PowerState power_state() {
  return current.load();
}
void set_power_state(PowerState state) {
  current.store(state);
}

std::string_view power_state_word(PowerState state) {
  return codec::enum_word(state);
}

std::string_view power_state_log_name(PowerState state) {
  switch (state) {
    case PowerState::ac:
      return "Ac";
    case PowerState::battery_high_power:
      return "BatteryHighPower";
    case PowerState::battery_auto_power:
      return "BatteryAutoPower";
    case PowerState::battery_low_power:
      return "BatteryLowPower";
  }
  // Only a value outside the four enumerators, such as a bad cast, gets here.
  return "Ac";
}

}  // namespace tavrin::daemon
