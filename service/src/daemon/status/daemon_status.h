// DaemonStatus: the answer of GET /status. Written in declaration order (its sync snapshot sorted); read in
// any order, unknown keys skipped, with eight required keys (running, workers_running, worker_names, version,
// pid, vlm_circuit_open, session_host, agent_harness).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "daemon/status/whisper_backend.h"
#include "services/vault/sync_status_record.h"

namespace tavrin::daemon {

struct DaemonStatus {
  bool running = true;
  std::optional<services::vault::VaultSyncSnapshot> vault_sync;
  bool workers_running = false;
  std::vector<std::string> worker_names;
  std::string version;
  std::optional<std::string> build;
  std::optional<std::string> git_commit;
  std::uint32_t pid = 0;
  std::optional<std::string> binary_path;
  std::optional<std::int64_t> binary_mtime;
  bool vlm_circuit_open = false;
  std::optional<std::string> declined_vault_folder;
  std::optional<std::string> vlm_circuit_reason;
  std::optional<WhisperBackend> whisper_backend;
  std::optional<std::string> whisper_backend_reason;
  std::string session_host;
  std::string agent_harness;
  std::optional<std::string> vault_path;
  bool swiftlm_warming = false;
  std::optional<std::string> startup_stage;
  std::uint64_t heartbeat_age_secs = 0;
  bool dispatch_idle = false;
  bool transcription_active = false;
  bool processing_active = false;
  std::uint64_t pending_items = 0;
  std::optional<std::string> photos_access;
  // Why the latest nightly bills check did not run (workers::bills_check_not_run).
  std::optional<std::string> bills_check_not_run;
  // Why notices of rounds' takes are held unwritten (services/round_take/take_notices.h).
  std::optional<std::string> round_notices_unwritten;

  friend bool operator==(const DaemonStatus&, const DaemonStatus&) = default;
};

template <class V>
void describe(V& v, DaemonStatus& r) {
  using codec::field;
  v.record("DaemonStatus");
  v(field("running", r.running));
  v(field("vault_sync", r.vault_sync).skip_if_none());
  v(field("workers_running", r.workers_running));
  v(field("worker_names", r.worker_names));
  v(field("version", r.version));
  v(field("build", r.build));
  v(field("git_commit", r.git_commit));
  v(field("pid", r.pid));
  v(field("binary_path", r.binary_path).skip_if_none());
  v(field("binary_mtime", r.binary_mtime).skip_if_none());
  v(field("vlm_circuit_open", r.vlm_circuit_open));
  v(field("declined_vault_folder", r.declined_vault_folder).skip_if_none());
  v(field("vlm_circuit_reason", r.vlm_circuit_reason).skip_if_none());
  v(field("whisper_backend", r.whisper_backend).skip_if_none());
  v(field("whisper_backend_reason", r.whisper_backend_reason).skip_if_none());
  v(field("session_host", r.session_host));
  v(field("agent_harness", r.agent_harness));
  v(field("vault_path", r.vault_path).skip_if_none());
  v(field("swiftlm_warming", r.swiftlm_warming).or_default());
  v(field("startup_stage", r.startup_stage).skip_if_none());
  v(field("heartbeat_age_secs", r.heartbeat_age_secs).or_default());
  v(field("dispatch_idle", r.dispatch_idle).or_default());
  v(field("transcription_active", r.transcription_active).or_default());
  v(field("processing_active", r.processing_active).or_default());
  v(field("pending_items", r.pending_items).or_default());
  v(field("photos_access", r.photos_access).skip_if_none());
  v(field("bills_check_not_run", r.bills_check_not_run).skip_if_none());
  v(field("round_notices_unwritten", r.round_notices_unwritten).skip_if_none());
}

// The record's keys in declaration order; a key's position is its field index.
inline constexpr std::array<std::string_view, 28> kDaemonStatusKeys = {"running",
                                                                       "vault_sync",
                                                                       "workers_running",
                                                                       "worker_names",
                                                                       "version",
                                                                       "build",
                                                                       "git_commit",
                                                                       "pid",
                                                                       "binary_path",
                                                                       "binary_mtime",
                                                                       "vlm_circuit_open",
                                                                       "declined_vault_folder",
                                                                       "vlm_circuit_reason",
                                                                       "whisper_backend",
                                                                       "whisper_backend_reason",
                                                                       "session_host",
                                                                       "agent_harness",
                                                                       "vault_path",
                                                                       "swiftlm_warming",
                                                                       "startup_stage",
                                                                       "heartbeat_age_secs",
                                                                       "dispatch_idle",
                                                                       "transcription_active",
                                                                       "processing_active",
                                                                       "pending_items",
                                                                       "photos_access",
                                                                       "bills_check_not_run",
                                                                       "round_notices_unwritten"};

// The field index (0 to 27) of a status key, matched exactly (case included); none for a key
// the reader skips.
std::optional<std::size_t> daemon_status_field_id(std::string_view key);

// Reads a /status answer's body. Fails with the reader's text ("missing field `pid` at line 1
// column 80", "duplicate field `pid` ...").
Result<DaemonStatus> read_daemon_status(std::string_view body);

// The compact JSON text of the record, keys in declaration order; `vault_sync` inside it, as
// every vault-sync record, with its keys in byte order at every level.
std::string write_daemon_status(const DaemonStatus& status);

}  // namespace tavrin::daemon
