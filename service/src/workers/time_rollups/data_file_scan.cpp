/*
 * Reads JSON text in one pass with a cursor that only moves forward, handing out views instead of
 * copies. The top-level scan passes callbacks to the object and array readers, and each callback
 * must consume exactly one value before it returns true. The first false travels up through every
 * level and ends the scan, so nothing is retried from an earlier position. The views stay good
 * only while the scanned text is neither changed nor freed.
 */
#include "workers/time_rollups/data_file_scan.h"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace tavrin::workers::time_rollups {

namespace {

// Far below the full reader's own limit, so that nothing it refuses for depth reads here.
constexpr int kMaxDepth = 32;

class Scanner {
 public:
  explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  void ws() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool at_end() {
    ws();
    return p_ == end_;
  }
  // The end of the text gives '\0', which starts no value, so text that is cut short fails in
  // whichever reader comes next.
  char peek() {
    ws();
    return p_ == end_ ? '\0' : *p_;
  }
  bool take(char c) {
    if (peek() != c) return false;
    ++p_;
    return true;
  }

  // A string without escapes or control characters.
  bool string(std::string_view& out) {
    if (!take('"')) return false;
    const char* start = p_;
    for (; p_ != end_; ++p_) {
      // Compared as unsigned, because a signed char from 0x80 up would be negative and count as a
      // control character, refusing any non-ASCII name.
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out = std::string_view(start, static_cast<std::size_t>(p_ - start));
        ++p_;
        return true;
      }
      if (c == '\\' || c < 0x20) return false;
    }
    return false;
  }

  // A JSON number that reads to a finite double exactly as the full reader reads it.
  bool number(double& out) {
    ws();
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    const char* digits = p_;
    if (p_ == end_ || !digit(*p_)) return false;
    // A zero ends the integer part. For "01" the number read is 0, and the enclosing object then
    // fails on the "1" where it needs a comma or a brace.
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    // A minus sign is not counted. Fifteen digits stay below 2^53, so such an integer is exact in
    // a double; a sixteenth is refused unless a fraction or exponent follows.
    const bool whole = p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E');
    // Long integers the full reader takes through 64-bit arithmetic: leave them to it.
    if (whole && p_ - digits > 15) return false;
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !digit(*p_)) return false;
      while (p_ != end_ && digit(*p_)) ++p_;
    }
    // "-0" reads through the floating path there too; from_chars gives the same -0.0.
    auto [at, ec] = std::from_chars(start, p_, out);
    // 1e400 and 1e-400 are well formed but out of range for a double, so they fail here through
    // `ec`.
    return ec == std::errc() && at == p_;
  }

  bool literal(std::string_view word) {
    ws();
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word)
      return false;
    p_ += word.size();
    return true;
  }

  // `depth` counts the containers already open around the value. Starting from 0, 32 nested arrays
  // pass and the 33rd is refused, which bounds the recursion. Repeated keys inside a skipped
  // object are not noticed.
  bool skip_value(int depth = 0) {
    switch (peek()) {
      case '"': {
        std::string_view s;
        return string(s);
      }
      case '{':
        if (depth >= kMaxDepth) return false;
        return object([&](std::string_view) { return skip_value(depth + 1); });
      case '[':
        if (depth >= kMaxDepth) return false;
        return array([&] { return skip_value(depth + 1); });
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default: {
        double d = 0;
        return number(d);
      }
    }
  }

  // `member(key)` reads the member's value.
  template <class Member>
  bool object(Member member) {
    // After a comma the loop needs another key, so a trailing comma fails on the missing quote.
    if (!take('{')) return false;
    if (take('}')) return true;
    for (;;) {
      std::string_view key;
      if (!string(key) || !take(':') || !member(key)) return false;
      if (take(',')) continue;
      return take('}');
    }
  }

  template <class Element>
  bool array(Element element) {
    if (!take('[')) return false;
    if (take(']')) return true;
    for (;;) {
      if (!element()) return false;
      if (take(',')) continue;
      return take(']');
    }
  }

  // Null leaves `out` untouched, so it must come in empty; scan_entry gets a newly added entry for
  // this reason.
  bool optional_string(std::optional<std::string_view>& out) {
    if (peek() == 'n') return literal("null");
    std::string_view s;
    if (!string(s)) return false;
    out = s;
    return true;
  }

 private:
  static bool digit(char c) { return c >= '0' && c <= '9'; }

  const char* p_;
  const char* end_;
};

// Each member once; `seen` holds a bit per known member.
bool first_time(unsigned& seen, unsigned bit) {
  if (seen & bit) return false;
  seen |= bit;
  return true;
}

bool scan_entry(Scanner& in, ScannedEntry& e) {
  unsigned seen = 0;
  const bool ok = in.object([&](std::string_view key) {
    if (key == "date") return first_time(seen, 1) && in.string(e.date);
    if (key == "hours") return first_time(seen, 2) && in.number(e.hours);
    if (key == "gmtTimestamp") return first_time(seen, 4) && in.optional_string(e.gmt_timestamp);
    if (key == "client") return first_time(seen, 8) && in.optional_string(e.client);
    if (key == "project") return first_time(seen, 16) && in.optional_string(e.project);
    if (key == "category") return first_time(seen, 32) && in.optional_string(e.category);
    // The values are dropped but their type still counts: a number here makes the scan fail.
    if (key == "tz" || key == "text") {
      std::optional<std::string_view> unused;
      return first_time(seen, key == "tz" ? 64u : 128u) && in.optional_string(unused);
    }
    if (key == "sessionMeta") return first_time(seen, 256) && in.skip_value(1);
    return in.skip_value(1);
  });
  // Bits 1 and 2 are the required date and hours. With date, hours and client, `seen` is 11, and
  // 11 & 3 is 3; without hours it is 9, which gives 1 and fails.
  return ok && (seen & 3) == 3;
}

// `factor` is written only when the member is present, so the caller sets the default first. A
// null factor is no number and fails.
bool scan_metadata(Scanner& in, double& factor) {
  unsigned seen = 0;
  const bool ok = in.object([&](std::string_view key) {
    std::string_view s;
    if (key == "sourceHash") return first_time(seen, 1) && in.string(s);
    if (key == "parseStatus") return first_time(seen, 2) && in.string(s);
    if (key == "reportingFactor") return first_time(seen, 4) && in.number(factor);
    return in.skip_value(1);
  });
  return ok && (seen & 3) == 3;
}

}  // namespace

std::optional<ScannedFile> scan_time_log_data(std::string_view text) {
  ScannedFile out;
  if (!scan_time_log_data(text, out)) return std::nullopt;
  return out;
}

bool scan_time_log_data(std::string_view text, ScannedFile& out) {
  Scanner in(text);
  // `out` may still hold the previous file's values, and a file without a factor would otherwise
  // inherit the last one.
  out.reporting_factor = 1.0;
  out.entries.clear();
  unsigned seen = 0;
  const bool ok = in.object([&](std::string_view key) {
    if (key == "metadata") return first_time(seen, 1) && scan_metadata(in, out.reporting_factor);
    if (key == "entries")
      return first_time(seen, 2) && in.array([&] { return scan_entry(in, out.entries.emplace_back()); });
    return in.skip_value(0);
  });
  // Metadata and entries may come in either order, but both are needed, and only blanks may follow
  // the closing brace.
  return ok && seen == 3 && in.at_end();
}

}  // namespace tavrin::workers::time_rollups
