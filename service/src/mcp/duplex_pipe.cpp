/*
 * Carries bytes between two ends in memory through a pair of one-way buffers, cross-wired so that
 * what one end writes the other reads. Each buffer has its own mutex, and a coroutine that finds
 * nothing to read, or no room to write, drops the lock before it suspends and checks again on
 * waking. Destroying an end closes both buffers from its side and notifies the peer.
 */
#include "mcp/duplex_pipe.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "utils/async/notify.h"

namespace tavrin::mcp {

// One direction: a bounded buffer with one reader and one writer at a time.
class BytePipe {
 public:
  explicit BytePipe(std::size_t capacity) : capacity_(capacity) {}

  boost::asio::awaitable<std::size_t> read_some(char* out, std::size_t size) {
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (head_ < data_.size()) {
          // A read takes what is there instead of waiting to fill `out`: with 10 bytes stored,
          // head_ at 4 and size 100, n is 6.
          std::size_t n = std::min(size, data_.size() - head_);
          std::memcpy(out, data_.data() + head_, n);
          head_ += n;
          if (head_ == data_.size()) {
            data_.clear();
            head_ = 0;
          }
          writable_.notify_one();
          co_return n;
        }
        // Checked only once the buffer is drained, so bytes written before the close still arrive;
        // 0 for a non-zero size therefore means the end of input.
        if (writer_gone_ || size == 0) co_return 0;
      }
      co_await readable_.notified();
    }
  }

  boost::asio::awaitable<bool> write_all(std::string_view bytes) {
    while (!bytes.empty()) {
      {
        std::lock_guard lock(mu_);
        if (reader_gone_) co_return false;
        // Only unread bytes count against the bound, not the consumed prefix still in data_.
        std::size_t held = data_.size() - head_;
        if (held < capacity_) {
          // With capacity 8, 5 bytes held and 6 to write, 3 go in now and 3 wait for the reader.
          std::size_t n = std::min(bytes.size(), capacity_ - held);
          data_.append(bytes.data(), n);
          bytes.remove_prefix(n);
          readable_.notify_one();
          continue;
        }
      }
      co_await writable_.notified();
    }
    co_return true;
  }

  void close_writer() {
    std::lock_guard lock(mu_);
    writer_gone_ = true;
    readable_.notify_one();
  }
  void close_reader() {
    std::lock_guard lock(mu_);
    reader_gone_ = true;
    writable_.notify_one();
  }

 private:
  const std::size_t capacity_;
  std::mutex mu_;
  std::string data_;
  std::size_t head_ = 0;
  bool writer_gone_ = false;
  bool reader_gone_ = false;
  utils::AsyncNotify readable_;
  utils::AsyncNotify writable_;
};

DuplexEnd::DuplexEnd(std::shared_ptr<BytePipe> in, std::shared_ptr<BytePipe> out)
    : in_(std::move(in)), out_(std::move(out)) {}

DuplexEnd::~DuplexEnd() {
  in_->close_reader();
  out_->close_writer();
}

boost::asio::awaitable<std::size_t> DuplexEnd::read_some(char* out, std::size_t size) {
  co_return co_await in_->read_some(out, size);
}

boost::asio::awaitable<bool> DuplexEnd::write_all(std::string_view bytes) {
  co_return co_await out_->write_all(bytes);
}

std::pair<std::unique_ptr<DuplexEnd>, std::unique_ptr<DuplexEnd>> make_duplex(std::size_t capacity) {
  auto a_to_b = std::make_shared<BytePipe>(capacity);
  auto b_to_a = std::make_shared<BytePipe>(capacity);
  // Each pipe is one end's input and the other's output, so shared ownership keeps it alive for
  // the end that remains.
  return {std::make_unique<DuplexEnd>(b_to_a, a_to_b), std::make_unique<DuplexEnd>(a_to_b, b_to_a)};
}

}  // namespace tavrin::mcp
