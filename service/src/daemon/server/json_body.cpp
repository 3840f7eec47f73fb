#include "daemon/server/json_body.h"
#include "text/case.h"
#include "text/trim.h"

#include <vector>

#include <nlohmann/json.hpp>

namespace tavrin::daemon::server {
namespace {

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

struct Frame {
  bool object;
  std::string key;        // object: the member being read
  size_t index = 0;       // array: the element being read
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
  std::string_view mime = text::trim_chars(content_type->substr(0, content_type->find(';')), " \t");
  size_t slash = mime.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view type = mime.substr(0, slash), subtype = mime.substr(slash + 1);
  if (!text::ascii_equal_ignoring_case(type, "application")) return false;
  if (text::ascii_equal_ignoring_case(subtype, "json")) return true;
  return subtype.size() > 5 && text::ascii_equal_ignoring_case(subtype.substr(subtype.size() - 5), "+json");
}

HttpResponse nul_refusal(std::string_view key_path) {
  return text_response(422, "Failed to deserialize the JSON body into the target type: " +
                                (key_path.empty() ? std::string() : std::string(key_path) + ": ") +
                                std::string(utils::kNulRefusal));
}

HttpResponse unsupported_media_type() {
  return text_response(415, "Expected request with `Content-Type: application/json`");
}

std::string json_key_path_at(std::string_view text, std::size_t offset) {
  std::vector<Frame> frames;
  bool expect_key = false;
  for (size_t i = 0; i < text.size() && i <= offset; ++i) {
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
      if (j >= offset) break;  // the error lies inside this string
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
      if (i == offset) return path_text(frames, frames.empty() ? 0 : frames.size() - 1);
      if (!frames.empty()) frames.pop_back();
      expect_key = false;
    }
  }
  return path_text(frames, frames.size());
}

HttpResponse body_refusal(std::string_view body, const codec::JsonReadError& error) {
  // Well-formed JSON that the record cannot take (a null where a ring word belongs, an array
  // longer than the record) is a mismatch, whatever the reader called it.
  if (error.kind == ErrorKind::malformed && !first_value_is_json(body))
    return text_response(400, "Failed to parse the request body as JSON: " + error.text());
  std::string path = error.at ? json_key_path_at(body, error.at->offset) : std::string();
  return text_response(422, "Failed to deserialize the JSON body into the target type: " +
                                (path.empty() ? error.text() : path + ": " + error.text()));
}

}  // namespace tavrin::daemon::server
