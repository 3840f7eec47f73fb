/*
 * Reads a text by walking the pattern and taking each matching piece off the front of the text.
 * The public functions go through read(), which scans into Fields, then builds the date and time
 * it was asked for and checks that an offset was read where one is needed. A field read twice must
 * give the same value both times. The first failure ends the work and travels as a Fail code up to
 * read(), which turns it into one of the fixed error texts.
 */
#include "time/strptime.h"

#include <algorithm>
#include <optional>
#include <string>

#include "text/case.h"
#include "text/char_class.h"

namespace tavrin::timefmt {

namespace {

enum class Fail { none, out_of_range, impossible, not_enough, invalid, too_short, too_long, bad_format };

std::string_view fail_text(Fail f) {
  switch (f) {
    case Fail::out_of_range:
      return kOutOfRange;
    case Fail::impossible:
      return kImpossible;
    case Fail::not_enough:
      return kNotEnough;
    case Fail::invalid:
      return kInvalid;
    case Fail::too_short:
      return kTooShort;
    case Fail::too_long:
      return kTooLong;
    case Fail::bad_format:
      return kBadFormat;
    case Fail::none:
      break;
  }
  return {};
}

bool starts_with_ignoring_ascii_case(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (text::ascii_lower(s[i]) != text::ascii_lower(prefix[i])) return false;
  return true;
}

// The fields a pattern has read so far.
struct Fields {
  // Optional, because 0 is a real value for several fields: being unset is what lets finish_date()
  // and finish_time() report a missing one. weekday counts from Sunday as 0, offset is in seconds.
  std::optional<int> year, year_of_century, month, day, weekday, hour, minute, second, offset;
  std::optional<std::uint32_t> nanos;
};

class Scanner {
 public:
  explicit Scanner(std::string_view text) : s_(text) {}

  // Calls itself for %F, %T and %R; the inner run goes on from the same place in the text and
  // fills the same fields. Returns at the first failure, with the fields read before it left set.
  Fail run(std::string_view pattern, Fields& f) {
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      const char c = pattern[i];
      if (c != '%') {
        if (Fail e = literal(c); e != Fail::none) return e;
        continue;
      }
      if (++i >= pattern.size()) return Fail::bad_format;
      if (pattern[i] == '-' && ++i >= pattern.size()) return Fail::bad_format;
      Fail e = Fail::none;
      switch (pattern[i]) {
        case 'Y':
          e = number(4, 4, 0, 9999, f.year);
          break;
        case 'y':
          e = number(2, 2, 0, 99, f.year_of_century);
          break;
        case 'm':
          e = number(1, 2, 1, 12, f.month);
          break;
        case 'd':
        case 'e':
          e = number(1, 2, 1, 31, f.day);
          break;
        case 'H':
          e = number(1, 2, 0, 23, f.hour);
          break;
        case 'M':
          e = number(1, 2, 0, 59, f.minute);
          break;
        case 'S':
          e = number(1, 2, 0, 60, f.second);
          break;
        case 'b':
        case 'h':
        case 'B':
          e = name(12, f.month, true);
          break;
        case 'a':
        case 'A':
          e = name(7, f.weekday, false);
          break;
        case 'z':
          e = offset(f.offset);
          break;
        case ':':
          if (i + 1 < pattern.size() && pattern[i + 1] == 'z') {
            ++i;
            e = offset(f.offset);
          } else {
            return Fail::bad_format;
          }
          break;
        case '.': {
          const std::string_view rest = pattern.substr(i);
          if (rest.starts_with(".f")) {
            e = fraction(0, f.nanos);
            i += 1;
          } else if (rest.size() >= 3 && rest[2] == 'f' &&
                     (rest[1] == '3' || rest[1] == '6' || rest[1] == '9')) {
            e = fraction(rest[1] - '0', f.nanos);
            i += 2;
          } else {
            return Fail::bad_format;
          }
          break;
        }
        case 'F':
          e = run("%Y-%m-%d", f);
          break;
        case 'T':
          e = run("%H:%M:%S", f);
          break;
        case 'R':
          e = run("%H:%M", f);
          break;
        case '%':
          e = literal('%');
          break;
        default:
          return Fail::bad_format;
      }
      if (e != Fail::none) return e;
    }
    return Fail::none;
  }

  bool done() const { return s_.empty(); }

 private:
  Fail literal(char c) {
    if (s_.empty()) return Fail::too_short;
    if (s_.front() != c) return Fail::invalid;
    s_.remove_prefix(1);
    return Fail::none;
  }

  // Keeps a repeated field consistent: %d read as 5 and again as 6 is impossible, the same value
  // twice is accepted.
  static Fail store(std::optional<int>& slot, int value) {
    if (slot && *slot != value) return Fail::impossible;
    slot = value;
    return Fail::none;
  }

  // Between `min_digits` and `max_digits` ASCII digits, the value within [lo, hi].
  Fail number(std::size_t min_digits, std::size_t max_digits, int lo, int hi, std::optional<int>& slot) {
    std::size_t n = 0;
    int value = 0;
    // Takes as many digits as it may and never gives one back: with %Y%m%d, 2024105 reads as month
    // 10 and day 5. Callers ask for at most four digits, so value cannot overflow.
    while (n < max_digits && n < s_.size() && text::is_ascii_digit(s_[n])) {
      value = value * 10 + (s_[n] - '0');
      ++n;
    }
    // Running out of text is told apart from a wrong character: for %Y, 25 at the end of the text
    // is too short, 25- is invalid.
    if (n < min_digits) return n == s_.size() ? Fail::too_short : Fail::invalid;
    s_.remove_prefix(n);
    if (value < lo || value > hi) return Fail::out_of_range;
    return store(slot, value);
  }

  // An English month (count 12, stored 1..12) or weekday (count 7, stored 0..6 from Sunday):
  // its first three letters, optionally followed by the rest of the full name, in any case.
  Fail name(int count, std::optional<int>& slot, bool months) {
    static constexpr std::string_view kMonthNames[] = {"january",   "february", "march",    "april",
                                                       "may",       "june",     "july",     "august",
                                                       "september", "october",  "november", "december"};
    static constexpr std::string_view kDayNames[] = {"sunday",   "monday", "tuesday", "wednesday",
                                                     "thursday", "friday", "saturday"};
    if (s_.size() < 3) return Fail::too_short;
    for (int k = 0; k < count; ++k) {
      const std::string_view full = months ? kMonthNames[k] : kDayNames[k];
      // The first three letters differ within each list, so the first hit is the only one.
      if (!starts_with_ignoring_ascii_case(s_, full.substr(0, 3))) continue;
      s_.remove_prefix(3);
      // The rest counts only as a whole: January is taken entirely, but Janu leaves the u for the
      // next pattern item, or as trailing input.
      if (starts_with_ignoring_ascii_case(s_, full.substr(3))) s_.remove_prefix(full.size() - 3);
      return store(slot, months ? k + 1 : k);
    }
    return Fail::invalid;
  }

  // "+hh:mm", "+hhmm", "-hh:mm" or "-hhmm", less than a day.
  Fail offset(std::optional<int>& slot) {
    if (s_.empty()) return Fail::too_short;
    const char sign = s_.front();
    if (sign != '+' && sign != '-') return Fail::invalid;
    s_.remove_prefix(1);
    std::optional<int> hours, minutes;
    // Reads up to 99 so that a malformed offset is reported before an out-of-range one; the real
    // limits are tested below once both parts are read.
    if (Fail e = number(2, 2, 0, 99, hours); e != Fail::none) return e;
    if (!s_.empty() && s_.front() == ':') s_.remove_prefix(1);
    if (Fail e = number(2, 2, 0, 99, minutes); e != Fail::none) return e;
    if (*hours > 23 || *minutes > 59) return Fail::out_of_range;
    const int seconds = (*hours * 60 + *minutes) * 60;
    return store(slot, sign == '-' ? -seconds : seconds);
  }

  // `digits` 0: optional, a dot and one or more digits; else a dot and exactly `digits` digits.
  Fail fraction(int digits, std::optional<std::uint32_t>& slot) {
    // Without a dot the slot stays as it was; if nothing else set it, finish_time() takes 0.
    if (digits == 0 && (s_.empty() || s_.front() != '.')) return Fail::none;
    if (s_.empty()) return Fail::too_short;
    if (s_.front() != '.') return Fail::invalid;
    s_.remove_prefix(1);
    std::size_t n = 0;
    std::uint32_t value = 0;
    while (n < s_.size() && text::is_ascii_digit(s_[n]) &&
           (digits == 0 || n < static_cast<std::size_t>(digits))) {
      // Digits after the ninth are consumed but not added, which keeps value below a billion and
      // inside 32 bits.
      if (n < 9) value = value * 10 + static_cast<std::uint32_t>(s_[n] - '0');
      ++n;
    }
    const std::size_t needed = digits == 0 ? 1 : static_cast<std::size_t>(digits);
    if (n < needed) return n == s_.size() ? Fail::too_short : Fail::invalid;
    // Scales to nanoseconds: .12 gives 12, multiplied by ten seven times to 120000000.
    for (std::size_t k = n; k < 9; ++k) value *= 10;
    s_.remove_prefix(n);
    if (slot && *slot != value) return Fail::impossible;
    slot = value;
    return Fail::none;
  }

  // The part of the text not read yet; it only shrinks from the front. It is a view, so the
  // caller's text must outlive the scanner.
  std::string_view s_;
};

// A pattern with an unknown specifier fails whatever the text holds.
bool valid_pattern(std::string_view p) {
  // Must list the same letters as the switch in Scanner::run(), or a specifier handled there is
  // refused here.
  constexpr std::string_view kLetters = "YymdeHMSbhBaAzFTR%";
  for (std::size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '%') continue;
    // Stepping past the specifier also keeps the second sign of %% from starting a new one.
    if (++i < p.size() && p[i] == '-') ++i;
    if (i >= p.size()) return false;
    const std::string_view rest = p.substr(i);
    if (rest.starts_with(":z") || rest.starts_with(".f")) {
      ++i;
    } else if (rest.starts_with(".3f") || rest.starts_with(".6f") || rest.starts_with(".9f")) {
      i += 2;
    } else if (kLetters.find(p[i]) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

Fail scan(std::string_view text, std::string_view pattern, Fields& f) {
  // Comes before the text is touched, so a bad pattern wins over a text error: 2024 with %Y-%Q
  // would otherwise end as too short at the dash.
  if (!valid_pattern(pattern)) return Fail::bad_format;
  Scanner scanner(text);
  if (Fail e = scanner.run(pattern, f); e != Fail::none) return e;
  return scanner.done() ? Fail::none : Fail::too_long;
}

Fail finish_date(const Fields& f, Date& out) {
  std::optional<int> year = f.year;
  if (f.year_of_century) {
    // 69 gives 2069 and 70 gives 1970, used only when no four-digit year was read. Where both were
    // read they must agree: 2024 goes with 24, but with 23 it is impossible.
    const int y = *f.year_of_century < 70 ? 2000 + *f.year_of_century : 1900 + *f.year_of_century;
    if (year && *year % 100 != *f.year_of_century) return Fail::impossible;
    if (!year) year = y;
  }
  if (!year || !f.month || !f.day) return Fail::not_enough;
  out = Date{*year, *f.month, *f.day};
  // Each number passed its own range, but 30 February fits both and is caught here; weekday() then
  // gets a valid date.
  if (!is_valid(out)) return Fail::out_of_range;
  if (f.weekday && weekday(out) != *f.weekday) return Fail::impossible;
  return Fail::none;
}

Fail finish_time(const Fields& f, TimeOfDay& out) {
  if (!f.hour || !f.minute) return Fail::not_enough;
  out = TimeOfDay{*f.hour, *f.minute, std::min(f.second.value_or(0), 59), f.nanos.value_or(0)};
  return Fail::none;
}

// What one parse reads: the fields, and the date and time made of them where asked for.
struct Reading {
  Fields fields;
  Date date;
  TimeOfDay time;
};

enum Need { kDate = 1, kTime = 2, kOffset = 4 };

// The steps run in order, each only while none has failed, so a scan error hides a missing field.
Result<Reading> read(std::string_view text, std::string_view pattern, int needs) {
  Reading r;
  Fail e = scan(text, pattern, r.fields);
  if (e == Fail::none && (needs & kDate)) e = finish_date(r.fields, r.date);
  if (e == Fail::none && (needs & kTime)) e = finish_time(r.fields, r.time);
  if (e == Fail::none && (needs & kOffset) && !r.fields.offset) e = Fail::not_enough;
  if (e != Fail::none) return fail(std::string(fail_text(e)));
  return r;
}

DateTime date_time(const Reading& r) {
  return DateTime{r.date, r.time.hour, r.time.minute, r.time.second, r.time.nanos};
}

}  // namespace

Result<Date> parse_date(std::string_view text, std::string_view pattern) {
  auto r = read(text, pattern, kDate);
  if (!r) return fail(std::move(r.error()));
  // Time fields in the pattern are read and range-checked, then dropped.
  return r->date;
}

Result<TimeOfDay> parse_time(std::string_view text, std::string_view pattern) {
  auto r = read(text, pattern, kTime);
  if (!r) return fail(std::move(r.error()));
  return r->time;
}

Result<DateTime> parse_datetime(std::string_view text, std::string_view pattern) {
  auto r = read(text, pattern, kDate | kTime);
  if (!r) return fail(std::move(r.error()));
  return date_time(*r);
}

Result<OffsetDateTime> parse_offset_datetime(std::string_view text, std::string_view pattern) {
  auto r = read(text, pattern, kDate | kTime | kOffset);
  if (!r) return fail(std::move(r.error()));
  // The offset has a value here, as kOffset made read() fail without one.
  return OffsetDateTime{date_time(*r), *r->fields.offset};
}

}  // namespace tavrin::timefmt
