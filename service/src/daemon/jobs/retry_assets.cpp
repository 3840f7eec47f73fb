#include "daemon/jobs/retry_assets.h"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <nlohmann/json.hpp>

#include <system_error>
#include <vector>

#include "base/log.h"
#include "daemon/routes/transcription_routes.h"
#include "daemon/server/api_reply.h"
#include "services/asset_notes/asset_notes.h"
#include "services/registry_index/queries/item_reads.h"
#include "services/registry_index/store/item_writes.h"
#include "services/transcription_workflow/workflow_folders.h"
#include "text/utf8.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"
#include "utils/files/note_write_lock.h"
#include "utils/frontmatter.h"
#include "workers/gpu_scheduler.h"

namespace tavrin::daemon {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kLog = "tavrin::daemon::retry";

std::string kind_text(services::RetryKind kind) {
  switch (kind) {
    case services::RetryKind::audio:
      return "Audio";
    case services::RetryKind::visual:
      return "Visual";
    case services::RetryKind::all:
      break;
  }
  return "All";
}

std::string shown(const fs::path& p) {
  return text::utf8_lossy(p.string());
}

enum class NoteRetry { reset, not_failed, changed };

// Read, reset and rewrite of one note under its write lock, so a worker's write in between is
// never overwritten.
Result<NoteRetry> retry_note(const fs::path& note) {
  utils::NoteWriteLock held(note);
  auto text = utils::file_io::read_utf8_text(note);
  if (!text) return fail(std::move(text.error()).context("Failed to read " + shown(note)));
  auto fm = utils::parse_asset_frontmatter(*text);
  if (!fm) return fail(std::move(fm.error()).context("Failed to parse frontmatter for " + shown(note)));
  if (reset_failed_frontmatter(*fm) == RetryReset::not_failed) return NoteRetry::not_failed;
  auto written = services::rewrite_note_frontmatter(note, *fm, *text);
  if (!written) return fail(std::move(written.error()));
  return *written ? NoteRetry::reset : NoteRetry::changed;
}

template <class Locked>
const services::RegistryIndex* lent_index(const Locked& slot) {
  return slot->has_value() && **slot ? (*slot)->get() : nullptr;
}

// Refreshes the note's index row; a failure is only logged, the note already says what is true.
asio::awaitable<void> refresh_row(DaemonState& state, const fs::path& note, bool written) {
  auto slot = co_await state.registry_index->read();
  const auto* index = lent_index(slot);
  if (!index) co_return;
  auto upsert = [index, note] { return services::registry_upsert_item(*index, note); };
  auto upserting = utils::spawn_blocking_and_wait(std::move(upsert));
  auto done = co_await std::move(upserting);
  if (done) co_return;
  if (written)
    TV_WARN(kLog, "retry: wrote {} but index update failed: {}", shown(note), done.error().outermost());
  else
    TV_WARN(kLog, "retry: reconcile update_item failed for {}: {}", shown(note), done.error().outermost());
}

asio::awaitable<Result<NoteRetry>> retry_note_async(fs::path note) {
  auto step = [note] { return retry_note(note); };
  auto running = utils::spawn_blocking_and_wait(std::move(step));
  co_return co_await std::move(running);
}

asio::awaitable<void> enqueue_retried(DaemonState& state, fs::path note,
                                      std::optional<std::int64_t> captured_at) {
  auto slot = co_await state.gpu_scheduler.read();
  if (!slot->has_value() || !**slot) co_return;
  auto task =
      workers::gpu_scheduler_enqueue_immediate(***slot, std::move(note), workers::GpuWorkType::whisper,
                                               server::configured_whisper_model(), captured_at);
  co_await std::move(task);
}

asio::awaitable<server::HttpResponse> retry_one(std::shared_ptr<DaemonState> state, std::string file_path) {
  const fs::path note(file_path);
  // The path comes from the request: only a note of this vault's Registry is ever rewritten.
  auto folders = utils::run_blocking(services::load_workflow_folders);
  if (!folders || !utils::run_blocking([&] { return services::check_note_in_registry(note, *folders); }))
    co_return server::api_error(file_path + " is not an asset note of this vault");

  std::optional<std::int64_t> captured_at;
  {
    auto slot = co_await state->registry_index->read();
    if (const auto* index = lent_index(slot)) {
      auto at = utils::run_blocking([&] { return services::registry_captured_at(*index, file_path); });
      if (at) captured_at = *at;
    }
  }

  auto stepping = retry_note_async(note);
  auto outcome = co_await std::move(stepping);
  if (!outcome) co_return server::api_error(outcome.error().outermost());
  if (*outcome == NoteRetry::changed)
    co_return server::api_error(file_path + " changed while it was being retried; try again");
  const bool reset = *outcome == NoteRetry::reset;
  auto refreshing = refresh_row(*state, note, reset);
  co_await std::move(refreshing);
  if (!reset)
    co_return server::api_ok(
        {{"already_pending", 1}, {"message", "Asset was not in a failed state"}, {"reset", 0}});

  auto queueing = enqueue_retried(*state, note, captured_at);
  co_await std::move(queueing);
  state->emitter->emit("asset-retry-reset", json{{"file_path", file_path}});
  state->emitter->emit("registry-updated", json::object());
  co_return server::api_ok({{"already_pending", 0}, {"reset", 1}});
}

struct BulkCounts {
  std::int64_t reset = 0, reconciled = 0, already_pending = 0, skipped = 0;
  std::vector<std::string> errors;
};

}  // namespace

RetryReset reset_failed_frontmatter(models::AssetFrontmatter& fm) {
  bool failed = false;
  if (fm.audio_status == models::AudioStatus::Failed) {
    fm.audio_status = models::AudioStatus::Pending;
    fm.transcription_error.reset();
    failed = true;
  }
  if (fm.visual_status == models::VisualStatus::Failed) {
    fm.visual_status = models::VisualStatus::Pending;
    fm.caption_error.reset();
    failed = true;
  }
  if (!failed) return RetryReset::not_failed;
  fm.status = models::AssetStatus::Pending;
  fm.lock.reset();
  fm.error.reset();
  return RetryReset::reset;
}

asio::awaitable<void> retry_all_failed_assets(std::shared_ptr<DaemonState> state, services::RetryKind kind) {
  const std::string kind_word = kind_text(kind);
  state->emitter->emit("retry-all-started", json{{"kind", kind_word}});

  // The targets are taken under the index lock; each note is then handled on its own, so the
  // routes that read the index never wait for the whole walk.
  std::vector<std::string> targets;
  {
    auto slot = co_await state->registry_index->read();
    const auto* index = lent_index(slot);
    if (!index) {
      state->emitter->emit("retry-all-error", json{{"error", "Registry index unavailable"}});
      co_return;
    }
    auto list = [index, kind] { return services::list_failed_items(kind, *index); };
    auto listing = utils::spawn_blocking_and_wait(std::move(list));
    auto listed = co_await std::move(listing);
    if (!listed) {
      state->emitter->emit("retry-all-error", json{{"error", listed.error().outermost()}});
      co_return;
    }
    targets = std::move(*listed);
  }
  TV_INFO(kLog, "retry_all: kind={} targets={} (scanning index)", kind_word, targets.size());

  BulkCounts counts;
  for (const auto& target : targets) {
    const fs::path note(target);
    std::error_code ec;
    if (!fs::exists(note, ec) || ec) {
      ++counts.skipped;
      continue;
    }
    auto stepping = retry_note_async(note);
    auto outcome = co_await std::move(stepping);
    if (!outcome) {
      const std::string why = outcome.error().outermost();
      TV_WARN(kLog, "retry: failed to reset {}: {}", target, why);
      counts.errors.push_back(target + ": " + why);
      continue;
    }
    if (*outcome == NoteRetry::changed) {
      TV_INFO(kLog, "retry: {} changed while it was being retried; left for the next retry", target);
      ++counts.skipped;
      continue;
    }
    const bool reset = *outcome == NoteRetry::reset;
    auto refreshing = refresh_row(*state, note, reset);
    co_await std::move(refreshing);
    ++(reset ? counts.reset : counts.reconciled);
  }
  state->emitter->emit("retry-all-complete", json{{"already_pending", counts.already_pending},
                                                  {"errors", counts.errors},
                                                  {"kind", kind_word},
                                                  {"reconciled", counts.reconciled},
                                                  {"reset", counts.reset},
                                                  {"skipped", counts.skipped}});
  state->emitter->emit("registry-updated", json::object());
}

asio::awaitable<server::HttpResponse> retry_reconcile_assets(std::shared_ptr<DaemonState> state,
                                                             server::RetryRequest request) {
  if (request.file_path) {
    auto task = retry_one(std::move(state), std::move(*request.file_path));
    co_return co_await std::move(task);
  }
  // The reply does not wait for the walk.
  asio::co_spawn(co_await asio::this_coro::executor, retry_all_failed_assets(std::move(state), request.kind),
                 asio::detached);
  co_return server::api_ok({{"message", "Bulk retry started"}});
}

void install_retry_step() {
  server::TranscriptionLinks links;
  links.retry = retry_reconcile_assets;
  server::set_transcription_links(std::move(links));
}

}  // namespace tavrin::daemon
