// The shared asynchronous runtime of page command tasks: Asio stays in this file.
//
// Page commands block their thread while they read files or wait for the service (a start waits
// up to 30 s, a step session up to 45 s for its prompt), and a page repeats its slow reads every
// few seconds. So each kind of task (a command name) holds at most kLaneWidth of the pool's
// threads at once and its further calls queue behind each other: one slow kind can never take
// every thread from the quick ones.
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "desktop/dispatcher.h"

namespace tavrin::desktop {
namespace {

constexpr std::size_t kPoolThreads = 8;
constexpr std::size_t kLaneWidth = 2;

class TaskLanes {
 public:
  void spawn(std::string_view kind, std::function<void()> work) {
    {
      std::lock_guard lock(lock_);
      Lane& lane = lanes_[std::string(kind)];
      if (lane.running >= kLaneWidth) {
        lane.waiting.push_back(std::move(work));
        return;
      }
      ++lane.running;
    }
    start(std::string(kind), std::move(work));
  }

 private:
  struct Lane {
    std::size_t running = 0;
    std::deque<std::function<void()>> waiting;
  };

  void start(std::string kind, std::function<void()> work) {
    boost::asio::post(pool_, [this, kind = std::move(kind), work = std::move(work)]() mutable {
      work();
      work = nullptr;  // what the task holds goes before its lane moves on
      finished(std::move(kind));
    });
  }

  // The lane's next waiting task takes the thread's place.
  void finished(std::string kind) {
    std::function<void()> next;
    {
      std::lock_guard lock(lock_);
      auto it = lanes_.find(kind);
      if (it->second.waiting.empty()) {
        if (--it->second.running == 0) lanes_.erase(it);
        return;
      }
      next = std::move(it->second.waiting.front());
      it->second.waiting.pop_front();
    }
    start(std::move(kind), std::move(next));
  }

  boost::asio::thread_pool pool_{kPoolThreads};
  std::mutex lock_;
  std::map<std::string, Lane, std::less<>> lanes_;
};

}  // namespace

void spawn_task(std::string_view kind, std::function<void()> work) {
  // Created once, on first need, by whichever thread comes first; lives for the process.
  static auto* lanes = new TaskLanes;
  lanes->spawn(kind, std::move(work));
}

}  // namespace tavrin::desktop
