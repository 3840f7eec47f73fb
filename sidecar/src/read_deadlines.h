// Time limits for the blocking reads of the sidecar's connection threads: a read still waiting
// at its deadline has its socket shut down, so the read returns and the thread ends. Without it
// a client that connects and sends nothing would hold a thread for ever.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace tavrin::wirrel {

class ReadDeadlines {
 public:
  using Clock = std::chrono::steady_clock;

  ReadDeadlines();
  ~ReadDeadlines();
  ReadDeadlines(const ReadDeadlines&) = delete;
  ReadDeadlines& operator=(const ReadDeadlines&) = delete;

  // While it lives, the socket `fd` is shut down once `limit` has passed. It must go before the
  // socket is closed.
  class Armed {
   public:
    Armed(ReadDeadlines& owner, std::uint64_t id) : owner_(owner), id_(id) {}
    ~Armed() { owner_.disarm(id_); }
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;

   private:
    ReadDeadlines& owner_;
    std::uint64_t id_;
  };
  [[nodiscard]] Armed arm(int fd, Clock::duration limit);

 private:
  void disarm(std::uint64_t id);
  void run();

  struct Entry {
    Clock::time_point deadline;
    int fd;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::uint64_t, Entry> armed_;
  std::uint64_t next_id_ = 1;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tavrin::wirrel
