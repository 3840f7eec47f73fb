#include "time/rfc3339.h"

#include <algorithm>

#include "text/char_class.h"
#include "time/strftime.h"

namespace tavrin::timefmt {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// A hand-written reader: fixed-width fields, so the error text tells where the text went wrong.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  std::string_view error;

  bool digits(std::size_t count, int lo, int hi, int& out) {
    out = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (i >= s_.size()) return failed(kTooShort);
      if (!text::is_ascii_digit(s_[i])) return failed(kInvalid);
      out = out * 10 + (s_[i] - '0');
    }
    s_.remove_prefix(count);
    if (out < lo || out > hi) return failed(kOutOfRange);
    return true;
  }

  bool expect(char c) {
    if (s_.empty()) return failed(kTooShort);
    if (s_.front() != c) return failed(kInvalid);
    s_.remove_prefix(1);
    return true;
  }

  bool separator(bool lenient) {
    if (s_.empty()) return failed(kTooShort);
    const char c = s_.front();
    if (c != 'T' && c != 't' && c != ' ') return failed(kInvalid);
    s_.remove_prefix(1);
    if (lenient) skip_space();
    return true;
  }

  bool fraction(std::uint32_t& nanos) {
    nanos = 0;
    if (s_.empty() || s_.front() != '.') return true;
    s_.remove_prefix(1);
    std::size_t n = 0;
    while (n < s_.size() && text::is_ascii_digit(s_[n])) {
      if (n < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(s_[n] - '0');
      ++n;
    }
    if (n == 0) return failed(s_.empty() ? kTooShort : kInvalid);
    for (std::size_t k = n; k < 9; ++k) nanos *= 10;
    s_.remove_prefix(n);
    return true;
  }

  bool offset(int& seconds) {
    if (s_.empty()) return failed(kTooShort);
    const char c = s_.front();
    if (c == 'Z' || c == 'z') {
      s_.remove_prefix(1);
      seconds = 0;
      return true;
    }
    if (c != '+' && c != '-') return failed(kInvalid);
    s_.remove_prefix(1);
    int hours = 0, minutes = 0;
    if (!digits(2, 0, 23, hours) || !expect(':') || !digits(2, 0, 59, minutes)) return false;
    seconds = (hours * 60 + minutes) * 60 * (c == '-' ? -1 : 1);
    return true;
  }

  void skip_space() {
    while (!s_.empty() && is_space(s_.front())) s_.remove_prefix(1);
  }

  bool at_end() {
    if (!s_.empty()) return failed(kTooLong);
    return true;
  }

 private:
  bool failed(std::string_view text) {
    error = text;
    return false;
  }
  std::string_view s_;
};

std::string fraction_text(std::uint32_t nanos, FractionDigits digits) {
  int count = 0;
  switch (digits) {
    case FractionDigits::none: return {};
    case FractionDigits::fewest:
      if (nanos == 0) return {};
      count = nanos % 1'000'000 == 0 ? 3 : nanos % 1000 == 0 ? 6 : 9;
      break;
    case FractionDigits::three: count = 3; break;
    case FractionDigits::six: count = 6; break;
    case FractionDigits::nine: count = 9; break;
  }
  std::string nine = std::to_string(nanos);
  nine.insert(0, 9 - nine.size(), '0');
  return "." + nine.substr(0, static_cast<std::size_t>(count));
}

}  // namespace

Result<OffsetDateTime> parse_rfc3339(std::string_view text, Rfc3339Reading reading) {
  const bool lenient = reading == Rfc3339Reading::lenient;
  Reader r(text);
  OffsetDateTime out;
  DateTime& w = out.wall;
  int second = 0;
  const bool ok = r.digits(4, 0, 9999, w.date.year) && r.expect('-') && r.digits(2, 1, 12, w.date.month) &&
                  r.expect('-') && r.digits(2, 1, 31, w.date.day) && r.separator(lenient) &&
                  r.digits(2, 0, 23, w.hour) && r.expect(':') && r.digits(2, 0, 59, w.minute) && r.expect(':') &&
                  r.digits(2, 0, 60, second) && r.fraction(w.nanos) && r.offset(out.offset_seconds);
  if (!ok) return fail(std::string(r.error));
  if (lenient) r.skip_space();
  if (!r.at_end()) return fail(std::string(r.error));
  if (!is_valid(w.date)) return fail(std::string(kOutOfRange));
  w.second = std::min(second, 59);
  return out;
}

std::string format_rfc3339(Instant instant, int offset_seconds, Rfc3339Style style) {
  const auto wall = to_datetime(instant, offset_seconds);
  if (!wall) return std::to_string(instant.seconds);
  std::string out = format(*wall, "%Y-%m-%dT%H:%M:%S");
  out += fraction_text(instant.nanos, style.fraction);
  if (offset_seconds == 0 && style.z_for_utc) {
    out += 'Z';
  } else {
    out += format(*wall, "%:z", offset_seconds);
  }
  return out;
}

std::string config_timestamp_text(Instant instant) { return format_rfc3339(instant); }

std::string utc_z_text(Instant instant) {
  return format_rfc3339(instant, 0, {FractionDigits::fewest, true});
}

std::string utc_z_seconds_text(Instant instant) {
  return format_rfc3339(instant, 0, {FractionDigits::none, true});
}

}  // namespace tavrin::timefmt
