#include "utils/async/path_channel.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <utility>

namespace tavrin::utils {

namespace asio = boost::asio;

bool PathChannel::send(std::filesystem::path path) {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return closed_ || paths_.size() < capacity_; });
  if (closed_) return false;
  paths_.push_back(std::move(path));
  changed_.notify_all();
  if (wake_task_) std::exchange(wake_task_, nullptr)();
  return true;
}

void PathChannel::close() {
  std::lock_guard lock(mu_);
  closed_ = true;
  changed_.notify_all();
  if (wake_task_) std::exchange(wake_task_, nullptr)();
}

bool PathChannel::closed() const {
  std::lock_guard lock(mu_);
  return closed_;
}

std::optional<PathChannel::Received> PathChannel::take_locked() {
  if (!paths_.empty()) {
    Received r{Status::path, std::move(paths_.front())};
    paths_.pop_front();
    changed_.notify_all();  // a sender may wait for the room
    return r;
  }
  if (closed_) return Received{Status::closed, {}};
  return std::nullopt;
}

PathChannel::Received PathChannel::receive(std::optional<Clock::duration> idle) {
  std::unique_lock lock(mu_);
  const auto ready = [&] { return closed_ || !paths_.empty(); };
  if (idle) {
    if (!changed_.wait_for(lock, *idle, ready)) return Received{Status::idle, {}};
  } else {
    changed_.wait(lock, ready);
  }
  return *take_locked();
}

asio::awaitable<PathChannel::Received> PathChannel::async_receive(std::optional<Clock::duration> idle) {
  auto executor = co_await asio::this_coro::executor;
  // Shared, so that a wake-up posted after the wait ended finds the timer gone, not dangling.
  auto timer = std::make_shared<asio::steady_timer>(executor);
  // The wake-up goes with the wait, also when the task is dropped while it waits: a later send
  // or close must not post to a runtime that is going away.
  struct ForgetWake {
    PathChannel* channel;
    ~ForgetWake() {
      std::lock_guard lock(channel->mu_);
      channel->wake_task_ = nullptr;
    }
  } forget{this};
  {
    std::lock_guard lock(mu_);
    if (auto ready = take_locked()) co_return std::move(*ready);
    if (idle) {
      timer->expires_after(*idle);
    } else {
      timer->expires_at(asio::steady_timer::time_point::max());
    }
    wake_task_ = [executor, weak = std::weak_ptr(timer)] {
      asio::post(executor, [weak] {
        if (auto t = weak.lock()) t->cancel();
      });
    };
  }
  (void)co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
  std::lock_guard lock(mu_);
  if (auto ready = take_locked()) co_return std::move(*ready);
  co_return Received{Status::idle, {}};
}

}  // namespace tavrin::utils
