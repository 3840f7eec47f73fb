// The shared asynchronous runtime of page command tasks: Asio stays in this file.
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "desktop/dispatcher.h"

namespace tavrin::desktop {

void spawn_task(std::function<void()> work) {
  // Created once, on first need, by whichever thread comes first; lives for the process.
  static auto* pool = new boost::asio::thread_pool(2);
  boost::asio::post(*pool, std::move(work));
}

}  // namespace tavrin::desktop
