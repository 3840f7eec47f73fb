#include "daemon/dreamer_trigger/start_report.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace tavrin::daemon::dreamer_trigger {

namespace {

namespace asio = boost::asio;

// Ends once the slot settles; a cancelled wait throws operation_aborted, as the race expects.
// The hooks hold a plain reference: g++ 12 destroys the hook temporaries of `co_await park(...)`
// twice, so they must own nothing.
asio::awaitable<void> slot_settled(StartReportSlot& slot) {
  StartReportSlot* held = &slot;
  bool woken = co_await utils::park([&held](utils::Wakeup wake) { held->on_settled(std::move(wake)); },
                                    [&held] { return held->cancel_wait(); });
  if (!woken) throw boost::system::system_error(asio::error::operation_aborted);
}

}  // namespace

void StartReportSlot::settle(std::optional<StartReport> report) {
  std::optional<utils::Wakeup> wake;
  {
    std::lock_guard lock(mu_);
    if (settled_) return;
    settled_ = true;
    report_ = std::move(report);
    wake.swap(wake_);
  }
  if (wake && *wake) (*wake)();
}

void StartReportSlot::send(StartReport report) {
  settle(std::move(report));
}

void StartReportSlot::drop() {
  settle(std::nullopt);
}

void StartReportSlot::on_settled(utils::Wakeup wake) {
  {
    std::lock_guard lock(mu_);
    if (!settled_) {
      wake_.emplace(std::move(wake));
      return;
    }
  }
  wake();
}

bool StartReportSlot::cancel_wait() {
  std::lock_guard lock(mu_);
  if (!wake_) return false;
  wake_.reset();
  return true;
}

std::optional<StartReport> StartReportSlot::report() {
  std::lock_guard lock(mu_);
  return report_;
}

StartReportSender::~StartReportSender() {
  if (slot_) slot_->drop();
}

void StartReportSender::send(StartReport report) {
  if (!slot_) return;
  slot_->send(std::move(report));
  slot_.reset();
}

asio::awaitable<std::optional<StartReport>> await_start_report(StartReportSlot& slot,
                                                               std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer deadline(co_await asio::this_coro::executor, limit);
  auto first = co_await (slot_settled(slot) || deadline.async_wait(asio::use_awaitable));
  if (first.index() == 1) co_return std::nullopt;
  co_return slot.report();
}

}  // namespace tavrin::daemon::dreamer_trigger
