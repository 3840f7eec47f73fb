/*
 * Downloads a file in up to a set number of attempts, each going on from the bytes the last one
 * left. download_file_resumable hands each Attempt to a blocking job; Attempt::run makes one GET,
 * whose sink writes the body and whose tick watches for silence. What links the attempts is on
 * disk: the destination's size gives the offset to ask for, and a marker file beside it says that
 * those bytes are partial. The marker is written before the file is opened and removed only after
 * the size and the optional check have passed.
 */
#include "utils/web/downloader.h"

#include <fcntl.h>
#include <unistd.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <charconv>
#include <limits>
#include <memory>
#include <vector>

#include "base/log.h"
#include "platform/owned_fd.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"
#include "utils/web/curl_web.h"
#include "utils/web/loopback_client.h"

namespace tavrin::utils {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kLog = "tavrin::utils::downloader";
constexpr std::uint64_t kProgressStep = 2'097'152;
constexpr std::string_view kMarkerContent = "downloading";

// The file descriptor of D while an attempt writes it.
class OutFile {
 public:
  OutFile() = default;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  // Appends to an existing file, or creates (and empties) one.
  Result<> open(const fs::path& path, bool append) {
    // Append mode has no O_CREAT: if the partial file vanished since its size was read, the open
    // fails instead of making a new file that lacks its beginning.
    fd_ = platform::OwnedFd(append ? ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)
                                   : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd_) return fail(io_error(errno));
    return {};
  }
  Result<> write_all(const char* data, std::size_t size) {
    if (const int err = platform::write_all(fd_.get(), {data, size}); err != 0) return fail(io_error(err));
    return {};
  }
  // Every write reaches the file before the size checks; closing reports a late failure.
  Result<> flush_and_close() {
    // Ownership is given up first, so the destructor does not close the descriptor a second time.
    const int fd = fd_.release();
    // EINVAL means that the target does not support syncing, which is not a lost write. Another
    // error is saved before close can overwrite errno.
    if (::fsync(fd) != 0 && errno != EINVAL) {
      int e = errno;
      ::close(fd);
      return fail(io_error(e));
    }
    if (::close(fd) != 0) return fail(io_error(errno));
    return {};
  }
  bool is_open() const { return static_cast<bool>(fd_); }

 private:
  platform::OwnedFd fd_;
};

// One GET of the address, from the head to the verified end of the body.
class Attempt {
 public:
  // Keeps references to its arguments, so they must outlive run. A new Attempt is made for each
  // try, which starts the counters and failure_ afresh.
  Attempt(const Downloader& d, const std::string& url, const fs::path& dest, const fs::path& marker,
          const DownloadProgressFn& progress, std::uint64_t offset, const boost::asio::io_context* owner)
      : d_(d), url_(url), dest_(dest), marker_(marker), progress_(progress), offset_(offset), owner_(owner) {}

  Result<> run();

 private:
  bool on_body(const WebHead& head, std::string_view chunk);
  bool on_tick(Clock::duration quiet);
  Result<> take_head(const WebHead& head);
  Result<> finish_on_416(const WebHead& head);
  Result<> finish();
  Result<> check_and_unmark();

  const Downloader& d_;
  const std::string& url_;
  const fs::path& dest_;
  const fs::path& marker_;
  const DownloadProgressFn& progress_;
  const std::uint64_t offset_;
  const boost::asio::io_context* owner_;  // the awaiting task's runtime, when it is an io_context

  bool head_taken_ = false;
  long status_ = 0;
  // Counts from the start of the file, not of this reply, so a resumed attempt begins at offset_
  // and compares directly with total_.
  std::uint64_t downloaded_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t last_reported_ = 0;
  OutFile file_;
  std::optional<Error> failure_;  // what a callback stopped the transfer for
};

// Runs inside libcurl's write callback. False stops the transfer, and failure_ carries the real
// reason past web_request, which reports only a cancellation.
bool Attempt::on_body(const WebHead& head, std::string_view chunk) {
  if (!head_taken_) {
    if (auto taken = take_head(head); !taken) {
      failure_ = std::move(taken.error());
      return false;
    }
  }
  if (status_ == 416) return true;  // its body says nothing we use
  if (auto written = file_.write_all(chunk.data(), chunk.size()); !written) {
    failure_ =
        std::move(written.error().context(fmt::format("Error while writing to file {}", dest_.string())));
    return false;
  }
  downloaded_ += chunk.size();
  // Reports after more than 2,097,152 new bytes rather than for each chunk; finish sends the
  // closing value.
  if (downloaded_ > last_reported_ + kProgressStep) {
    if (progress_) progress_(downloaded_, total_);
    last_reported_ = downloaded_;
  }
  return true;
}

// Called at least about once a second, also while nothing arrives.
bool Attempt::on_tick(Clock::duration quiet) {
  // A stopping runtime waits for its blocking jobs; a transfer of gigabytes must not hold it up.
  if (owner_ && owner_->stopped()) {
    failure_ = Error("Download cancelled: the service is stopping");
    return false;
  }
  if (quiet <= d_.stall_timeout) return true;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(d_.stall_timeout).count();
  failure_ =
      Error(fmt::format("Download stalled: no data for {}s at {}/{} bytes", seconds, downloaded_, total_));
  return false;
}

// Status, resume decision, total size, marker and file, before the first byte of the body.
Result<> Attempt::take_head(const WebHead& head) {
  head_taken_ = true;
  status_ = head.status;
  if (status_ == 416) return {};
  if (status_ >= 400 && status_ <= 599)
    return fail(
        fmt::format("HTTP status {} for url ({})", http_status_text(static_cast<unsigned>(status_)), url_));

  // Only a 206 body continues the partial file. A 200 body starts at byte 0, so the file is then
  // emptied and the count restarts.
  const bool resuming = offset_ > 0 && status_ == 206;
  if (offset_ > 0 && !resuming)
    TV_WARN(kLog, "Server ignored Range request (status {}), restarting from byte 0",
            http_status_text(static_cast<unsigned>(status_)));

  const std::optional<std::uint64_t> declared = head.content_length;
  std::optional<std::uint64_t> total;
  if (resuming) {
    total = content_range_total(head.header("Content-Range"));
    // A 206 announces just the part it sends: offset 100 plus 199,900 announced bytes gives a
    // total of 200,000.
    if (!total && declared) total = offset_ + *declared;
  } else {
    total = declared;
  }
  // Without a total, a connection that closes early could pass for a finished file, so an unknown
  // or zero total is refused before the marker or the file is touched.
  if (!total || *total == 0)
    return fail(fmt::format("Failed to determine total size from '{}' — cannot verify completeness", url_));
  total_ = *total;
  downloaded_ = resuming ? offset_ : 0;
  last_reported_ = downloaded_;

  // The marker comes before the open, which may empty the file: a crash between the two leaves a
  // marker, not an unmarked partial file.
  if (auto marked = file_io::write_text(marker_, kMarkerContent); !marked)
    return fail(std::move(marked.error().context("Failed to create downloading marker")));
  if (auto opened = file_.open(dest_, resuming); !opened)
    return fail(std::move(
        opened.error().context(resuming ? fmt::format("Failed to open {} for resume", dest_.string())
                                        : fmt::format("Failed to create file {}", dest_.string()))));
  return {};
}

// Runs the caller's check, if there is one, on the finished file and deletes the file when it
// fails, so the next attempt starts at byte 0. The marker is left to the callers, which remove it
// once this succeeds.
Result<> Attempt::check_and_unmark() {
  if (d_.check) {
    if (auto checked = d_.check(dest_); !checked) {
      std::error_code ec;
      fs::remove(dest_, ec);
      return checked;
    }
  }
  return {};
}

// A 416: either the bytes on disk are the whole file, or they must go.
Result<> Attempt::finish_on_416(const WebHead& head) {
  std::optional<std::uint64_t> total = content_range_total(head.header("Content-Range"));
  if (total && *total != 0 && *total == offset_) {
    TV_INFO(kLog, "Server says the range starts at the end: the {} bytes on disk are the whole file",
            offset_);
    if (progress_) progress_(offset_, offset_);
    if (auto checked = check_and_unmark(); !checked) return checked;
    std::error_code ec;
    fs::remove(marker_, ec);
    return {};
  }
  TV_WARN(kLog, "Server rejected resume range, restarting download from scratch");
  std::error_code ec;
  // The marker stays, but with the file gone the next attempt finds no size and asks from byte 0.
  // A file that cannot be removed would lead to the same offset and the same 416 again, hence the
  // separate error.
  fs::remove(dest_, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return fail(fmt::format("{} is in use by another process ({}), so it cannot be downloaded again yet",
                            dest_.string(), io_error(ec).to_string()));
  return fail("Range not satisfiable; restarting from byte 0");
}

Result<> Attempt::finish() {
  if (auto closed = file_.flush_and_close(); !closed) return closed;
  // A short body leaves both the file and the marker, so the next attempt can resume from what
  // arrived.
  if (downloaded_ != total_)
    return fail(fmt::format("Download ended early: {} of {} bytes", downloaded_, total_));
  std::error_code ec;
  const std::uint64_t size = fs::file_size(dest_, ec);
  if (ec) return fail(io_error(ec));
  if (size != total_) return fail(fmt::format("Downloaded file is {} bytes, expected {}", size, total_));
  if (auto checked = check_and_unmark(); !checked) return checked;
  if (progress_) progress_(downloaded_, total_);
  // Failing to remove the marker is only logged, since the file has passed its checks. A later
  // call would take the file for a partial one and ask for the range past its end, which the 416
  // path settles.
  fs::remove(marker_, ec);
  if (ec) TV_WARN(kLog, "Failed to remove downloading marker: {}", io_error(ec).to_string());
  TV_INFO(kLog, "Download complete: {}", dest_.string());
  return {};
}

Result<> Attempt::run() {
  std::vector<std::string> headers;
  if (offset_ > 0) {
    TV_INFO(kLog, "Resuming download at byte {}", offset_);
    headers.push_back(fmt::format("Range: bytes={}-", offset_));
  }
  WebLimits limits;
  limits.connect_timeout = d_.connect_timeout;
  limits.redirects = 10;
  limits.sink = [this](const WebHead& head, std::string_view chunk) { return on_body(head, chunk); };
  limits.tick = [this](Clock::duration quiet) { return on_tick(quiet); };
  auto reply = web_request("GET", url_, std::move(headers), {}, std::move(limits));
  // Looked at before reply, because a stop by a callback also turns the reply into an error, with
  // a less exact text.
  if (failure_) return fail(std::move(*failure_));
  if (!reply) {
    Error error = reply.error().flattened(fmt::format("error sending request for url ({})", url_));
    if (head_taken_ && status_ != 416) error.context("Error while downloading file");
    return fail(std::move(error));
  }
  // The sink never ran, so the head is judged here; this also opens file_, which finish needs.
  if (!head_taken_) {  // an answer without a body
    if (auto head = take_head(*reply); !head) return head;
  }
  if (status_ == 416) return finish_on_416(*reply);
  return finish();
}

}  // namespace

Downloader downloader_new() {
  return Downloader{};
}

Downloader downloader_with_limits(Downloader downloader, std::uint32_t max_attempts,
                                  std::chrono::milliseconds retry_base_delay) {
  downloader.max_attempts = max_attempts == 0 ? 1 : max_attempts;
  downloader.retry_base_delay = retry_base_delay;
  return downloader;
}

fs::path download_marker_path(const fs::path& destination) {
  fs::path marker = destination;
  // The suffix is added to the whole name, so data.zip gives data.zip.downloading and data.tar in
  // the same directory keeps a marker of its own.
  marker.replace_filename(destination.filename().string() + ".downloading");
  return marker;
}

std::optional<std::uint64_t> content_range_total(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  for (unsigned char c : *value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return std::nullopt;
  std::string_view text = *value;
  if (auto slash = text.rfind('/'); slash != std::string_view::npos) text.remove_prefix(slash + 1);
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t total = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), total);
  // Stopping before the end means trailing text, so "200x" is refused rather than read as 200.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return total;
}

// The downloader is held by reference across each suspension, so the caller must keep it alive
// until the coroutine ends; the other arguments live in the coroutine's frame.
boost::asio::awaitable<Result<>> download_file_resumable(const Downloader& downloader, std::string url,
                                                         fs::path destination, DownloadProgressFn progress) {
  TV_INFO(kLog, "Downloading from {} to {}", url, destination.string());
  if (destination.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(destination.parent_path(), ec);
    if (ec) co_return fail(io_error(ec));
  }
  const fs::path marker = download_marker_path(destination);
  auto executor = co_await boost::asio::this_coro::executor;
  const boost::asio::io_context* owner = nullptr;
  // On another kind of executor owner stays null, and on_tick skips its test for a stopping
  // runtime.
  if (const auto* io = executor.target<boost::asio::io_context::executor_type>()) owner = &io->context();
  const std::uint32_t attempts = std::max<std::uint32_t>(downloader.max_attempts, 1);
  Error last;
  for (std::uint32_t attempt = 1; attempt <= attempts; ++attempt) {
    std::uint64_t offset = 0;
    std::error_code ec;
    // Without a marker the offset stays 0, so an existing file is replaced and not taken for a
    // partial one. file_size returns the largest possible value on an error, so that is set back
    // to 0.
    if (fs::exists(marker, ec)) {
      offset = fs::file_size(destination, ec);
      if (ec) offset = 0;
    }
    auto one = [&]() -> Result<> {
      return Attempt(downloader, url, destination, marker, progress, offset, owner).run();
    };
    Result<> done = co_await spawn_blocking_and_wait(std::move(one));
    if (done) co_return Result<>{};
    TV_WARN(kLog, "Download attempt {}/{} failed for {}: {}", attempt, attempts, url,
            done.error().to_string());
    last = std::move(done.error());
    if (attempt == attempts) break;
    // The wait doubles after each failure: a base of 500 ms gives 500, 1000, then 2000 ms. From
    // the 33rd attempt on the factor stays at 4,294,967,295, which also keeps the shift below 64
    // bits.
    const std::uint64_t factor = attempt - 1 >= 32
                                     ? std::numeric_limits<std::uint32_t>::max()
                                     : std::min<std::uint64_t>(std::uint64_t{1} << (attempt - 1),
                                                               std::numeric_limits<std::uint32_t>::max());
    boost::asio::steady_timer pause(executor,
                                    downloader.retry_base_delay * static_cast<std::int64_t>(factor));
    co_await pause.async_wait(boost::asio::use_awaitable);
  }
  // The partial file is named only when there is one to resume from.
  std::error_code kept_ec;
  if (fs::is_regular_file(destination, kept_ec) && fs::file_size(destination, kept_ec) > 0 && !kept_ec)
    co_return fail(std::move(last.context(
        fmt::format("Download of {} failed after {} attempts (partial file kept at {} for resume)", url,
                    attempts, destination.string()))));
  // At least one attempt has run and failed by now, so last holds a real error to add the context
  // to.
  co_return fail(
      std::move(last.context(fmt::format("Download of {} failed after {} attempts", url, attempts))));
}

}  // namespace tavrin::utils
