#include "time/duration_text.h"

#include <cstdint>

namespace tavrin::timefmt {

namespace {

// `whole`, a dot and the digits of `fraction` (parts of the unit; `divisor` is the place value
// of its first decimal) without trailing zeros, then the unit.
std::string decimal(std::uint64_t whole, std::uint64_t fraction, std::uint64_t divisor, const char* unit) {
  std::string out = std::to_string(whole);
  if (fraction > 0) {
    out += '.';
    while (fraction > 0 && divisor > 0) {
      out += static_cast<char>('0' + fraction / divisor);
      fraction %= divisor;
      divisor /= 10;
    }
  }
  out += unit;
  return out;
}

}  // namespace

std::string duration_text(std::chrono::nanoseconds d) {
  const std::int64_t count = d.count();
  // Magnitude in unsigned arithmetic, so the most negative count does not overflow.
  const std::uint64_t ns =
      count < 0 ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  const std::string sign = count < 0 ? "-" : "";
  if (ns >= 1'000'000'000) return sign + decimal(ns / 1'000'000'000, ns % 1'000'000'000, 100'000'000, "s");
  if (ns >= 1'000'000) return sign + decimal(ns / 1'000'000, ns % 1'000'000, 100'000, "ms");
  if (ns >= 1'000) return sign + decimal(ns / 1'000, ns % 1'000, 100, "\u00b5s");
  return sign + decimal(ns, 0, 1, "ns");
}

}  // namespace tavrin::timefmt
