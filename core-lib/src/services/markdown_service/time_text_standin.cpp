#include "services/markdown_service/time_text_standin.h"

#include <fmt/core.h>

namespace tavrin::services::standin {
namespace {

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Reads exactly `n` ASCII digits at `pos`.
std::optional<int> digits(std::string_view s, std::size_t& pos, int n) {
  if (pos + static_cast<std::size_t>(n) > s.size()) return std::nullopt;
  int v = 0;
  for (int i = 0; i < n; ++i) {
    char c = s[pos + static_cast<std::size_t>(i)];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  pos += static_cast<std::size_t>(n);
  return v;
}

bool expect(std::string_view s, std::size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// Decodes one UTF-8 code point at the front of `s`; 0xFFFFFFFF when invalid.
char32_t decode_front(std::string_view s, std::size_t& len) {
  auto b = static_cast<unsigned char>(s[0]);
  int n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || s.size() < static_cast<std::size_t>(n)) return len = 1, 0xFFFFFFFF;
  char32_t c = n == 1 ? b : b & (0x7F >> n);
  for (int i = 1; i < n; ++i) {
    auto cb = static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
    if ((cb & 0xC0) != 0x80) return len = 1, 0xFFFFFFFF;
    c = (c << 6) | (cb & 0x3F);
  }
  len = static_cast<std::size_t>(n);
  return c;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool valid_date(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  int max = kDays[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
  return day <= max;
}

std::int64_t days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<int> rfc3339_offset_seconds(std::string_view s) {
  std::size_t p = 0;
  auto y = digits(s, p, 4);
  if (!y || !expect(s, p, '-')) return std::nullopt;
  auto mo = digits(s, p, 2);
  if (!mo || !expect(s, p, '-')) return std::nullopt;
  auto d = digits(s, p, 2);
  if (!d || !valid_date(*y, *mo, *d)) return std::nullopt;
  if (p >= s.size() || (s[p] != 'T' && s[p] != 't' && s[p] != ' ')) return std::nullopt;
  ++p;
  auto h = digits(s, p, 2);
  if (!h || *h > 23 || !expect(s, p, ':')) return std::nullopt;
  auto mi = digits(s, p, 2);
  if (!mi || *mi > 59 || !expect(s, p, ':')) return std::nullopt;
  auto sec = digits(s, p, 2);
  if (!sec || *sec > 60) return std::nullopt;
  if (p < s.size() && s[p] == '.') {
    std::size_t start = ++p;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') ++p;
    if (p == start) return std::nullopt;
  }
  if (p >= s.size()) return std::nullopt;
  if ((s[p] == 'Z' || s[p] == 'z') && p + 1 == s.size()) return 0;
  if (s[p] != '+' && s[p] != '-') return std::nullopt;
  int sign = s[p++] == '-' ? -1 : 1;
  auto oh = digits(s, p, 2);
  if (!oh || *oh > 23 || !expect(s, p, ':')) return std::nullopt;
  auto om = digits(s, p, 2);
  if (!om || *om > 59 || p != s.size()) return std::nullopt;
  return sign * (*oh * 3600 + *om * 60);
}

std::string rfc3339_numeric_offset(std::int64_t unix_seconds, std::uint32_t nanos, int offset_seconds) {
  std::int64_t local = unix_seconds + offset_seconds;
  std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  std::int64_t secs = local - days * 86400;
  // Civil date from days since the epoch.
  std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);

  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", year, month, day, secs / 3600,
                                secs / 60 % 60, secs % 60);
  if (nanos != 0) {
    if (nanos % 1000000 == 0) {
      out += fmt::format(".{:03}", nanos / 1000000);
    } else if (nanos % 1000 == 0) {
      out += fmt::format(".{:06}", nanos / 1000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  int abs = offset_seconds < 0 ? -offset_seconds : offset_seconds;
  out += fmt::format("{}{:02}:{:02}", offset_seconds < 0 ? '-' : '+', abs / 3600, abs / 60 % 60);
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    std::size_t len = 0;
    if (!is_white_space(decode_front(text, len))) break;
    text.remove_prefix(len);
  }
  while (!text.empty()) {
    // Step back to the start of the last code point.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4)
      --start;
    std::size_t len = 0;
    std::string_view last = text.substr(start);
    if (!is_white_space(decode_front(last, len)) || len != last.size()) break;
    text.remove_suffix(len);
  }
  return text;
}

}  // namespace tavrin::services::standin

namespace tavrin::services::standin {

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    std::size_t len = 0;
    char32_t c = decode_front(text, len);
    if (c == 0xFFFFFFFF) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[0]));
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == 0) {
      out += "\\0";
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c));
    } else {
      out.append(text.substr(0, len));
    }
    text.remove_prefix(len);
  }
  out += '"';
  return out;
}

}  // namespace tavrin::services::standin
