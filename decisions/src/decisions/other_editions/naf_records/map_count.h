// Small value records the map screens share: a count that is exact, a lower bound or not
// known ("unknown is never 0"), the timing class of a next action, and one next-action row of
// a map board.
//
// A Count is written as {"state": word, "n": number or null}. Written straight to text the
// keys keep that order; inside an nlohmann::json value tree they come out sorted (n, state).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "codec/describe.h"
#include "codec/json_sink.h"

namespace tavrin::decisions {

class Count {
 public:
  enum class State { exact, at_least, unknown };

  static Count exact(std::uint64_t n) { return Count(State::exact, n); }
  static Count at_least(std::uint64_t n) { return Count(State::at_least, n); }
  static Count unknown() { return Count(State::unknown, 0); }
  Count() = default;  // unknown

  State state() const { return state_; }
  // The number; none for an unknown count.
  std::optional<std::uint64_t> n() const {
    if (state_ == State::unknown) return std::nullopt;
    return n_;
  }

  friend bool operator==(const Count&, const Count&) = default;

 private:
  Count(State s, std::uint64_t n) : state_(s), n_(n) {}
  State state_ = State::unknown;
  std::uint64_t n_ = 0;
};

// "exact", "at_least" or "unknown".
std::string_view count_state_word(Count::State state);

enum class When { overdue, dated, undated, no_step };
constexpr auto describe_enum(When) {
  using W = codec::EnumWord<When>;
  return std::array{W{When::overdue, "overdue"}, W{When::dated, "dated"}, W{When::undated, "undated"},
                    W{When::no_step, "no_step"}};
}

// One entry of a board's `by_party` list; the optional texts leave their keys out when absent.
struct NextAction {
  std::string slug;
  std::string name;
  std::uint64_t ring = 0;
  std::string ring_name;
  When when = When::undated;
  std::optional<std::string> next_step;
  std::optional<std::string> due;
  std::optional<std::string> next_step_talk;
  std::optional<std::string> deal;
  std::optional<std::string> last_touch;
  friend bool operator==(const NextAction&, const NextAction&) = default;
};

template <class V>
void describe(V& v, NextAction& r) {
  using codec::field;
  v.record("NextAction");
  v(field("slug", r.slug));
  v(field("name", r.name));
  v(field("ring", r.ring));
  v(field("ring_name", r.ring_name));
  v(field("when", r.when));
  v(field("next_step", r.next_step).skip_if_none());
  v(field("due", r.due).skip_if_none());
  v(field("next_step_talk", r.next_step_talk).skip_if_none());
  v(field("deal", r.deal).skip_if_none());
  v(field("last_touch", r.last_touch).skip_if_none());
}

}  // namespace tavrin::decisions

namespace tavrin::codec {
template <>
struct JsonCodec<decisions::Count> {
  static void to_json(JsonSink& out, const decisions::Count& value);
};
}  // namespace tavrin::codec
