#include "daemon/dreamer_trigger/trigger_body.h"

#include "codec/json_read.h"

namespace tavrin::daemon::dreamer_trigger {

Result<DreamerTriggerBody> read_dreamer_trigger_body_value(const nlohmann::json& value) {
  return codec::from_json_value<DreamerTriggerBody>(value);
}

}  // namespace tavrin::daemon::dreamer_trigger
