/*
 * Brings the registry index up to date after a pull without blocking the event loop. The spawn
 * function starts a coroutine that picks the notes out of the changed paths and passes them in
 * chunks to the blocking function, which writes each one as an entity or an item. Each chunk takes
 * the index slot anew and lets go of it before the pause, so whoever wants to swap or close the
 * index waits for one chunk at most. Totals and the first error are gathered across chunks and
 * reported at the end.
 */
#include "workers/vault_sync/reindex_pulled.h"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/log.h"
#include "services/registry_index/store/entities.h"
#include "services/registry_index/store/item_writes.h"
#include "services/vault/merge_plan.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::workers::vault_sync {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr std::string_view kLog = "tavrin::workers::vault_sync";
constexpr std::size_t kChunk = 200;
constexpr auto kPauseAfterChunk = std::chrono::milliseconds(50);

// Takes its arguments by value: the coroutine outlives the call that started it, and references
// would dangle.
asio::awaitable<void> reindex_task(std::vector<std::string> changed, fs::path root,
                                   std::shared_ptr<RegistryIndexSlot> slot, EmitEvent emit) {
  std::vector<fs::path> notes;
  for (const auto& p : changed) {
    // Conflict copies are kept for a person to look at; like a full rebuild, the index leaves
    // them out.
    if (p.starts_with(services::vault::kSyncConflictsFolder) &&
        p.size() > services::vault::kSyncConflictsFolder.size() &&
        p[services::vault::kSyncConflictsFolder.size()] == '/')
      continue;
    fs::path full = root / p;
    if (full.extension() == ".md") notes.push_back(std::move(full));
  }
  ReindexSummary total;
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (std::size_t at = 0; at < notes.size(); at += kChunk) {
    // The last chunk is cut to what is left: 450 notes give 200, 200 and 50.
    std::vector<fs::path> chunk(notes.begin() + at, notes.begin() + std::min(notes.size(), at + kChunk));
    {
      // Held for the whole chunk, so that the index is neither closed nor swapped under it.
      auto index = co_await slot->read();
      // Two checks, as the slot can be empty or hold a null pointer.
      if (*index && **index) {
        const services::RegistryIndex& open = ***index;
        // The lambda may capture locals by reference because the coroutine waits here until it has
        // finished.
        auto done = co_await utils::spawn_blocking_and_wait(
            [&]() -> Result<ReindexSummary> { return reindex_pulled_files_blocking(open, chunk); });
        if (done) {
          total.indexed += done->indexed;
          total.failed += done->failed;
          if (!total.first_error) total.first_error = std::move(done->first_error);
        }
      }
    }
    if (emit) emit("timeline-updated", "{}");
    pause.expires_after(kPauseAfterChunk);
    co_await pause.async_wait(asio::use_awaitable);
  }
  TV_INFO(kLog, "vault-sync: {} path(s) pulled, {} indexed", changed.size(), total.indexed);
  if (total.first_error)
    TV_WARN(kLog, "vault-sync: {} pulled file(s) could not be indexed, the first: {}", total.failed,
            *total.first_error);
  // Both values are numbers, so the JSON needs no escaping. "changed" counts every pulled path,
  // notes or not, so it can exceed "indexed": seven notes among ten paths give at most
  // {"changed":10,"indexed":7}.
  if (emit)
    emit("vault-sync-pulled",
         fmt::format("{{\"changed\":{},\"indexed\":{}}}", changed.size(), total.indexed));
}

}  // namespace

bool is_registry_entity_path(const fs::path& path) {
  std::vector<std::string> parts;
  for (const auto& c : path) parts.push_back(c.string());
  // Searches from the end, so a vault that itself lies below a folder named "Registry" is still
  // judged by the inner one. For Registry/x/people/n.md three parts follow, and the kind is the
  // second of them.
  for (std::size_t i = parts.size(); i-- > 0;) {
    if (parts[i] != "Registry") continue;
    if (parts.size() - i - 1 != 3) return false;
    const std::string& kind = parts[i + 2];
    return kind == "sources" || kind == "people" || kind == "places" || kind == "events" || kind == "groups";
  }
  return false;
}

ReindexSummary reindex_pulled_files_blocking(const services::RegistryIndex& index,
                                             const std::vector<fs::path>& paths) {
  ReindexSummary out;
  for (const auto& path : paths) {
    std::error_code ec;
    // With the error code form a path that cannot be examined does not throw; it is skipped like a
    // deleted one.
    if (!fs::exists(path, ec)) continue;
    Result<> written = is_registry_entity_path(path) ? services::registry_upsert_entity(index, path)
                                                     : services::registry_upsert_item(index, path);
    if (written) {
      ++out.indexed;
      continue;
    }
    ++out.failed;
    if (!out.first_error) out.first_error = path.string() + ": " + written.error().to_string();
  }
  return out;
}

void spawn_reindex_pulled_paths(asio::io_context& io, std::vector<std::string> changed, fs::path root,
                                std::shared_ptr<RegistryIndexSlot> slot, EmitEvent emit) {
  if (changed.empty()) return;
  // Nobody waits for the task or receives its result, so the log and the events are its only
  // report.
  asio::co_spawn(io, reindex_task(std::move(changed), std::move(root), std::move(slot), std::move(emit)),
                 asio::detached);
}

}  // namespace tavrin::workers::vault_sync
