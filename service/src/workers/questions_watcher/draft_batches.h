// Settling the draft batches of the growth maps: once every draft a batch lists has been decided
// on its own card, the open question card that asked about the batch is closed and the batch
// file is marked done.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <filesystem>

namespace tavrin::workers {

// Scans <vault>/Notes/brimlo/maps and settles every settled batch: each open question card
// under `registry_dir` whose `review` names the batch file gets `status` dismissed,
// `dismissed_by` app, `dismissed_at` and a closing note; the batch file gets `status` done.
// A relative `review` is taken from the vault folder. Writes are atomic; a failed write is
// logged and tried again at the next scan. Returns the number of cards closed; never fails.
boost::asio::awaitable<std::size_t> settle_draft_batches(std::filesystem::path vault_dir,
                                                         std::filesystem::path registry_dir);

}  // namespace tavrin::workers
