#include "daemon/server/json_body.h"

#include <charconv>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrin::daemon::server {
namespace {

bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Accepts every token; only the parse error ends the walk.
struct WellFormedCheck {
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(nlohmann::json::number_integer_t) { return true; }
  bool number_unsigned(nlohmann::json::number_unsigned_t) { return true; }
  bool number_float(nlohmann::json::number_float_t, const std::string&) { return true; }
  bool string(std::string&) { return true; }
  bool binary(nlohmann::json::binary_t&) { return true; }
  bool start_object(std::size_t) { return true; }
  bool key(std::string&) { return true; }
  bool end_object() { return true; }
  bool start_array(std::size_t) { return true; }
  bool end_array() { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

// Whether the body begins with one complete, well-formed JSON value (what follows it is not
// looked at, as the record reader does not look at it either).
bool first_value_is_json(std::string_view body) {
  WellFormedCheck check;
  return nlohmann::json::sax_parse(body.begin(), body.end(), &check, nlohmann::json::input_format_t::json,
                                   /*strict=*/false);
}

// Syntax and end-of-input problems of the reader; everything else is a record mismatch.
bool is_syntax_error(std::string_view message) {
  static constexpr std::string_view kSyntax[] = {
      "EOF while parsing",      "expected",
      "invalid escape",         "invalid number",
      "number out of range",    "invalid unicode code point",
      "control character",      "key must be a string",
      "float key must be",      "lone leading surrogate",
      "trailing comma",         "trailing characters",
      "unexpected end of hex",  "recursion limit exceeded",
  };
  for (auto prefix : kSyntax)
    if (message.starts_with(prefix)) return true;
  return false;
}

// Byte offset named by the " at line L column C" ending of a reader error, if any.
std::optional<size_t> error_offset(std::string_view text, std::string_view message) {
  size_t at = message.rfind(" at line ");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = message.substr(at + 9);
  size_t line = 0, column = 0;
  auto r1 = std::from_chars(rest.data(), rest.data() + rest.size(), line);
  if (r1.ec != std::errc()) return std::nullopt;
  rest = rest.substr(static_cast<size_t>(r1.ptr - rest.data()));
  if (!rest.starts_with(" column ")) return std::nullopt;
  rest.remove_prefix(8);
  auto r2 = std::from_chars(rest.data(), rest.data() + rest.size(), column);
  if (r2.ec != std::errc() || line == 0) return std::nullopt;
  size_t start = 0;
  for (size_t l = 1; l < line; ++l) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) return std::nullopt;
    start = nl + 1;
  }
  // Column 0 is right after a line feed: the last character read was that line feed.
  return column == 0 ? (start == 0 ? 0 : start - 1) : start + column - 1;
}

struct Frame {
  bool object;
  std::string key;      // object: the member being read
  size_t index = 0;     // array: the element being read
  bool in_value = false;  // object: past the colon of the current member
};

std::string path_text(const std::vector<Frame>& frames, size_t count) {
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    const Frame& f = frames[i];
    if (f.object) {
      if (!f.in_value) break;
      if (!out.empty()) out += '.';
      out += f.key;
    } else {
      out += '[' + std::to_string(f.index) + ']';
    }
  }
  return out;
}

}  // namespace

bool declares_json(std::optional<std::string_view> content_type) {
  if (!content_type) return false;
  std::string_view mime = trim_blanks(content_type->substr(0, content_type->find(';')));
  size_t slash = mime.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view type = mime.substr(0, slash), subtype = mime.substr(slash + 1);
  if (!iequals_ascii(type, "application")) return false;
  if (iequals_ascii(subtype, "json")) return true;
  return subtype.size() > 5 && iequals_ascii(subtype.substr(subtype.size() - 5), "+json");
}

HttpResponse unsupported_media_type() {
  return text_response(415, "Expected request with `Content-Type: application/json`");
}

std::string json_key_path_at(std::string_view text, std::string_view error_message) {
  auto stop = error_offset(text, error_message);
  if (!stop) return {};
  std::vector<Frame> frames;
  bool expect_key = false;
  for (size_t i = 0; i < text.size() && i <= *stop; ++i) {
    char c = text[i];
    if (c == '"') {
      size_t j = i + 1;
      std::string s;
      for (; j < text.size() && text[j] != '"'; ++j) {
        if (text[j] == '\\' && j + 1 < text.size()) ++j;  // escapes: keys are rarely escaped
        s += text[j];
      }
      if (expect_key && !frames.empty()) {
        frames.back().key = std::move(s);
        expect_key = false;
      }
      if (j >= *stop) break;  // the error lies inside this string
      i = j;
    } else if (c == '{') {
      frames.push_back(Frame{true, {}, 0, false});
      expect_key = true;
    } else if (c == '[') {
      frames.push_back(Frame{false, {}, 0, false});
    } else if (c == ':' && !frames.empty() && frames.back().object) {
      frames.back().in_value = true;
    } else if (c == ',' && !frames.empty()) {
      if (frames.back().object) {
        frames.back().in_value = false;
        expect_key = true;
      } else {
        ++frames.back().index;
      }
    } else if (c == '}' || c == ']') {
      if (i == *stop) return path_text(frames, frames.empty() ? 0 : frames.size() - 1);
      if (!frames.empty()) frames.pop_back();
      expect_key = false;
    }
  }
  return path_text(frames, frames.size());
}

HttpResponse body_refusal(std::string_view body, const Error& error) {
  std::string message = error.to_string();
  // Well-formed JSON that the record cannot take (a null where a ring word belongs, an array
  // longer than the record) is a mismatch, whatever the reader's wording.
  if (is_syntax_error(message) && !first_value_is_json(body))
    return text_response(400, "Failed to parse the request body as JSON: " + message);
  std::string path = json_key_path_at(body, message);
  return text_response(422, "Failed to deserialize the JSON body into the target type: " +
                                (path.empty() ? message : path + ": " + message));
}

}  // namespace tavrin::daemon::server
