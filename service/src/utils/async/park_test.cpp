// The suspension point under the locks and notifications.
#include "utils/async/park.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "utils/async/runtime.h"

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace tavrin::utils {
namespace {

// Announces that the hook that owns it is destroyed.
class HookSentinel {
 public:
  explicit HookSentinel(std::promise<void>& gone) : gone_(gone) {}
  ~HookSentinel() { gone_.set_value(); }

 private:
  std::promise<void>& gone_;
};

// A hook that hands its wake-up to a thread which calls it at once: the parked task may finish
// on another runtime thread while the hook is still running, and the hook must still be whole.
TEST(Park, AHookWokenFromAnotherThreadOutlivesTheFinishedTask) {
  Runtime rt(2);
  std::promise<void> hook_released;
  auto hook_gone = hook_released.get_future().share();
  bool whole_after_the_task = false;
  std::promise<void> task_done;
  auto task_done_seen = task_done.get_future().share();
  std::thread waker;
  auto task = [&]() -> asio::awaitable<void> {
    auto sentinel = std::make_shared<HookSentinel>(hook_released);
    auto hook = [&, sentinel = std::move(sentinel)](Wakeup wake) mutable {
      waker = std::thread([wake = std::move(wake)]() mutable { wake(); });
      task_done_seen.wait_for(30s);
      whole_after_the_task = hook_gone.wait_for(0s) != std::future_status::ready && sentinel;
    };
    co_await park(std::move(hook));
    task_done.set_value();
  };
  auto finished = asio::co_spawn(rt.io(), task(), asio::use_future);
  ASSERT_EQ(finished.wait_for(30s), std::future_status::ready);
  finished.get();
  waker.join();
  // The hook returns after the task has finished; its thread may still be on its way out.
  EXPECT_EQ(hook_gone.wait_for(30s), std::future_status::ready)
      << "the hook is released once it has returned";
  EXPECT_TRUE(whole_after_the_task);
}

}  // namespace
}  // namespace tavrin::utils
