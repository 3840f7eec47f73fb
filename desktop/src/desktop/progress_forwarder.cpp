#include "desktop/progress_forwarder.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <array>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "decisions/money_round/log_throttle.h"
#include "desktop/app_log.h"
#include "desktop/app_paths.h"
#include "desktop/daemon_http.h"
#include "desktop/first_run_files.h"
#include "desktop/shell.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/web/curl_web.h"
#include "utils/web/loopback_client.h"

namespace tavrin::desktop {
namespace {

namespace asio = boost::asio;
using LineSink = std::function<void(std::string_view line)>;

constexpr std::array<std::string_view, 8> kForwarded = {
    "asset-status-updated",
    "voice-memo-recorded",
    "registry-updated",
    "timeline-updated",
    "transcription-deleted",
    "transcription-cancelled",
    "transcription-retranscribe-queued",
    "transcription-source-deleted",
};

std::mutex table_lock;
std::map<std::string, LiveProgress, std::less<>>& table() {
  static std::map<std::string, LiveProgress, std::less<>> t;
  return t;
}

std::optional<std::string> text_of(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}
std::optional<double> number_of(const nlohmann::json& o, const char* key) {
  auto it = o.find(key);
  if (it == o.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

// The body's pieces as lines ended by a line feed, a carriage return before it dropped.
class LineSplitter {
 public:
  // Hands on each complete line; fails on a line that is not UTF-8 or grows past the limit.
  Result<> feed(std::string_view piece, const LineSink& on_line) {
    pending_.append(piece);
    std::size_t start = 0;
    for (std::size_t nl; (nl = pending_.find('\n', start)) != std::string::npos; start = nl + 1) {
      std::string_view line(pending_.data() + start, nl - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (!text::is_valid_utf8(line)) return fail(ErrorKind::malformed, "stream did not contain valid UTF-8");
      on_line(line);
    }
    pending_.erase(0, start);
    if (pending_.size() > kLongestProgressLine)
      return fail(ErrorKind::malformed, fmt::format("a line longer than {} bytes", kLongestProgressLine));
    return {};
  }

 private:
  std::string pending_;
};

// One connection to the stream, read until it ends.
asio::awaitable<Result<>> stream_progress(std::uint16_t port, const LineSink& on_line,
                                          std::chrono::milliseconds idle_limit,
                                          const std::function<void()>& on_open) {
  const std::string url = fmt::format("http://127.0.0.1:{}/progress", port);
  utils::LoopbackRequest request;
  request.method = "GET";
  request.target = "/progress";
  request.headers.emplace_back("Accept", "text/event-stream");
  if (auto checked = checked_person_request(port, request); !checked)
    co_return fail(std::move(checked.error()).context(url));
  // The stream runs as long as the service does; only a silence ends it.
  request.limit = utils::LoopbackRequest::kNoLimit;
  request.idle_limit = idle_limit;
  std::optional<Error> failure;
  LineSplitter lines;
  const utils::LoopbackHeadCheck on_head = [&](const utils::LoopbackHead& head) {
    if (head.status >= 400) {
      failure = Error(utils::kind_of_http_status(head.status), fmt::format("status code {}", head.status));
      return false;
    }
    if (on_open) on_open();
    return true;
  };
  const utils::LoopbackBodySink on_piece = [&](std::string_view piece) {
    auto fed = lines.feed(piece, on_line);
    if (!fed) failure = std::move(fed.error());
    return fed.has_value();
  };
  utils::LoopbackStreamEnd end = co_await utils::loopback_stream(port, request, on_head, on_piece);
  if (!failure && end.error) failure = std::move(end.error);
  if (failure) co_return fail(std::move(failure->context(url)));
  co_return Result<>{};
}

}  // namespace

std::optional<LiveProgress> live_progress_for(std::string_view file_path) {
  std::lock_guard lock(table_lock);
  auto it = table().find(file_path);
  if (it == table().end()) return std::nullopt;
  return it->second;
}

std::optional<LiveProgress> live_progress_for_path(std::string_view file_path) {
  if (auto exact = live_progress_for(file_path)) return exact;
  auto slashed = [](std::string_view p) {
    std::string out(p);
    for (auto& c : out)
      if (c == '\\') c = '/';
    return out;
  };
  const std::string wanted = slashed(file_path);
  std::lock_guard lock(table_lock);
  for (const auto& [key, record] : table())
    if (slashed(key) == wanted) return record;
  return std::nullopt;
}

std::optional<std::string> handle_progress_line(std::string_view line) {
  if (!line.starts_with("data:")) return std::nullopt;
  const auto message = codec::parse_json(text::trim(line.substr(5))).value_or(nlohmann::json());
  if (!message.is_object()) return std::nullopt;
  auto event = text_of(message, "event");
  if (!event) return std::nullopt;
  if (*event == "asset-status-updated") {
    auto payload = message.find("payload");
    if (payload != message.end() && payload->is_object()) {
      if (auto path = text_of(*payload, "file_path")) {
        LiveProgress p;
        p.file_path = *path;
        p.item_type = text_of(*payload, "item_type");
        p.status = text_of(*payload, "status").value_or("");
        p.detail = text_of(*payload, "detail");
        p.progress_percent = number_of(*payload, "progress_percent");
        p.transcribed_secs = number_of(*payload, "transcribed_secs");
        p.partial_text = text_of(*payload, "partial_text");
        p.updated_at = std::chrono::steady_clock::now();
        std::lock_guard lock(table_lock);
        table().insert_or_assign(*path, std::move(p));
      }
    }
  }
  for (auto name : kForwarded)
    if (*event == name) return *event;
  return std::nullopt;
}

Result<> read_progress_stream(std::uint16_t port, const LineSink& on_line,
                              std::chrono::milliseconds idle_limit, const std::function<void()>& on_open) {
  // A private event loop, so the call blocks only this thread.
  asio::io_context io;
  std::optional<Result<>> out;
  asio::co_spawn(io, stream_progress(port, on_line, idle_limit, on_open),
                 [&out](std::exception_ptr failure, Result<> ended) {
                   out = failure ? fail("the stream's reader failed") : std::move(ended);
                 });
  io.run();
  return out ? std::move(*out) : fail("the stream's reader stopped");
}

struct ProgressForwarder::Impl {
  Emit emit;
  ProgressHooks hooks;
  std::mutex lock;
  bool started = false;
  std::jthread thread;

  // The thread body: its own event loop, stopped from outside through the stop token.
  void run(std::stop_token stop) {
    asio::io_context io;
    std::stop_callback on_stop(stop, [&io] { io.stop(); });
    asio::co_spawn(io, forward(), asio::detached);
    io.run();
  }

  asio::awaitable<void> forward() {
    asio::steady_timer pause(co_await asio::this_coro::executor);
    const LineSink on_line = [this](std::string_view line) {
      if (auto name = handle_progress_line(line)) emit(*name);
    };
    for (;;) {
      if (const auto port = read_vault_daemon_port(current_vault_dir())) {
        const auto on_open = [&] {
          if (hooks.connected) hooks.connected(*port);
        };
        Result<> ended = co_await stream_progress(*port, on_line, hooks.idle_limit, on_open);
        if (!ended) {
          const std::string text = fmt::format("progress stream ended: {}", ended.error().to_string());
          if (decisions::log_throttle_allows("progress", text)) append_app_log("live", text);
        }
      }
      pause.expires_after(hooks.retry_pause);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
    }
  }
};

ProgressForwarder::ProgressForwarder(Emit emit, ProgressHooks hooks) : impl_(std::make_unique<Impl>()) {
  impl_->emit = std::move(emit);
  impl_->hooks = std::move(hooks);
}

ProgressForwarder::~ProgressForwarder() {
  stop();
}

void ProgressForwarder::start() {
  std::lock_guard lock(impl_->lock);
  if (impl_->started) return;
  impl_->started = true;
  impl_->thread = std::jthread([impl = impl_.get()](std::stop_token stop) { impl->run(std::move(stop)); });
}

void ProgressForwarder::stop() {
  std::jthread ending;
  {
    std::lock_guard lock(impl_->lock);
    ending = std::move(impl_->thread);
  }
  // Leaving the scope asks the thread to stop and joins it.
}

namespace {

std::mutex installed_lock;
std::unique_ptr<ProgressForwarder> installed;

}  // namespace

void install_progress_forwarder(Shell& app_shell) {
  auto forwarder = std::make_unique<ProgressForwarder>([&app_shell](const std::string& name) {
    // A failure to deliver is dropped: the next event tells the pages again.
    app_shell.emit("progress:changed", nlohmann::json(name).dump(), [](bool) {});
  });
  std::unique_ptr<ProgressForwarder> replaced;
  std::lock_guard lock(installed_lock);
  replaced = std::exchange(installed, std::move(forwarder));
}

void ensure_progress_forwarder() {
  std::lock_guard lock(installed_lock);
  if (installed) installed->start();
}

void stop_progress_forwarder() {
  std::unique_ptr<ProgressForwarder> ending;
  {
    std::lock_guard lock(installed_lock);
    ending = std::move(installed);
  }
}

}  // namespace tavrin::desktop
