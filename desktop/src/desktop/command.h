// One page command call as the dispatcher receives it, and the one-shot reply that answers it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace tavrin::desktop {

// The answer channel of one call. Copies share one channel; the first answer wins and later
// ones are dropped. `send` may be called on any thread (the shell carries the answer home).
class Reply {
 public:
  // ok: `text` is the JSON text of the value; not ok: `text` is the error text.
  using Sender = std::function<void(bool ok, std::string text)>;
  Reply() = default;
  explicit Reply(Sender send) : state_(std::make_shared<State>(std::move(send))) {}

  void resolve_json(std::string json_text) const { answer(true, std::move(json_text)); }
  void reject(std::string text) const { answer(false, std::move(text)); }

 private:
  struct State {
    explicit State(Sender s) : send(std::move(s)) {}
    Sender send;
    std::atomic<bool> used{false};
  };
  void answer(bool ok, std::string text) const {
    if (!state_ || state_->used.exchange(true)) return;
    state_->send(ok, std::move(text));
  }
  std::shared_ptr<State> state_;
};

struct Invocation {
  std::string name;
  // JSON text of the arguments, or the raw bytes of a byte payload.
  std::string payload;
  bool bytes_payload = false;
  Reply reply;
};

}  // namespace tavrin::desktop
