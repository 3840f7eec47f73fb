// The round that follows a favour ask: an "after-close" round with the brief written for the
// period just closed, started on a task of its own once the favour-ask reply has gone.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <string>

namespace tavrin::daemon::dreamer_trigger {

// Starts the round (or finds it running); a failure is logged as a warning and nothing else:
// the favour ask was answered already.
boost::asio::awaitable<void> run_after_close_round(std::filesystem::path vault, std::string period,
                                                   std::string agent_program);

}  // namespace tavrin::daemon::dreamer_trigger
