#include "daemon/status/daemon_status.h"

#include "codec/json_read.h"
#include "codec/json_write.h"

namespace tavrin::daemon {

std::optional<std::size_t> daemon_status_field_id(std::string_view key) {
  for (std::size_t i = 0; i < kDaemonStatusKeys.size(); ++i) {
    if (kDaemonStatusKeys[i].size() == key.size() && kDaemonStatusKeys[i] == key) return i;
  }
  return std::nullopt;
}

Result<DaemonStatus> read_daemon_status(std::string_view body) {
  return codec::from_json_text<DaemonStatus>(body);
}

std::string write_daemon_status(const DaemonStatus& status) {
  return codec::to_json_text(status);
}

}  // namespace tavrin::daemon
