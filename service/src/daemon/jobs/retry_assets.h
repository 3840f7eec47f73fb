// Failed transcriptions and captions back to pending: POST /retry's one-asset form, answered at
// once and queued for the GPU scheduler, and its bulk form, a background job over every failed
// asset of a kind that reports through events. Both also reconcile: a note that is not failed
// though its index row says so only gets its row refreshed.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>

#include "base/error.h"
#include "daemon/routes/transcription_links.h"
#include "daemon/state.h"
#include "models/asset_frontmatter.h"

namespace tavrin::daemon {

enum class RetryReset { reset, not_failed };

// A failed audio or visual side back to pending, its error text removed; then status pending
// and no lock or error. A note whose only failed member is `status` is not failed.
RetryReset reset_failed_frontmatter(models::AssetFrontmatter& fm);

// POST /retry's work once the route has read the body (its `retry` step).
boost::asio::awaitable<server::HttpResponse> retry_reconcile_assets(std::shared_ptr<DaemonState> state,
                                                                    server::RetryRequest request);

// The bulk job: "retry-all-started", the walk, then "retry-all-complete" and
// "registry-updated", or "retry-all-error". Never fails towards its caller.
boost::asio::awaitable<void> retry_all_failed_assets(std::shared_ptr<DaemonState> state,
                                                     services::RetryKind kind);

// Plugs retry_reconcile_assets into POST /retry.
void install_retry_step();

}  // namespace tavrin::daemon
