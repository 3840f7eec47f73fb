// JsonSink that builds an nlohmann value: nlohmann::json keeps object keys sorted by bytes,
// nlohmann::ordered_json keeps them in the order written.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/json_sink.h"

namespace tavrin::codec {

// Places each value through slot(), which picks the root, a new array element or the member under
// the last key. A key() call must come before each value in an object, and each begin needs its
// end, since stack_ holds the containers still open.
template <class J>
class JsonValueSink final : public JsonSink {
 public:
  J& result() { return root_; }

  void null() override { slot() = nullptr; }
  void boolean(bool value) override { slot() = value; }
  void i64(std::int64_t value) override {
    // Non-negative integers are stored unsigned, as a parser stores them.
    if (value >= 0) {
      slot() = static_cast<std::uint64_t>(value);
    } else {
      slot() = value;
    }
  }
  void u64(std::uint64_t value) override { slot() = value; }
  void f64(double value) override {
    // NaN is unequal to itself, and infinity minus infinity is NaN, so this catches all the
    // non-finite values, which JSON cannot hold.
    if (value != value || value - value != 0) {
      slot() = nullptr;
    } else {
      slot() = value;
    }
  }
  void f32(float value) override { f64(static_cast<double>(value)); }
  void string(std::string_view value) override { slot() = std::string(value); }
  void begin_object() override { open(J::object()); }
  void key(std::string_view key) override { key_.assign(key); }
  void end_object() override { stack_.pop_back(); }
  void begin_array() override { open(J::array()); }
  void end_array() override { stack_.pop_back(); }
  void value(const nlohmann::json& value) override { slot() = J(value); }
  void value(const nlohmann::ordered_json& value) override { slot() = J(value); }

 private:
  J& slot() {
    if (stack_.empty()) return root_;
    J& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(nullptr);
      return top.back();
    }
    return top[key_];
  }
  void open(J empty) {
    J& s = slot();
    s = std::move(empty);
    // The pointer stays good while the container is open: its parent gets no new element until the
    // end call pops it, so nothing moves it.
    stack_.push_back(&s);
  }

  J root_;
  std::vector<J*> stack_;
  std::string key_;
};

}  // namespace tavrin::codec
