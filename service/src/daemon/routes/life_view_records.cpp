/*
 * Writes the narrative record as JSON text, following its describe function's key order.
 */
#include "daemon/routes/life_view_records.h"

#include "codec/json_write.h"

namespace tavrin::daemon::server {

std::string serialize_home_narrative(const HomeNarrative& narrative) {
  return codec::to_json_text(narrative);
}

}  // namespace tavrin::daemon::server
