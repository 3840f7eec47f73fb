/*
 * Gets a model file onto disk by ways that meet in whisper_ensure_model_downloaded: callers may
 * await it directly, or run it as a claimed fetch, in the background or themselves. Two
 * process-wide statics are shared: the download lock, held for the whole transfer, and the fetch
 * record, whose mutex covers short lookups and updates and is not held across a co_await. A claim
 * must come before run_claimed_whisper_model_fetch, which ends it. Direct downloads leave the
 * record alone, so whisper_model_fetch_state does not show them.
 */
#include "integrations/transcription/whisper_model_download.h"

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "base/crypto.h"
#include "base/log.h"
#include "integrations/transcription/whisper_model_files.h"
#include "utils/async/runtime.h"
#include "utils/async/rw_lock.h"
#include "utils/files/io_error.h"

namespace tavrin::integrations::transcription {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "tavrin::integrations::transcription::whisper_model_download";
constexpr std::uint64_t kEventStep = 2'097'152;
constexpr std::uint64_t kLogStep = 10'485'760;
// The log's "MB" is 1,048,576 bytes, so 10,485,760 prints as 10.0MB.
constexpr double kMegabyte = 1'048'576.0;

// The service's one model download permit; its write side is the permit.
utils::AsyncRwLock& model_download_lock() {
  static utils::AsyncRwLock lock;
  return lock;
}

// Step 1 of both ways in: the path when the model is ready; none when it is not (or the check
// failed); an error when it is ready but its path cannot be worked out.
std::optional<Result<fs::path>> ready_path(const std::string& model) {
  // A failed check counts as "not ready" and its error is dropped here. For "../../x" the refusal
  // therefore comes later, from the catalogue lookup made under the lock.
  auto status = whisper_model_status(model);
  if (!status || !*status) return std::nullopt;
  return whisper_model_file_path(model);
}

// The first-use fetch's record, one for the whole service.
struct FetchRecord {
  // Guards both containers below, so a reader sees the running mark and the failure of one moment.
  std::mutex mu;
  std::set<std::string> running;  // the models being fetched
  // Model to the reason of its last failure and when it happened; the time serves the retry gap.
  std::map<std::string, std::pair<std::string, std::chrono::steady_clock::time_point>> failures;
};
FetchRecord& fetch_record() {
  static FetchRecord record;
  return record;
}

std::string known_variants(const WhisperModelCatalogue& catalogue) {
  std::string out;
  for (const auto& [name, sum] : catalogue.sha1) out += (out.empty() ? "" : ", ") + name;
  return out;
}

}  // namespace

// Hashes in blocks of 1 MiB, so a file of several gigabytes is not held in memory. A body of
// 3,800,000 bytes takes three full reads and a last one of 654,272.
Result<> check_file_sha1(const fs::path& file, const std::string& expected) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return fail(fmt::format("Failed to read {}: {}", file.string(), utils::io_error(errno).to_string()));
  crypto::Hasher hasher(crypto::Hash::sha1);
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last, short read sets the stream's fail state but still delivers bytes, so gcount()
    // decides what is hashed, not the stream's state.
    if (in.gcount() > 0) hasher.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  // The end of the file also stops the loop; bad() singles out a real read error, which would
  // otherwise show up as a checksum mismatch.
  if (in.bad()) return fail(fmt::format("Failed to read {}", file.string()));
  const std::string got = hasher.finish_hex();
  if (got != expected)
    return fail(
        fmt::format("Checksum mismatch for {}: expected SHA-1 {}, got {}", file.string(), expected, got));
  return {};
}

void on_whisper_download_progress(const std::string& model, utils::ModelDownloadProgress& progress,
                                  std::uint64_t downloaded, std::uint64_t total) {
  // Tests for an exact multiple: a report of 15,000,000 out of 31,457,280 bytes logs nothing, one
  // of 20,971,520 logs 66.7%. An unknown total (0) prints 0.0% instead of dividing by zero.
  if (downloaded % kLogStep == 0 || downloaded == total) {
    const double percent =
        total == 0 ? 0.0 : static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
    TV_INFO(kLog, "Download progress (Whisper: {}): {:.1f}% ({:.1f}MB/{:.1f}MB)", model, percent,
            static_cast<double>(downloaded) / kMegabyte, static_cast<double>(total) / kMegabyte);
  }
  // Called for each report, logged or not. The thinning state travels in `progress`, so one
  // download must pass the same object throughout.
  utils::emit_model_download_progress(progress, downloaded, total);
}

boost::asio::awaitable<Result<fs::path>> whisper_ensure_model_downloaded(std::string model,
                                                                         utils::Downloader downloader) {
  // Waiting never fails; the guard gives the permit back on every way out.
  auto permit = co_await model_download_lock().write();
  TV_INFO(kLog, "Download lock acquired, checking if model still needs downloading...");
  // The second look, made while holding the permit: a caller that waited here may find the file
  // that the previous holder fetched.
  if (auto ready = ready_path(model)) {
    TV_INFO(kLog, "Model was downloaded by another task, using existing model");
    co_return std::move(*ready);
  }

  // Only files whose checksum is known are fetched: the variant names both a file and an address.
  const WhisperModelCatalogue catalogue = whisper_model_catalogue();
  // `known` points into the local catalogue copy, which has to outlive the use of known->second
  // below.
  auto known = catalogue.sha1.find(model);
  if (known == catalogue.sha1.end())
    co_return fail(
        fmt::format("Failed to download model {}: '{}' is not a model that can be downloaded (known: {})",
                    model, model, known_variants(catalogue)));
  const std::string url = whisper_model_download_url(model);
  auto dir = whisper_models_dir();
  if (!dir) co_return fail(dir.error().flattened("Failed to get models folder"));
  const fs::path destination = *dir / whisper_model_file_name(model);

  TV_INFO(kLog, "Downloading model {} from: {}", model, url);
  utils::ModelDownloadProgress progress{model, "whisper", kEventStep, 0};
  // The checksum is copied into the callback, so the check does not depend on the catalogue's
  // lifetime.
  downloader.check = [sum = known->second](const fs::path& file) { return check_file_sha1(file, sum); };
  // The progress lambda holds references to `model` and `progress`. Both live in this coroutine's
  // frame, which stays in place while the download is awaited.
  auto downloaded = co_await utils::download_file_resumable(
      downloader, url, destination, [&model, &progress](std::uint64_t done, std::uint64_t total) {
        on_whisper_download_progress(model, progress, done, total);
      });
  if (!downloaded)
    co_return fail(downloaded.error().flattened(fmt::format("Failed to download model {}", model)));

  // Sent after the transfer and its check have succeeded, so listeners get the completion as the
  // last event of this download.
  utils::emit_model_download_event(utils::ModelDownloadProgress{model, "whisper", 0, 0});
  TV_INFO(kLog, "Successfully downloaded model to: {}", destination.string());
  co_return destination;
}

WhisperModelFetchState whisper_model_fetch_state(const std::string& model) {
  FetchRecord& record = fetch_record();
  std::lock_guard lock(record.mu);
  WhisperModelFetchState state;
  state.downloading = record.running.contains(model);
  if (auto it = record.failures.find(model); it != record.failures.end()) state.failure = it->second.first;
  return state;
}

namespace {

// The background wrapper. Its parameters are taken by value because it runs detached, after the
// caller's own arguments may be gone.
boost::asio::awaitable<void> run_whisper_model_fetch(std::string model, std::function<void()> on_ready,
                                                     utils::Downloader downloader) {
  auto fetching = run_claimed_whisper_model_fetch(model, std::move(downloader));
  auto fetched = co_await std::move(fetching);
  // The failure has already been recorded and published by the claimed fetch; here it is just
  // logged.
  if (!fetched) {
    TV_WARN(kLog, "Speech model {} could not be fetched: {}", model, fetched.error().to_string());
    co_return;
  }
  // An empty on_ready is allowed. By now the claim has ended, so a callback that asks for the
  // fetch state sees downloading == false.
  if (on_ready) on_ready();
}

}  // namespace

// Refuses a second claim of the same model but allows claims of different ones, which then queue
// for the download lock. A claim that is never followed by run_claimed_whisper_model_fetch leaves
// the model marked as downloading.
bool claim_whisper_model_fetch(const std::string& model) {
  FetchRecord& record = fetch_record();
  std::lock_guard lock(record.mu);
  if (!record.running.insert(model).second) return false;
  // The reason of an earlier attempt no longer stands while this one runs.
  record.failures.erase(model);
  return true;
}

boost::asio::awaitable<Result<fs::path>> run_claimed_whisper_model_fetch(std::string model,
                                                                         utils::Downloader downloader) {
  auto fetching = whisper_ensure_model_downloaded(model, std::move(downloader));
  auto fetched = co_await std::move(fetching);
  FetchRecord& record = fetch_record();
  {
    std::lock_guard lock(record.mu);
    // Ending the claim and storing the outcome happen under one lock, so no reader sees the fetch
    // finished without its result.
    record.running.erase(model);
    if (fetched)
      record.failures.erase(model);
    else
      record.failures[model] = {fetched.error().to_string(), std::chrono::steady_clock::now()};
  }
  // Published after the record is updated and the mutex released: a listener that asks for the
  // state at once finds the reason there and does not block on this call.
  if (!fetched)
    utils::emit_model_download_failure(utils::ModelDownloadProgress{model, "whisper", 0, 0},
                                       fetched.error().to_string());
  co_return fetched;
}

// Does not test whether the file is missing: the spawned fetch looks under the download lock and,
// if the file is ready, goes straight to on_ready.
bool start_whisper_model_fetch(const std::string& model, std::function<void()> on_ready,
                               std::chrono::seconds retry_gap, utils::Downloader downloader) {
  utils::Runtime* runtime = utils::Runtime::current();
  // Without a current runtime nothing could run the coroutine, so nothing is claimed either.
  if (!runtime) return false;
  FetchRecord& record = fetch_record();
  {
    std::lock_guard lock(record.mu);
    // Stricter than claim_whisper_model_fetch: a running fetch of another model also blocks this
    // one.
    if (!record.running.empty()) return false;
    // With a gap of 60 s, a failure at second 10 blocks starts until second 70. The steady clock
    // keeps this independent of changes to the system time.
    if (auto it = record.failures.find(model);
        it != record.failures.end() && std::chrono::steady_clock::now() - it->second.second < retry_gap)
      return false;
    // Claimed under the same lock as the tests above, so two callers at once cannot both start. An
    // older failure stays readable until this run ends.
    record.running.insert(model);
  }
  TV_INFO(kLog, "Speech model {} is missing: fetching it now", model);
  // Nobody awaits the result; it is seen through the record, the events, the log and on_ready.
  boost::asio::co_spawn(runtime->io(),
                        run_whisper_model_fetch(model, std::move(on_ready), std::move(downloader)),
                        boost::asio::detached);
  return true;
}

boost::asio::awaitable<Result<fs::path>> download_whisper_model_if_needed(std::string model) {
  // A ready model is answered without the lock, so its users do not wait behind a download of
  // another model.
  if (auto ready = ready_path(model)) co_return std::move(*ready);
  co_return co_await whisper_ensure_model_downloaded(std::move(model));
}

}  // namespace tavrin::integrations::transcription
