#include "codec/float_form.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace tavrin::codec {
namespace {

// Lays out the shortest digits `digits` (no dot) with decimal exponent `k` (value = digits *
// 10^k). `plain_max` is the largest power (exclusive bound kk) written without an exponent,
// `small_min` the smallest kk written as 0.000ddd.
void lay_out(std::string& out, std::string_view digits, int k, int plain_max, int small_min) {
  const int length = static_cast<int>(digits.size());
  const int kk = length + k;  // 10^(kk-1) <= v < 10^kk
  if (0 <= k && kk <= plain_max) {
    out.append(digits);
    out.append(static_cast<std::size_t>(k), '0');
    out.append(".0");
  } else if (0 < kk && kk <= plain_max) {
    out.append(digits.substr(0, static_cast<std::size_t>(kk)));
    out.push_back('.');
    out.append(digits.substr(static_cast<std::size_t>(kk)));
  } else if (small_min < kk && kk <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits);
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits.substr(1));
    }
    out.push_back('e');
    out.append(std::to_string(kk - 1));
  }
}

template <class F>
void append_float(std::string& out, F value, int plain_max, int small_min) {
  if (std::isnan(value)) {
    out.append("NaN");
    return;
  }
  if (std::isinf(value)) {
    out.append(value < 0 ? "-inf" : "inf");
    return;
  }
  if (std::signbit(value)) out.push_back('-');
  if (value == 0) {
    out.append("0.0");
    return;
  }
  // Scientific shortest form: d[.ddd]e±XX.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  auto e = sci.find('e');
  std::string digits;
  digits.reserve(20);
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // The digits stand for d.ddd * 10^exp10, that is digits * 10^(exp10 - (len - 1)).
  int k = exp10 - (static_cast<int>(digits.size()) - 1);
  lay_out(out, digits, k, plain_max, small_min);
}

}  // namespace

void append_f64(std::string& out, double value) {
  append_float(out, value, 16, -5);
}
void append_f32(std::string& out, float value) {
  append_float(out, value, 13, -6);
}

std::string format_f64(double value) {
  std::string s;
  append_f64(s, value);
  return s;
}

std::string format_f32(float value) {
  std::string s;
  append_f32(s, value);
  return s;
}

}  // namespace tavrin::codec
