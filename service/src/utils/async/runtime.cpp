#include "utils/async/runtime.h"

#include <pthread.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <chrono>

#include "base/log.h"
#include "platform/thread_group.h"

namespace asio = boost::asio;

namespace tavrin::utils {
namespace {

constexpr std::string_view kLog = "tavrin::utils::runtime";

thread_local Runtime* current_runtime = nullptr;
std::atomic<Runtime*> first_runtime{nullptr};

// Blocking work mostly waits on disks and child processes, so the pool is wider than the CPU.
constexpr unsigned kDefaultBlockingThreads = 16;

}  // namespace

struct Runtime::WorkGuard {
  asio::executor_work_guard<asio::io_context::executor_type> guard;
};

Runtime::Runtime(unsigned worker_threads, unsigned blocking_threads) {
  stand_ins_ = std::make_unique<platform::ThreadGroup>();
  worker_count_ = worker_threads ? worker_threads : std::max(1u, std::thread::hardware_concurrency());
  io_ = std::make_unique<asio::io_context>(static_cast<int>(worker_count_));
  pool_ = std::make_unique<asio::thread_pool>(blocking_threads ? blocking_threads : kDefaultBlockingThreads);
  work_ = std::make_unique<WorkGuard>(WorkGuard{asio::make_work_guard(*io_)});
  Runtime* none = nullptr;
  first_runtime.compare_exchange_strong(none, this);
  workers_.reserve(worker_count_);
  for (unsigned i = 0; i < worker_count_; ++i) workers_.emplace_back([this] { run_worker(); });
}

Runtime::~Runtime() {
  work_.reset();
  io_->stop();
  for (auto& t : workers_) t.join();
  stand_ins_->stop();
  // Blocking jobs may still reference suspended tasks; they finish before those are dropped.
  pool_->join();
  Runtime* self = this;
  first_runtime.compare_exchange_strong(self, nullptr);
}

Runtime* Runtime::current() {
  return current_runtime;
}

void Runtime::run_worker() {
  pthread_setname_np(pthread_self(), "quobel-worker");
  current_runtime = this;
  io_->run();
  current_runtime = nullptr;
}

void Runtime::start_stand_in(std::shared_ptr<std::atomic<bool>> done) {
  const bool started = stand_ins_->start([this, done = std::move(done)](std::stop_token stop) {
    current_runtime = this;
    // Short slices, so the stand-in leaves soon after the blocked worker is back.
    while (!done->load() && !stop.stop_requested() && !io_->stopped())
      io_->run_one_for(std::chrono::milliseconds(50));
    current_runtime = nullptr;
  });
  // Without a stand-in the blocked worker only holds up the others until it is back.
  if (!started) TV_DEBUG(kLog, "no stand-in for a blocked worker (stopping, or no thread)");
}

Runtime::BlockingSection::BlockingSection() {
  Runtime* rt = current_runtime;
  if (!rt) return;
  done_ = std::make_shared<std::atomic<bool>>(false);
  rt->start_stand_in(done_);
}

Runtime::BlockingSection::~BlockingSection() {
  if (done_) done_->store(true);
}

bool on_multi_thread_runtime() {
  Runtime* rt = current_runtime;
  return rt && rt->worker_threads() > 1;
}

asio::thread_pool& blocking_pool() {
  if (Runtime* rt = first_runtime.load()) return rt->blocking_pool();
  static asio::thread_pool fallback(4);
  return fallback;
}

}  // namespace tavrin::utils
