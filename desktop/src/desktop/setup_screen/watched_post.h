// Long requests to the vault's service (the set-up screen's engine and browser checks, which
// answer only when done, minutes later): a slow answer is waited for as long as the service
// answers /health, a dead or restarting service is noticed within seconds, and the request is
// sent again, within a bounded time, once it answers again (on whatever port it came back on).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tavrin::desktop {

// Every time a watched request and the checks on top of it go by. The defaults are the
// application's; tests shorten them.
struct VerifyTimings {
  // The waiting caller looks at the service's health after each empty slice.
  std::chrono::milliseconds slice{2'000};
  // An attempt ends once the service has not answered /health for this long.
  std::chrono::milliseconds silence{10'000};
  // The pause after the first failed attempt; it doubles `backoff_doublings` times at most.
  std::chrono::milliseconds backoff{500};
  unsigned backoff_doublings = 4;
  // No attempt starts later than this after the first (counting the pause before it).
  std::chrono::milliseconds budget{90'000};
  // During a pause the service's health is asked this often, so a service back early is used.
  std::chrono::milliseconds health_every{250};
  // One /health request's limit.
  std::chrono::milliseconds health_limit{2'000};
  // A browser check still installing is asked again, but not after this long since its first
  // request: an install that never ends must not hold the page's call for ever.
  std::chrono::milliseconds installing_bound{std::chrono::minutes(30)};
};

// True only when the current vault's service (its port read afresh from the port file) answers
// GET /health with status 200 within `limit`.
bool daemon_health_ok(std::chrono::milliseconds limit = VerifyTimings{}.health_limit);

// What a watched request goes through, told on the caller's thread: "post <port>" for each
// attempt that has a port, "failed: <reason>" for each failed attempt ("no daemon port file",
// "the service went silent", the transport's text), and "gave up".
using WatchTrace = std::function<void(std::string_view event)>;

// POSTs `body` to `path` of the current vault's service, each attempt on a worker thread of the
// application's group (app_threads) with a limit of `limit_secs`, and blocks until a reply parses as JSON
// (returned) or the runner gives up (none). A failed attempt (no port file, a transport error, an error
// status, a body that is not JSON, or a service silent for `silence`) is followed by a pause of `backoff`
// doubled per attempt, and the runner gives up rather than start an attempt later than `budget` after the
// first. An abandoned worker runs on until its own limit (or until the group stops, which gives its request
// up); whatever it gets then is dropped.
std::optional<nlohmann::ordered_json> watched_daemon_post(std::string_view path, std::uint64_t limit_secs,
                                                          const nlohmann::ordered_json& body,
                                                          const VerifyTimings& timings = {},
                                                          const WatchTrace& trace = {});

}  // namespace tavrin::desktop
