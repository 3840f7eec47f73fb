// Streaming reader of strict JSON text with line and column positions and a nesting limit of
// 127 levels. Record readers drive it value by value; it never builds a document.
//
// Positions follow the usual strict reader: line from 1, column = the byte column of the last
// character read when the error is found (0 right after a line feed). Errors are thrown as
// JsonReadError with their kind; syntax errors always carry their position.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "codec/json_scalar.h"

namespace tavrin::codec {

class JsonTextIn {
 public:
  explicit JsonTextIn(std::string_view text) : text_(text) {}
  JsonTextIn(const JsonTextIn&) = delete;
  JsonTextIn& operator=(const JsonTextIn&) = delete;

  // Skips blanks, tabs, carriage returns and line feeds; returns the next byte or -1 at the end.
  int peek_ws() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++pos_;
    }
    return -1;
  }
  void eat() { ++pos_; }

  // Reads the next value if it is a scalar. For '[' and '{' it returns Kind::array or
  // Kind::object and consumes nothing. Anything else fails ("expected value").
  JsonScalar scalar();
  // Reads a string value; `what` is the expectation of the invalid-type error otherwise.
  std::string_view string_value(std::string_view what);

  // Nesting: call enter() right before consuming '[' or '{', leave() after its end.
  void enter();
  void leave() { --depth_; }

  // Object members. next_key returns false at '}' (not consumed); the key is valid until the
  // next string is read. colon() reads the ':' before each value.
  void begin_object() {
    enter();
    eat();
  }
  bool next_key(bool& first, std::string_view& key);
  void colon();
  void end_object();
  // What the reader consumes after a failed object before the error gets its position.
  void end_object_after_error();

  // Array elements: next_element returns false at ']' (not consumed).
  void begin_array() {
    enter();
    eat();
  }
  bool next_element(bool& first);
  void end_array();
  void end_array_after_error();

  // Reads and drops the next value, whatever its shape.
  void skip_value();
  // Fails unless only blanks follow ("trailing characters").
  void finish();

  // Syntax errors (ErrorKind::malformed).
  [[noreturn]] void fail(std::string message) const;       // at the last character read
  [[noreturn]] void fail_peek(std::string message) const;  // at the next character
  // A value that does not fit what is read (ErrorKind::invalid_input), at the last character read.
  [[noreturn]] void mismatch(std::string message) const;
  // Gives an unpositioned error the position of the last character read.
  void fix(JsonReadError& error) const;
  // The position after `consumed` bytes of the text.
  JsonTextPosition position_at(std::size_t consumed) const;

  std::size_t offset() const { return pos_; }

 private:
  void parse_ident(std::string_view rest);
  void parse_number(JsonScalar& out);
  std::string_view parse_string();
  void parse_escape();
  unsigned decode_hex();

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string scratch_;
};

}  // namespace tavrin::codec
