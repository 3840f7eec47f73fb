#include "desktop/setup_screen/watched_post.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "desktop/app_paths.h"
#include "desktop/app_threads.h"
#include "desktop/daemon_http.h"
#include "desktop/first_run_files.h"
#include "utils/web/loopback_http.h"

namespace tavrin::desktop {
namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::ordered_json;
using Outcome = Result<json>;

// One attempt's result, handed from its worker to the waiting caller. Shared, so a worker the
// caller stopped waiting for can still hand its late result to nobody.
struct OneShot {
  std::mutex lock;
  std::condition_variable arrived;
  std::optional<Outcome> outcome;

  void send(Outcome got) {
    {
      std::lock_guard hold(lock);
      if (outcome) return;
      outcome = std::move(got);
    }
    arrived.notify_all();
  }
  std::optional<Outcome> wait_for(std::chrono::milliseconds slice) {
    std::unique_lock hold(lock);
    arrived.wait_for(hold, slice, [&] { return outcome.has_value(); });
    return outcome;
  }
};

void post_worker(std::uint16_t port, std::string path, std::chrono::milliseconds limit, std::string body,
                 std::shared_ptr<OneShot> channel, std::stop_token stop) {
  try {
    auto reply = daemon_http_post_bytes(port, path, std::move(body), "application/json", limit, false,
                                        std::move(stop));
    if (!reply) return channel->send(fail(std::move(reply.error())));
    auto parsed = codec::parse_ordered_json(*reply);
    if (!parsed) return channel->send(fail(ErrorKind::malformed, "the reply is not JSON"));
    channel->send(std::move(*parsed));
  } catch (const std::exception& e) {
    channel->send(fail(std::string(e.what())));
  }
}

// The request's limit in whole seconds, bounded so that the milliseconds cannot overflow.
std::chrono::milliseconds request_limit(std::uint64_t limit_secs) {
  constexpr std::uint64_t kLongest = 365ULL * 24 * 3600;
  return std::chrono::seconds(static_cast<std::int64_t>(std::min(limit_secs, kLongest)));
}

// One attempt: the reply, or why there is none.
Outcome attempt(std::string_view path, std::chrono::milliseconds limit, const json& body,
                const VerifyTimings& t, const WatchTrace& trace) {
  const auto port = read_vault_daemon_port(current_vault_dir());
  if (!port) return fail(ErrorKind::unavailable, "no daemon port file");
  if (trace) trace(fmt::format("post {}", *port));
  auto channel = std::make_shared<OneShot>();
  // The worker belongs to the application's threads: one the caller stops waiting for runs on to
  // its own limit, and the application's end gives its request up.
  const bool started = app_threads().start([port = *port, path = std::string(path), limit,
                                            text = body.dump(-1, ' ', false, json::error_handler_t::replace),
                                            channel](std::stop_token stop) mutable {
    post_worker(port, std::move(path), limit, std::move(text), channel, std::move(stop));
  });
  if (!started) return fail(ErrorKind::unavailable, "no thread for the request");
  auto heard = Clock::now();
  for (;;) {
    if (auto got = channel->wait_for(t.slice)) return std::move(*got);
    if (daemon_health_ok(t.health_limit)) heard = Clock::now();
    if (Clock::now() - heard >= t.silence) return fail(ErrorKind::timed_out, "the service went silent");
  }
}

// Sleeps until `until`, asking for the service's health first and after each short sleep; ends
// as soon as it answers.
void pause_until(Clock::time_point until, const VerifyTimings& t) {
  while (!daemon_health_ok(t.health_limit)) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return;
    std::this_thread::sleep_for(std::min<Clock::duration>(t.health_every, left));
  }
}

}  // namespace

bool daemon_health_ok(std::chrono::milliseconds limit) {
  const auto port = read_vault_daemon_port(current_vault_dir());
  if (!port) return false;
  auto reply = utils::loopback_request(*port, "GET", "/health", std::nullopt, limit);
  return reply && reply->status == 200;
}

std::optional<json> watched_daemon_post(std::string_view path, std::uint64_t limit_secs, const json& body,
                                        const VerifyTimings& timings, const WatchTrace& trace) {
  const auto started = Clock::now();
  const auto limit = request_limit(limit_secs);
  for (unsigned attempts = 0;; ++attempts) {
    auto outcome = attempt(path, limit, body, timings, trace);
    if (outcome) return std::move(*outcome);
    if (trace) trace("failed: " + outcome.error().to_string());
    const auto backoff = timings.backoff * (1LL << std::min({attempts, timings.backoff_doublings, 30U}));
    if (Clock::now() - started + backoff > timings.budget) {
      if (trace) trace("gave up");
      return std::nullopt;
    }
    pause_until(Clock::now() + backoff, timings);
  }
}

}  // namespace tavrin::desktop
