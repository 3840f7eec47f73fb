#include "daemon/status/daemon_status.h"

#include "codec/json_read.h"
#include "codec/json_text_sink.h"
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
  if (!status.vault_sync) return codec::to_json_text(status);
  // The sync snapshot is written as its own routes write it, keys in byte order at every level.
  nlohmann::ordered_json out = codec::to_ordered_json_value(status);
  out["vault_sync"] = nlohmann::ordered_json(codec::to_json_value(*status.vault_sync));
  return codec::dump_json(out);
}

}  // namespace tavrin::daemon
