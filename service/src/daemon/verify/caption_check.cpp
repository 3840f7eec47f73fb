/*
 * Takes the newest visible photo's id from the index, reads its bytes, sends them base64-encoded
 * to Ollama and turns whatever happens into a VerifyStepResult. caption_newest_photo walks these
 * steps in order and returns at the first one that cannot go on; verify_caption picks the model
 * for it, then adds model and latency to the result and logs it. The photo read shares a PhotoRead
 * record between the waiting coroutine and the pool job, with its mutex guarding the outcome
 * fields.
 */
#include "daemon/verify/caption_check.h"

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "daemon/state.h"
#include "daemon/verify/verify_texts.h"
#include "integrations/ollama/client.h"
#include "integrations/ollama/port_discovery.h"
#include "integrations/photos/photo_library.h"
#include "services/config_service.h"
#include "services/photo_server/photo_lookup.h"
#include "services/registry_index/queries/work_queues_photos.h"
#include "services/registry_index/store/registry_index.h"
#include "text/trim.h"
#include "utils/async/blocking_bridge.h"
#include "utils/async/runtime.h"
#include "utils/base64.h"

namespace tavrin::daemon::verify {
namespace {

namespace asio = boost::asio;
using engine_check::VerifyStepResult;
using Clock = std::chrono::steady_clock;

// Builds the results of the paths that end early. It never touches ok; only a caption that came
// back sets that, at the end of caption_newest_photo.
VerifyStepResult step(std::string message, bool skipped = false,
                      std::optional<std::string> error = std::nullopt) {
  VerifyStepResult r;
  r.message = std::move(message);
  r.skipped = skipped;
  r.error = std::move(error);
  return r;
}

// Fixture photos of the demo identity; any other photo needs a photo library this platform has
// not got.
Result<std::string> read_photo_bytes(const std::string& uuid) {
  if (auto bytes = services::indexed_fixture_photo_bytes(uuid)) return std::move(*bytes);
  return fail(integrations::photos::photos_only_refusal("reading a photo"));
}

// A photo read running on the blocking pool. The read is not stopped at the limit: it keeps this
// record alive and its result is dropped when it ends.
struct PhotoRead {
  explicit PhotoRead(asio::any_io_executor ex) : finished(std::move(ex)) {}
  std::mutex mu;
  // Both optionals are empty while the job runs. When it ends, exactly one is set: bytes if the
  // read returned, even with an error inside the Result, or job_failure if it threw.
  std::optional<Result<std::string>> bytes;
  std::optional<std::string> job_failure;
  asio::steady_timer finished;
};

enum class PhotoReadEnd { done, timed_out };

// Waits on a timer that serves as both deadline and wake-up: it runs out at the limit, or the
// finished job cancels it early.
asio::awaitable<PhotoReadEnd> read_within_limit(const std::shared_ptr<PhotoRead>& read, std::string uuid) {
  // The limit starts before the job is posted, so time spent queued in the pool counts against it.
  read->finished.expires_after(kPhotoReadLimit);
  asio::post(utils::blocking_pool(), [read, uuid = std::move(uuid)] {
    std::optional<Result<std::string>> got;
    std::optional<std::string> failure;
    try {
      got = read_photo_bytes(uuid);
    } catch (const std::exception& e) {
      // Exceptions are kept as text, because one that left the posted handler would never reach
      // the awaiting coroutine.
      failure = e.what();
    } catch (...) {
      failure = "the photo read failed with an unknown exception";
    }
    {
      // The outcome is stored before the cancel is posted, so the woken coroutine finds it in the
      // record.
      std::lock_guard lock(read->mu);
      read->bytes = std::move(got);
      read->job_failure = std::move(failure);
    }
    // A steady_timer must not be used from two threads at once, so the pool thread hands the
    // cancel to the timer's executor instead of calling it directly.
    asio::post(read->finished.get_executor(), [read] { read->finished.cancel(); });
  });
  // as_tuple delivers the cancel as an error code rather than an exception. The code is dropped,
  // as the record tells whether the read ended.
  co_await read->finished.async_wait(asio::as_tuple(asio::use_awaitable));
  std::lock_guard lock(read->mu);
  // A read that ends just as the limit passes still counts as done if its outcome is already
  // stored.
  co_return read->bytes || read->job_failure ? PhotoReadEnd::done : PhotoReadEnd::timed_out;
}

asio::awaitable<VerifyStepResult> caption_newest_photo(DaemonState& state, const std::string& model) {
  // Three layers: the outer optional lets the answer outlive the locked block, the Result carries
  // a query error, and the inner optional is empty when no photo is visible.
  std::optional<Result<std::optional<std::string>>> newest;
  {
    // The index reference is valid only while slot lives, so nothing but the query result leaves
    // this block.
    auto slot = co_await state.registry_index->read();
    if (!*slot || !**slot) co_return step("Registry index not yet ready — try again in a moment", true);
    const services::RegistryIndex& index = ***slot;
    newest = utils::run_blocking([&] { return services::registry_first_visible_photo_uuid(index); });
  }
  if (!*newest) co_return step("Could not query registry index", false, newest->error().to_string());
  if (!**newest)
    co_return step("No photos indexed yet — caption verification will run after the first index pass", true);
  const std::string uuid = ***newest;

  auto read = std::make_shared<PhotoRead>(co_await asio::this_coro::executor);
  if (co_await read_within_limit(read, uuid) == PhotoReadEnd::timed_out)
    co_return step("Photo fetch timed out (likely iCloud download). Try again once the image is local.",
                   true);
  std::string bytes;
  {
    std::lock_guard lock(read->mu);
    // This test has to come first: after an exception bytes is empty, and dereferencing it below
    // would be undefined.
    if (read->job_failure) co_return step("PhotoKit task error", false, *read->job_failure);
    if (!*read->bytes) {
      co_return step("Could not fetch photo bytes from PhotoKit", false,
                     fmt::format("photo {}: {}", uuid, read->bytes->error().to_string()));
    }
    bytes = std::move(**read->bytes);
  }
  if (bytes.empty()) co_return step("PhotoKit returned empty image");

  const std::string image = utils::base64_encode(bytes);
  const std::string base = utils::run_blocking([] { return integrations::ollama::ollama_base_url(); });
  auto client = integrations::ollama::ollama_client_new(base);
  // Asking first gives a skipped result when Ollama is down. If it goes away after this,
  // caption_generate_failure still reports a lost connection as skipped.
  if (!co_await integrations::ollama::ollama_is_available(*client)) {
    co_return step(
        "Ollama isn't running — start the daemon and retry, or enable photo captioning in Settings.", true);
  }
  const std::string prompt(kCaptionPrompt);
  auto caption = co_await integrations::ollama::ollama_generate(*client, model, prompt, image);
  if (!caption) co_return caption_generate_failure(caption.error(), model);
  VerifyStepResult r;
  // A caption of nothing but whitespace trims to an empty string, which leaves ok false and
  // selects the empty-caption message.
  r.text = std::string(text::trim(*caption));
  r.ok = !r.text->empty();
  r.message = r.ok ? fmt::format("Captioning works (photo {})", short_asset_label(uuid))
                   : "Caption came back empty — the VLM model may not be loaded correctly";
  co_return r;
}

}  // namespace

VerifyStepResult caption_generate_failure(const Error& error, std::string_view model) {
  // Refused, dropped and timed-out requests count as connection failures; an HTTP 500 of kind
  // server_error does not and ends as a plain failure.
  const bool not_ready = is_connection_failure(error) || error.is(ErrorKind::not_found);
  if (not_ready)
    return step(fmt::format("Ollama not ready or model '{}' not pulled yet", model), true, error.outermost());
  return step("Captioning failed", false, error.outermost());
}

asio::awaitable<VerifyStepResult> verify_caption(DaemonState& state) {
  const auto start = Clock::now();
  const auto loaded = utils::run_blocking(services::load_app_config);
  // An unreadable configuration does not stop the check; it goes on with the default model.
  const std::string model = loaded ? loaded->vlm_model : models::AppConfig{}.vlm_model;
  VerifyStepResult result = co_await caption_newest_photo(state, model);
  // Set after the await so that skipped and failed outcomes carry the model and latency too.
  result.model = model;
  result.latency_ms = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
  engine_check::verify_log_outcome("caption", result);
  co_return result;
}

}  // namespace tavrin::daemon::verify
