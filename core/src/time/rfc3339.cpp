/*
 * Reads and writes RFC 3339 date-times, with two separate parsers. parse_rfc3339 drives Reader
 * field by field: a step takes its part off the front of the view, or sets `error` and returns
 * false, so the chain stops at the leftmost fault. parse_rfc3339_secs works at fixed positions
 * instead, accepts more offset forms, and gives no reason for a failure. The writers go through
 * format_rfc3339, which shifts the instant to the wanted offset before adding fraction and zone.
 */
#include "time/rfc3339.h"

#include <algorithm>

#include "text/char_class.h"
#include "text/trim.h"
#include "time/strftime.h"

namespace tavrin::timefmt {

namespace {

// A hand-written reader: fixed-width fields, so the error text tells where the text went wrong.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  std::string_view error;

  // Takes exactly `count` digits and checks the range at once, so "2024-13" fails as out of range,
  // not as too short. After a failure `out` may hold a partial or out-of-range value.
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

  // A missing fraction is valid and gives 0. Digits after the ninth are consumed but dropped
  // without rounding, which keeps the value within 32 bits.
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
    // Scales a short fraction to nanoseconds: ".5" gives 5, then eight rounds make it 500'000'000.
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
    // The sign covers hours and minutes together: -03:30 is -12600 seconds.
    seconds = (hours * 60 + minutes) * 60 * (c == '-' ? -1 : 1);
    return true;
  }

  void skip_space() { s_ = text::trim_chars_start(s_, text::kAsciiWhiteSpace); }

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
    case FractionDigits::none:
      return {};
    case FractionDigits::fewest:
      if (nanos == 0) return {};
      // Whole groups of three digits: 500'000'000 needs 3, 123'456'000 needs 6, and 123'456'700
      // needs 9 because 700 ns remain.
      count = nanos % 1'000'000 == 0 ? 3 : nanos % 1000 == 0 ? 6 : 9;
      break;
    case FractionDigits::three:
      count = 3;
      break;
    case FractionDigits::six:
      count = 6;
      break;
    case FractionDigits::nine:
      count = 9;
      break;
  }
  std::string nine = std::to_string(nanos);
  // The leading zeros carry the place value: 7 becomes "000000007", cut to "000" for three digits.
  // `nanos` must be below 1'000'000'000, or the pad count would wrap.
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
                  r.digits(2, 0, 23, w.hour) && r.expect(':') && r.digits(2, 0, 59, w.minute) &&
                  r.expect(':') && r.digits(2, 0, 60, second) && r.fraction(w.nanos) &&
                  r.offset(out.offset_seconds);
  if (!ok) return fail(std::string(r.error));
  if (lenient) r.skip_space();
  if (!r.at_end()) return fail(std::string(r.error));
  // Reader allows day 31 in every month, so 30 February is caught here, after trailing input has
  // been ruled out.
  if (!is_valid(w.date)) return fail(std::string(kOutOfRange));
  // A leap second folds into second 59 and keeps its fraction, since is_valid refuses a second of
  // 60.
  w.second = std::min(second, 59);
  return out;
}

std::string format_rfc3339(Instant instant, int offset_seconds, Rfc3339Style style) {
  const auto wall = to_datetime(instant, offset_seconds);
  // With no date to print, the bare count of seconds is written; parse_rfc3339 does not read that
  // form back.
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

std::string config_timestamp_text(Instant instant) {
  return format_rfc3339(instant);
}

std::string utc_z_text(Instant instant) {
  return format_rfc3339(instant, 0, {FractionDigits::fewest, true});
}

std::string utc_z_seconds_text(Instant instant) {
  return format_rfc3339(instant, 0, {FractionDigits::none, true});
}

// Form: YYYY-MM-DD, "T"/"t"/blank, hh:mm:ss, an optional "."/"," fraction of one or more digits
// (ignored), then "Z"/"z" at the very end or +hh, +hhmm, +hh:mm (also "-") up to the end. Month
// 1-12, day 1-31 (not checked against the month), hour 0-23, minute 0-59, second 0-60.
std::optional<std::int64_t> parse_rfc3339_secs(std::string_view text) {
  text = text::trim_ascii(text);
  // The shortest accepted form is 19 characters plus "Z". This also keeps the fixed indexes below,
  // up to text[19], in bounds.
  if (text.size() < 20) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  auto two = [&](std::size_t at) -> int {
    char a = text[at], b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
  };
  int c = two(0), yy = two(2), mo = two(5), d = two(8), h = two(11), mi = two(14), s = two(17);
  if (c < 0 || yy < 0 || mo < 0 || d < 0 || h < 0 || mi < 0 || s < 0) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  std::size_t i = 19;
  if (text[i] == '.' || text[i] == ',') {
    ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    // Digits that run to the end leave no zone, and the read of text[i] below needs a character.
    if (digits == 0 || i == text.size()) return std::nullopt;
  }
  std::int64_t offset = 0;
  char sign = text[i];
  if (sign == 'Z' || sign == 'z') {
    if (i + 1 != text.size()) return std::nullopt;
  } else if (sign == '+' || sign == '-') {
    std::string_view rest = text.substr(i + 1);
    // `oh` stays -1 for lengths not handled below, so "+1" is refused. "+01:0" has four characters
    // and fails on its minutes pair ":0".
    int oh = -1, om = 0;
    auto pair = [](std::string_view t) -> int {
      if (t.size() != 2 || t[0] < '0' || t[0] > '9' || t[1] < '0' || t[1] > '9') return -1;
      return (t[0] - '0') * 10 + (t[1] - '0');
    };
    if (rest.size() == 2) {
      oh = pair(rest);
    } else if (rest.size() == 4) {
      oh = pair(rest.substr(0, 2));
      om = pair(rest.substr(2));
    } else if (rest.size() == 5 && rest[2] == ':') {
      oh = pair(rest.substr(0, 2));
      om = pair(rest.substr(3));
    }
    if (oh < 0 || om < 0 || oh > 23 || om > 59) return std::nullopt;
    offset = (oh * 3600 + om * 60) * (sign == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  // The first two year digits are in `c`: 20 and 26 give 2026. Below, subtracting the offset leads
  // to UTC, so -00:30 adds 1800 seconds, and a second of 60 runs on into the next minute, unlike
  // in parse_rfc3339.
  std::int64_t year = c * 100 + yy;
  // The day is not checked against the month: 2026-02-31 counts on to 3 March.
  return days_since_epoch(Date{static_cast<int>(year), mo, d}) * 86400 + h * 3600 + mi * 60 + s - offset;
}

}  // namespace tavrin::timefmt
