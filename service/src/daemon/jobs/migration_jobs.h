// The one-off migration jobs that the /migrations routes start: the V4 vault migration, the
// cloud-identifier backfill, rename and clean-up over the active identity's photo notes, and the
// voice memo title backfill and clean-up. Each reports on the event bus under one event name
// ("migration-progress", "<job>-progress") whose `done` marks the last event, and ends with a
// log line; none fails towards its caller.
//
// Two runs of one job at once could move or rename the same files, so each job holds a running
// flag for as long as it runs, and a second start is refused.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/state.h"

namespace tavrin::daemon {

enum class MigrationJob {
  v4,
  cloud_id_backfill,
  cloud_id_rename,
  cloud_id_dedup,
  voice_memo_title_backfill,
  voice_memo_dedup
};

// "v4 migration", "Cloud ID backfill", ...: the job's name in its replies.
std::string_view migration_job_name(MigrationJob job);

// The job's running flag, taken while this lives. Move-only.
class MigrationJobClaim {
 public:
  // None when the job is already running.
  static std::optional<MigrationJobClaim> take(MigrationJob job);
  MigrationJobClaim(MigrationJobClaim&& other) noexcept;
  MigrationJobClaim& operator=(MigrationJobClaim&&) = delete;
  MigrationJobClaim(const MigrationJobClaim&) = delete;
  ~MigrationJobClaim();

 private:
  explicit MigrationJobClaim(MigrationJob job) : job_(job) {}
  std::optional<MigrationJob> job_;
};

boost::asio::awaitable<void> v4_migration_job(std::shared_ptr<DaemonState> state, MigrationJobClaim claim,
                                              std::string identity_id, std::string display_name,
                                              std::string primary_folder);
boost::asio::awaitable<void> cloud_id_backfill_job(std::shared_ptr<DaemonState> state,
                                                   MigrationJobClaim claim);
boost::asio::awaitable<void> cloud_id_rename_job(std::shared_ptr<DaemonState> state, MigrationJobClaim claim);
boost::asio::awaitable<void> cloud_id_dedup_job(std::shared_ptr<DaemonState> state, MigrationJobClaim claim);
boost::asio::awaitable<void> voice_memo_title_backfill_job(std::shared_ptr<DaemonState> state,
                                                           MigrationJobClaim claim);
boost::asio::awaitable<void> voice_memo_dedup_job(std::shared_ptr<DaemonState> state,
                                                  MigrationJobClaim claim);

// The note's file stem for its cloud identifier: every "/" becomes "_".
std::string cloud_id_file_stem(std::string_view cloud_identifier);

}  // namespace tavrin::daemon
