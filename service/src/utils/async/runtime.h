// The service's asynchronous runtime: one io_context run by a few worker threads, plus a
// separate thread pool for blocking work (file, git, database, child processes).
//
// A Runtime owns its threads; destroying it stops the io_context, joins every thread and drops
// the tasks that never finished. It must not be copied or moved.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace boost::asio {
class io_context;
class thread_pool;
}  // namespace boost::asio

namespace tavrin::platform {
class ThreadGroup;
}  // namespace tavrin::platform

namespace tavrin::utils {

class Runtime {
 public:
  // `worker_threads` 0 means one per logical processor; `blocking_threads` 0 means a default
  // sized for file and process work. The first Runtime built in a process becomes the one
  // that blocking_pool() hands out.
  explicit Runtime(unsigned worker_threads = 0, unsigned blocking_threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& io() { return *io_; }
  boost::asio::thread_pool& blocking_pool() { return *pool_; }
  unsigned worker_threads() const { return worker_count_; }

  // The runtime whose worker thread calls, or null on any other thread.
  static Runtime* current();

  // While it lives, the calling worker may block: a stand-in thread runs the io_context in
  // its place so other tasks keep moving. Outside a runtime it does nothing.
  class BlockingSection {
   public:
    BlockingSection();
    ~BlockingSection();
    BlockingSection(const BlockingSection&) = delete;
    BlockingSection& operator=(const BlockingSection&) = delete;

   private:
    std::shared_ptr<std::atomic<bool>> done_;
  };

 private:
  void run_worker();
  void start_stand_in(std::shared_ptr<std::atomic<bool>> done);

  std::unique_ptr<boost::asio::io_context> io_;
  std::unique_ptr<boost::asio::thread_pool> pool_;
  struct WorkGuard;
  std::unique_ptr<WorkGuard> work_;
  unsigned worker_count_ = 0;
  std::vector<std::thread> workers_;
  // The stand-ins of blocked workers; stopped and joined once the workers are.
  std::unique_ptr<platform::ThreadGroup> stand_ins_;
};

// True when the calling thread is a worker of a runtime with more than one worker thread;
// false outside any runtime and on a single-threaded one.
bool on_multi_thread_runtime();

// The blocking pool of the process's first runtime, or of a small pool of its own made on
// first use when no runtime has been built (tools and tests that run without one).
boost::asio::thread_pool& blocking_pool();

}  // namespace tavrin::utils
