// The one message a trigger job sends back to the request that spawned it, and the request's
// wait for it. The request may have stopped waiting by the time the job reports; the report is
// then dropped. A job that ends without reporting drops the slot, which ends the wait at once.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "utils/async/park.h"

namespace tavrin::daemon::dreamer_trigger {

struct StartReport {
  bool started = false;  // the round starter answered with a text
  std::string text;      // that text, or the failure's whole chain
  // The job typed the person's note into a round it found live, and that typing failed.
  std::optional<Error> typing_failure;
};

// Thread-safe; shared by the job and the waiting request.
class StartReportSlot {
 public:
  // The first of send and drop settles the slot; later calls change nothing.
  void send(StartReport report);
  void drop();
  // Runs `wake` once the slot is settled: at once when it is, else on the settling thread.
  void on_settled(utils::Wakeup wake);
  // Takes back a wake-up given to on_settled; false when it has run or is running.
  bool cancel_wait();
  // The report once sent; none while unsettled or when dropped.
  std::optional<StartReport> report();

 private:
  void settle(std::optional<StartReport> report);
  std::mutex mu_;
  bool settled_ = false;
  std::optional<StartReport> report_;
  std::optional<utils::Wakeup> wake_;
};

// The job's end of the slot: drops it when destroyed unsent. Move-only.
class StartReportSender {
 public:
  explicit StartReportSender(std::shared_ptr<StartReportSlot> slot) : slot_(std::move(slot)) {}
  StartReportSender(StartReportSender&&) noexcept = default;
  StartReportSender& operator=(StartReportSender&&) noexcept = default;
  StartReportSender(const StartReportSender&) = delete;
  StartReportSender& operator=(const StartReportSender&) = delete;
  ~StartReportSender();
  void send(StartReport report);

 private:
  std::shared_ptr<StartReportSlot> slot_;
};

// The report, or none when `limit` passed first or the job dropped the slot. `slot` must outlive
// the wait (the caller holds it).
boost::asio::awaitable<std::optional<StartReport>> await_start_report(StartReportSlot& slot,
                                                                      std::chrono::milliseconds limit);

}  // namespace tavrin::daemon::dreamer_trigger
