/*
 * Reads and writes RFC 3339 and plain date texts as UTC times in nanoseconds. The three parsers
 * run a Scan over the text to fill Fields, check that nothing is left over, and then let to_time()
 * check the ranges and build the time. A Scan keeps its first problem and its later steps do
 * nothing, so a parser can read several fields before it tests ok(). Only parse_rfc3339() passes
 * the reason on; the other two return an empty optional.
 */
#include "codec/rfc3339_standin.h"

#include <fmt/core.h>

namespace tavrin::codec::standin {

namespace {

using namespace std::chrono;

// Scan keeps a view of these texts, so they must outlive it, and an empty one would count as no
// problem.
constexpr std::string_view kShort = "premature end of input";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kRange = "input is out of range";
constexpr std::string_view kTrailing = "trailing input";

// A left-to-right reader of fixed-width fields; the first problem sticks.
struct Scan {
  explicit Scan(std::string_view text) : s(text) {}
  std::string_view s;
  std::size_t i = 0;
  std::string_view problem;

  bool ok() const { return problem.empty(); }
  bool at_end() const { return i >= s.size(); }
  // Reads exactly count digits. After a problem the partial value is returned, so test ok() before
  // using it: "24" with a count of 4 gives 24 and kShort.
  int digits(int count) {
    int v = 0;
    for (int k = 0; k < count && ok(); ++k) {
      if (at_end()) {
        problem = kShort;
      } else if (s[i] < '0' || s[i] > '9') {
        problem = kInvalid;
      } else {
        v = v * 10 + (s[i++] - '0');
      }
    }
    return v;
  }
  void literal(char c) {
    if (!ok()) return;
    if (at_end()) {
      problem = kShort;
    } else if (s[i] != c) {
      problem = kInvalid;
    } else {
      ++i;
    }
  }
  // Optional "." and fraction digits, as nanoseconds.
  long long fraction() {
    if (!ok() || at_end() || s[i] != '.') return 0;
    ++i;
    long long ns = 0;
    int n = 0;
    if (at_end()) problem = kShort;
    else if (s[i] < '0' || s[i] > '9') problem = kInvalid;
    // Digits after the ninth are read but not kept. ".5" leaves ns = 5 and n = 1, and the loop
    // below multiplies by ten eight times to 500000000.
    while (ok() && !at_end() && s[i] >= '0' && s[i] <= '9') {
      if (n < 9) ns = ns * 10 + (s[i] - '0'), ++n;
      ++i;
    }
    while (n++ < 9) ns *= 10;
    return ns;
  }
};

struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  long long nanos = 0;
};

void date_time(Scan& sc, Fields& f, bool lenient_separator) {
  f.year = sc.digits(4);
  sc.literal('-');
  f.month = sc.digits(2);
  sc.literal('-');
  f.day = sc.digits(2);
  // Both tests come before the index: the first keeps an earlier problem from being replaced, the
  // second keeps the read inside the text.
  if (!sc.ok()) return;
  if (sc.at_end()) {
    sc.problem = kShort;
    return;
  }
  const char sep = sc.s[sc.i];
  if (sep == 'T' || (lenient_separator && (sep == 't' || sep == ' '))) {
    ++sc.i;
  } else {
    sc.problem = kInvalid;
    return;
  }
  f.hour = sc.digits(2);
  sc.literal(':');
  f.minute = sc.digits(2);
  sc.literal(':');
  f.second = sc.digits(2);
  f.nanos = sc.fraction();
}

std::optional<UtcTime> to_time(const Fields& f, std::string_view& problem) {
  if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 23 || f.minute > 59 || f.second > 60) {
    problem = kRange;
    return std::nullopt;
  }
  const year_month_day ymd{year{f.year}, month{static_cast<unsigned>(f.month)}, day{static_cast<unsigned>(f.day)}};
  // The range test above lets 30 February through; the calendar check stops it here.
  if (!ymd.ok()) {
    problem = kRange;
    return std::nullopt;
  }
  // A leap second has no place on this clock: it reads as the second that follows.
  return UtcTime{sys_days{ymd}} + hours{f.hour} + minutes{f.minute} + seconds{f.second} + nanoseconds{f.nanos};
}

}  // namespace

Result<UtcTime> parse_rfc3339(std::string_view text) {
  Scan sc{text};
  Fields f;
  date_time(sc, f, true);
  int offset_minutes = 0;
  if (sc.ok()) {
    if (sc.at_end()) {
      sc.problem = kShort;
    } else if (sc.s[sc.i] == 'Z' || sc.s[sc.i] == 'z') {
      ++sc.i;
    } else if (sc.s[sc.i] == '+' || sc.s[sc.i] == '-') {
      const int sign = sc.s[sc.i++] == '-' ? -1 : 1;
      const int h = sc.digits(2);
      sc.literal(':');
      const int m = sc.digits(2);
      // Only the offset is checked here; dates and times out of range wait for to_time(), so
      // trailing text is reported before them.
      if (sc.ok() && (h > 23 || m > 59)) sc.problem = kRange;
      // The sign covers the minutes too: -05:30 gives -330, and subtracting that at the end moves
      // 12:00 to 17:30 UTC.
      offset_minutes = sign * (h * 60 + m);
    } else {
      sc.problem = kInvalid;
    }
  }
  if (sc.ok() && !sc.at_end()) sc.problem = kTrailing;
  if (!sc.ok()) return fail(std::string(sc.problem));
  std::string_view problem;
  auto t = to_time(f, problem);
  if (!t) return fail(std::string(problem));
  return *t - minutes{offset_minutes};
}

std::optional<UtcTime> parse_naive_utc(std::string_view text) {
  Scan sc{text};
  Fields f;
  date_time(sc, f, false);
  if (!sc.ok() || !sc.at_end()) return std::nullopt;
  std::string_view problem;
  return to_time(f, problem);
}

std::optional<UtcTime> parse_date_utc(std::string_view text) {
  Scan sc{text};
  Fields f;
  f.year = sc.digits(4);
  sc.literal('-');
  f.month = sc.digits(2);
  sc.literal('-');
  f.day = sc.digits(2);
  if (!sc.ok() || !sc.at_end()) return std::nullopt;
  std::string_view problem;
  return to_time(f, problem);
}

std::string format_rfc3339_utc(UtcTime t) {
  // floor rounds towards the past, so a time before 1970 still has a time of day from zero up.
  const auto day_start = floor<days>(t);
  const year_month_day ymd{day_start};
  const hh_mm_ss<nanoseconds> tod{t - day_start};
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                tod.hours().count(), tod.minutes().count(), tod.seconds().count());
  const long long ns = tod.subseconds().count();
  // Picks the shortest group of three that loses nothing: 120000000 gives .120, 1000 gives .000001
  // and 1500 gives .000001500.
  if (ns == 0) {
  } else if (ns % 1'000'000 == 0) {
    out += fmt::format(".{:03}", ns / 1'000'000);
  } else if (ns % 1'000 == 0) {
    out += fmt::format(".{:06}", ns / 1'000);
  } else {
    out += fmt::format(".{:09}", ns);
  }
  out += 'Z';
  return out;
}

}  // namespace tavrin::codec::standin
