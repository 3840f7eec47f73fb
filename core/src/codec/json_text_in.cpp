/*
 * Reads JSON by moving one offset, pos_, forward through the text, with a single byte of lookahead
 * after blanks. scalar() picks the parser from the first byte and leaves an opening bracket
 * unread, so that the caller can open the container and loop over its members. Strings come back
 * as views, either into the text or into the shared scratch_ buffer, which the next string with an
 * escape overwrites. Errors leave by exception, with a position worked out from pos_, so where a
 * method stops reading decides the line and column reported.
 */
#include "codec/json_text_in.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "text/utf8_append.h"

namespace tavrin::codec {
namespace {

constexpr int kDepthLimit = 128;  // the 128th open level is refused

// Returns -1 for a character that is not a hex digit, which decode_hex turns into an error.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strict UTF-8 check (no overlongs, no surrogates, nothing above U+10FFFF).
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // Reads past the end yield 0, which is not a continuation byte, so a sequence cut off by the
    // end of the text fails the cont test without a separate length check.
    auto at = [&](std::size_t k) { return i + k < n ? static_cast<unsigned char>(s[i + k]) : 0u; };
    auto cont = [](unsigned b) { return (b & 0xC0) == 0x80; };
    // Starting at C2 leaves out C0 and C1, which could only begin overlong forms. Stray
    // continuation bytes 80 to BF match no branch and end in the final return false.
    if (c >= 0xC2 && c <= 0xDF) {
      if (!cont(at(1))) return false;
      i += 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      unsigned b1 = at(1);
      if (!cont(b1) || !cont(at(2))) return false;
      // After E0 a second byte below A0 would be overlong, and after ED one above 9F would encode
      // a surrogate. The F0 and F4 tests below guard the overlong and the U+10FFFF bounds in the
      // same way.
      if (c == 0xE0 && b1 < 0xA0) return false;
      if (c == 0xED && b1 > 0x9F) return false;
      i += 3;
    } else if (c >= 0xF0 && c <= 0xF4) {
      unsigned b1 = at(1);
      if (!cont(b1) || !cont(at(2)) || !cont(at(3))) return false;
      if (c == 0xF0 && b1 < 0x90) return false;
      if (c == 0xF4 && b1 > 0x8F) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string JsonTextPosition::text() const {
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

JsonTextPosition JsonTextIn::position_at(std::size_t consumed) const {
  // fail_peek asks for pos_ + 1, which lies past the text when the input has ended. The clamp
  // makes the error point at the last byte instead.
  consumed = std::min(consumed, text_.size());
  std::size_t line = 1;
  std::size_t start_of_line = 0;
  const char* base = text_.data();
  const char* p = base;
  const char* end = base + consumed;
  while (p < end) {
    const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (!hit) break;
    p = static_cast<const char*>(hit) + 1;
    ++line;
    start_of_line = static_cast<std::size_t>(p - base);
  }
  return JsonTextPosition{consumed == 0 ? 0 : consumed - 1, line, consumed - start_of_line};
}

void JsonTextIn::fail(std::string message) const {
  throw JsonReadError{std::move(message), ErrorKind::malformed, position_at(pos_)};
}

void JsonTextIn::fail_peek(std::string message) const {
  throw JsonReadError{std::move(message), ErrorKind::malformed, position_at(pos_ + 1)};
}

void JsonTextIn::mismatch(std::string message) const {
  throw JsonReadError{std::move(message), ErrorKind::invalid_input, position_at(pos_)};
}

void JsonTextIn::fix(JsonReadError& error) const {
  // A position already set is kept, so an error passing through several enclosing readers keeps
  // the innermost one.
  if (!error.at) error.at = position_at(pos_);
}

void JsonTextIn::enter() {
  if (++depth_ >= kDepthLimit) fail_peek("recursion limit exceeded");
}

// The caller has consumed the first letter. Each character is consumed before it is compared, so
// the error points at the wrong character itself: "nulx" fails at column 4.
void JsonTextIn::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    char c = text_[pos_++];
    if (c != expected) fail("expected ident");
  }
}

// Expects pos_ at '-' or a digit. Integers are built up in 64 bits while the grammar is checked; a
// fraction, an exponent or too many digits switch to a conversion of the whole slice from start to
// pos_.
void JsonTextIn::parse_number(JsonScalar& out) {
  const std::size_t start = pos_;
  bool positive = true;
  if (text_[pos_] == '-') {
    positive = false;
    ++pos_;
  }
  auto peek = [&]() -> int { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; };
  auto digit = [](int c) { return c >= '0' && c <= '9'; };
  if (pos_ >= text_.size()) fail("EOF while parsing a value");
  char first = text_[pos_++];
  std::uint64_t significand = 0;
  bool overflow = false;
  if (first == '0') {
    // A leading zero must stand alone, so "01" is refused while "0", "0.5" and "0e1" go on.
    if (digit(peek())) fail_peek("invalid number");
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (digit(peek())) {
      auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
      if (!overflow) {
        // Tests before multiplying, so the sum cannot wrap. With 1844674407370955161 read so far,
        // a next digit 5 still fits and gives UINT64_MAX, while 6 sets overflow.
        if (significand > (UINT64_MAX - d) / 10) {
          overflow = true;
        } else {
          significand = significand * 10 + d;
        }
      }
      // Digits are consumed even after an overflow, because the floating-point conversion needs
      // the complete number.
      ++pos_;
    }
  } else {
    fail("invalid number");
  }
  bool is_float = overflow;
  if (peek() == '.') {
    is_float = true;
    ++pos_;
    if (!digit(peek())) {
      if (peek() < 0) fail_peek("EOF while parsing a value");
      fail_peek("invalid number");
    }
    while (digit(peek())) ++pos_;
  }
  if (peek() == 'e' || peek() == 'E') {
    is_float = true;
    ++pos_;
    if (peek() == '+' || peek() == '-') ++pos_;
    if (pos_ >= text_.size()) fail("EOF while parsing a value");
    if (!digit(text_[pos_])) {
      ++pos_;
      fail("invalid number");
    }
    while (digit(peek())) ++pos_;
  }
  if (!is_float) {
    if (positive) {
      out.kind = JsonScalar::Kind::pos_int;
      out.u = significand;
      return;
    }
    // The magnitude may reach 2^63, one more than the largest int64. That case is mapped to
    // INT64_MIN directly, since casting and negating it would not work. Zero is left out so that
    // "-0" becomes a floating -0.0 and keeps its sign.
    if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      out.kind = JsonScalar::Kind::neg_int;
      out.i = significand == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(significand);
      return;
    }
  }
  // Floating point, also for integers too large for 64 bits and for -0.
  const char* b = text_.data() + start;
  const char* e = text_.data() + pos_;
  double value = 0;
  auto res = std::from_chars(b, e, value);
  // from_chars reports too large and too small alike and leaves value unchanged. strtod tells them
  // apart: 1e400 becomes infinite and is refused below, while 1e-400 becomes a value at or near
  // zero and is accepted. The copy supplies the terminating null that strtod needs.
  if (res.ec == std::errc::result_out_of_range) {
    std::string copy(b, e);
    errno = 0;
    value = std::strtod(copy.c_str(), nullptr);
  }
  if (std::isinf(value)) fail("number out of range");
  out.kind = JsonScalar::Kind::floating;
  out.f = value;
}

unsigned JsonTextIn::decode_hex() {
  // With fewer than four bytes left, the rest counts as consumed, so the error is placed at the
  // end of the text.
  if (pos_ + 4 > text_.size()) {
    pos_ = text_.size();
    fail("EOF while parsing a string");
  }
  unsigned n = 0;
  for (int k = 0; k < 4; ++k) {
    int v = hex_value(text_[pos_++]);
    if (v < 0) fail("invalid escape");
    n = (n << 4) | static_cast<unsigned>(v);
  }
  return n;
}

void JsonTextIn::parse_escape() {
  if (pos_ >= text_.size()) fail("EOF while parsing a string");
  char c = text_[pos_++];
  switch (c) {
    case '"':
      scratch_.push_back('"');
      return;
    case '\\':
      scratch_.push_back('\\');
      return;
    case '/':
      scratch_.push_back('/');
      return;
    case 'b':
      scratch_.push_back('\b');
      return;
    case 'f':
      scratch_.push_back('\f');
      return;
    case 'n':
      scratch_.push_back('\n');
      return;
    case 'r':
      scratch_.push_back('\r');
      return;
    case 't':
      scratch_.push_back('\t');
      return;
    case 'u':
      break;
    default:
      fail("invalid escape");
  }
  unsigned n = decode_hex();
  // A low surrogate is valid only as the second half of a pair, so it cannot come first.
  if (n >= 0xDC00 && n <= 0xDFFF) fail("lone leading surrogate in hex escape");
  if (n < 0xD800 || n > 0xDBFF) {
    text::append_utf8(scratch_, n);
    return;
  }
  if (pos_ >= text_.size()) fail("EOF while parsing a string");
  if (text_[pos_] != '\\') {
    ++pos_;
    fail("unexpected end of hex escape");
  }
  ++pos_;
  if (pos_ >= text_.size()) fail("EOF while parsing a string");
  if (text_[pos_] != 'u') {
    ++pos_;
    fail("unexpected end of hex escape");
  }
  ++pos_;
  unsigned n2 = decode_hex();
  if (n2 < 0xDC00 || n2 > 0xDFFF) fail("lone leading surrogate in hex escape");
  text::append_utf8(scratch_, (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
}

// After the opening quote. Returns a view into the text when there are no escapes, else into
// the scratch buffer.
std::string_view JsonTextIn::parse_string() {
  const std::size_t start = pos_;
  const std::size_t n = text_.size();
  const char* s = text_.data();
  bool ascii = true;
  std::size_t i = pos_;
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    // A control character also ends this scan. It is not a quote, so the code falls through to the
    // scratch loop, which reports it.
    if (c == '"' || c == '\\' || c < 0x20) break;
    ascii &= c < 0x80;
    ++i;
  }
  pos_ = i;
  if (i >= n) fail("EOF while parsing a string");
  if (s[i] == '"') {
    ++pos_;
    std::string_view out(s + start, i - start);
    // Pure ASCII is valid UTF-8 already, so the check is skipped for it.
    if (!ascii && !valid_utf8(out)) fail("invalid unicode code point");
    return out;
  }
  // From here the result lives in scratch_, and a view handed out earlier from that buffer becomes
  // invalid. The plain part scanned so far is copied first.
  scratch_.assign(s + start, i - start);
  for (;;) {
    if (pos_ >= n) fail("EOF while parsing a string");
    auto c = static_cast<unsigned char>(s[pos_]);
    if (c == '"') {
      ++pos_;
      break;
    }
    if (c == '\\') {
      ++pos_;
      parse_escape();
      continue;
    }
    if (c < 0x20) {
      ++pos_;
      fail("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // Plain bytes up to the next quote, backslash or control character are appended in one piece.
    std::size_t j = pos_;
    while (j < n) {
      auto d = static_cast<unsigned char>(s[j]);
      if (d == '"' || d == '\\' || d < 0x20) break;
      ++j;
    }
    scratch_.append(s + pos_, j - pos_);
    pos_ = j;
  }
  if (!valid_utf8(scratch_)) fail("invalid unicode code point");
  return scratch_;
}

JsonScalar JsonTextIn::scalar() {
  JsonScalar out;
  int c = peek_ws();
  switch (c) {
    case -1:
      fail_peek("EOF while parsing a value");
    case 'n':
      ++pos_;
      parse_ident("ull");
      out.kind = JsonScalar::Kind::null;
      return out;
    case 't':
      ++pos_;
      parse_ident("rue");
      out.kind = JsonScalar::Kind::boolean;
      out.boolean = true;
      return out;
    case 'f':
      ++pos_;
      parse_ident("alse");
      out.kind = JsonScalar::Kind::boolean;
      return out;
    case '"':
      ++pos_;
      out.kind = JsonScalar::Kind::string;
      out.text = parse_string();
      return out;
    case '[':
      // The bracket stays unread because begin_array and begin_object consume it themselves, after
      // checking the depth.
      out.kind = JsonScalar::Kind::array;
      return out;
    case '{':
      out.kind = JsonScalar::Kind::object;
      return out;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        parse_number(out);
        return out;
      }
      fail_peek("expected value");
  }
}

std::string_view JsonTextIn::string_value(std::string_view what) {
  if (peek_ws() == '"') {
    ++pos_;
    return parse_string();
  }
  // Reading the scalar first lets a syntax error win over the type error and moves pos_ to the end
  // of the wrong value. For an array or object the bracket is still unread at that point.
  JsonScalar s = scalar();
  mismatch(invalid_type_text(s, what));
}

// Consumes the separating comma and the key with its quotes, but not the colon. The caller starts
// with first = true and passes the same variable on each call; it is cleared at the first member,
// after which a comma is required. In "{,", the comma counts as a bad key.
bool JsonTextIn::next_key(bool& first, std::string_view& key) {
  int c = peek_ws();
  if (c == '}') return false;
  if (c == ',' && !first) {
    ++pos_;
    c = peek_ws();
  } else if (c == -1) {
    fail_peek("EOF while parsing an object");
  } else if (first) {
    first = false;
  } else {
    fail_peek("expected `,` or `}`");
  }
  if (c == '"') {
    ++pos_;
    key = parse_string();
    return true;
  }
  if (c == '}') fail_peek("trailing comma");
  if (c == -1) fail_peek("EOF while parsing a value");
  fail_peek("key must be a string");
}

void JsonTextIn::colon() {
  int c = peek_ws();
  if (c == ':') {
    ++pos_;
    return;
  }
  if (c == -1) fail_peek("EOF while parsing an object");
  fail_peek("expected `:`");
}

// Also catches a reader that stops before the last member: a remaining comma is then an error.
void JsonTextIn::end_object() {
  int c = peek_ws();
  if (c == '}') {
    ++pos_;
    leave();
    return;
  }
  if (c == ',') fail_peek("trailing comma");
  if (c == -1) fail_peek("EOF while parsing an object");
  fail_peek("trailing characters");
}

void JsonTextIn::end_object_after_error() {
  // Steps over the closing brace if it comes next and does not throw, so the error being handled
  // is not replaced. leave() balances the begin_object of the failed value.
  if (peek_ws() == '}') ++pos_;
  leave();
}

// Leaves the element itself unread. It handles first as next_key does, so "[1,]" fails at the
// bracket after the comma was consumed.
bool JsonTextIn::next_element(bool& first) {
  int c = peek_ws();
  if (c == ']') return false;
  if (c == ',' && !first) {
    ++pos_;
    c = peek_ws();
  } else if (c == -1) {
    fail_peek("EOF while parsing a list");
  } else if (first) {
    first = false;
  } else {
    fail_peek("expected `,` or `]`");
  }
  if (c == ']') fail_peek("trailing comma");
  if (c == -1) fail_peek("EOF while parsing a value");
  return true;
}

void JsonTextIn::end_array() {
  int c = peek_ws();
  if (c == ']') {
    ++pos_;
    leave();
    return;
  }
  if (c == ',') {
    // The comma is consumed to see what follows: a bracket means a trailing comma, anything else
    // means elements the reader did not take.
    ++pos_;
    if (peek_ws() == ']') fail_peek("trailing comma");
    fail_peek("trailing characters");
  }
  if (c == -1) fail_peek("EOF while parsing a list");
  fail_peek("trailing characters");
}

void JsonTextIn::end_array_after_error() {
  int c = peek_ws();
  if (c == ']') {
    ++pos_;
  } else if (c == ',') {
    ++pos_;
    // Called only to skip blanks, which moves the reported position. If the error came after the 1
    // in "[1, 2]", pos_ goes from 2 to 4 and the error lands at column 4.
    peek_ws();
  }
  leave();
}

// Skipped content is still checked in full, including string escapes and number ranges. The
// recursion is bounded because begin_array and begin_object count the depth and refuse to go too
// deep.
void JsonTextIn::skip_value() {
  JsonScalar s = scalar();
  if (s.kind == JsonScalar::Kind::array) {
    begin_array();
    bool first = true;
    while (next_element(first)) skip_value();
    end_array();
  } else if (s.kind == JsonScalar::Kind::object) {
    begin_object();
    bool first = true;
    std::string_view key;
    while (next_key(first, key)) {
      colon();
      skip_value();
    }
    end_object();
  }
}

// Call it after the top-level value; without it, text such as "1 2" would be accepted after the
// first number.
void JsonTextIn::finish() {
  if (peek_ws() != -1) fail_peek("trailing characters");
}

}  // namespace tavrin::codec
