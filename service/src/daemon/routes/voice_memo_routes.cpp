/*
 * Turns Voice Memos requests into coroutines that answer with api_ok or api_error. Start and stop
 * hand over to the watch's own coroutines, while the access and recording handlers lock the shared
 * watcher themselves and do their file system work inside run_blocking. Finding nothing is not an
 * error: an unreadable folder, no recording or a rescan that cannot run all answer through api_ok,
 * and the fields tell the cases apart. Only a failed start gives an api_error.
 */
#include "daemon/routes/voice_memo_routes.h"

#include <nlohmann/json.hpp>

#include <filesystem>

#include "base/log.h"
#include "daemon/server/api_reply.h"
#include "daemon/state.h"
#include "daemon/voice_memos/voice_memos_watch.h"
#include "integrations/voice_memos/live_recording_files.h"
#include "services/transcription_workflow/voice_memo_names.h"
#include "text/utf8.h"
#include "utils/async/blocking_bridge.h"

namespace tavrin::daemon::server {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kLog = "tavrin::daemon::server::voice_memo_routes";
constexpr std::string_view kWatcherNotRunning =
    "the voice watcher is not running for this vault (Voice Memos capture is off, or there is no Voice Memos "
    "folder)";

// True when the folder's metadata reads and it can be listed.
bool voice_memos_folder_readable(const fs::path& folder) {
  std::error_code ec;
  const auto meta = fs::status(folder, ec);
  // A missing folder may show up as an error code or as a file type, so both are checked.
  if (ec || !fs::exists(meta)) return false;
  // Opening the listing is the real test: reading a folder's metadata does not need read
  // permission on the folder itself, but listing it does. The error_code overload reports a
  // refusal without throwing.
  fs::directory_iterator listing(folder, ec);
  return !ec;
}

asio::awaitable<HttpResponse> handle_voice_memos_watch_start(std::shared_ptr<DaemonState> state,
                                                             HttpRequest) {
  auto task = voice_memos::start_voice_memos_watch(state);
  auto started = co_await std::move(task);
  // Only the outermost message of the error reaches the client.
  if (!started) co_return api_error(started.error().outermost());
  co_return api_ok();
}

asio::awaitable<HttpResponse> handle_voice_memos_watch_stop(std::shared_ptr<DaemonState> state, HttpRequest) {
  co_await voice_memos::stop_voice_memos_watch(*state);
  co_return api_ok();
}

asio::awaitable<HttpResponse> handle_voice_memos_access(std::shared_ptr<DaemonState> state, HttpRequest) {
  bool accessible = false;
  {
    // Read access is enough, as only capture_dir is used. The guard lives until the inner brace,
    // so the path stays valid during the check and the lock is gone before the reply is built.
    auto w = co_await state->voice_memos_watch->watcher.read();
    accessible = utils::run_blocking([&] { return voice_memos_folder_readable(w->capture_dir); });
  }
  co_return api_ok({{"accessible", accessible}});
}

asio::awaitable<HttpResponse> handle_voice_memos_recording(std::shared_ptr<DaemonState> state, HttpRequest) {
  // With the feature off, neither the lock nor the disk search is reached, and the answer looks
  // the same as when no recording is found.
  if (!utils::run_blocking([] { return services::voice_memos_feature_enabled(); }))
    co_return api_ok({{"file_path", nullptr}, {"is_recording", false}});
  std::optional<fs::path> found;
  {
    // The search is handed the watcher itself, not just a path, and runs under write access, so it
    // excludes other users of the watcher until it returns.
    auto w = co_await state->voice_memos_watch->watcher.write();
    found =
        utils::run_blocking([&] { return integrations::voice_memos::find_active_voice_memo_recording(*w); });
  }
  if (!found) co_return api_ok({{"file_path", nullptr}, {"is_recording", false}});
  // A file name can hold bytes that are not UTF-8, and the JSON library throws when it serialises
  // such a string. For such a name the reported path differs from the one on disk.
  const std::string path = text::utf8_lossy(found->string());
  TV_INFO(kLog, "check_active_recording: detected at {}", path);
  co_return api_ok({{"file_path", path}, {"is_recording", true}});
}

// No periodic voice watcher runs on this platform: the rescan always has nothing to wait for.
asio::awaitable<HttpResponse> handle_voice_memos_rescan(std::shared_ptr<DaemonState>, HttpRequest) {
  co_return api_ok({{"ran", false}, {"reason", kWatcherNotRunning}});
}

}  // namespace

void register_voice_memo_routes(Router& router) {
  router.post("/voice-memos/watch/start",
              open_to_rounds("watches the folder the person's settings name; changes no setting"),
              handle_voice_memos_watch_start);
  router.post("/voice-memos/watch/stop", open_to_rounds("ends a watch; changes no setting"),
              handle_voice_memos_watch_stop);
  router.post(
      "/voice-memos/rescan",
      open_to_rounds(
          "asks the voice memo watcher for the scan it makes anyway; nothing of a round's is written"),
      handle_voice_memos_rescan);
  router.get("/voice-memos/access", open_to_rounds("reads the service's state and changes nothing"),
             handle_voice_memos_access);
  router.get("/voice-memos/recording", open_to_rounds("reads the service's state and changes nothing"),
             handle_voice_memos_recording);
}

}  // namespace tavrin::daemon::server
