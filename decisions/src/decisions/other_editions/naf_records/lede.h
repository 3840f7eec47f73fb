// A map's one-line headline: the day it was written ("YYYY-MM-DD") and the sentence.
#pragma once

#include <string>

#include "codec/describe.h"

namespace tavrin::decisions {

struct Lede {
  std::string date;
  std::string text;
  friend bool operator==(const Lede&, const Lede&) = default;
};
template <class V>
void describe(V& v, Lede& r) {
  using codec::field;
  v.record("Lede");
  v(field("date", r.date));
  v(field("text", r.text));
}

}  // namespace tavrin::decisions
