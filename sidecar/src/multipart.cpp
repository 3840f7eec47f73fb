/*
 * Turns a request's Content-Type and body into form parts in two steps: one function extracts the
 * boundary, the other walks the body from delimiter to delimiter. Both read header values through
 * the same helpers, which cut off the media type and collect the parameters after it. Parsing
 * stops at the first fault and returns an error instead of the parts read so far. Names, file
 * names and part types are copied, while contents stay views into the caller's body.
 */
#include "multipart.h"

#include <algorithm>
#include <cctype>

#include "text/case.h"
#include "text/trim.h"

namespace tavrin::wirrel {
namespace {

// The sizes are compared first because std::equal gets only the start of `b` and would otherwise
// read past a shorter one.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return text::ascii_lower(x) == text::ascii_lower(y);
         });
}

// Parameters of a header value after its first ';': `key=value` or `key="quoted \" value"`.
// Keys are returned in lower case.
std::vector<std::pair<std::string, std::string>> header_params(std::string_view value) {
  std::vector<std::pair<std::string, std::string>> out;
  auto semi = value.find(';');
  if (semi == std::string_view::npos) return out;
  std::string_view rest = value.substr(semi + 1);
  while (!rest.empty()) {
    rest = text::trim_line_blanks(rest);
    auto eq = rest.find('=');
    auto next_semi = rest.find(';');
    // A segment with no '=' before its ';' is skipped, so "; foo; boundary=x" still yields
    // boundary. If no ';' follows either, nothing usable is left.
    if (eq == std::string_view::npos || (next_semi != std::string_view::npos && next_semi < eq)) {
      if (next_semi == std::string_view::npos) break;
      rest.remove_prefix(next_semi + 1);
      continue;
    }
    const std::string key = text::ascii_lower(text::trim_line_blanks(rest.substr(0, eq)));
    rest.remove_prefix(eq + 1);
    rest = text::trim_line_blanks(rest);
    std::string val;
    if (!rest.empty() && rest.front() == '"') {
      std::size_t i = 1;
      // A backslash is dropped and the character after it kept literally, so an escaped quote does
      // not end the value. A ';' inside the quotes is kept too: "a b;c" stays whole.
      for (; i < rest.size() && rest[i] != '"'; ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        val.push_back(rest[i]);
      }
      // `i` stands on the closing quote, or at the end when there is none; std::min keeps
      // remove_prefix within the view in that case. Text between the quote and the next ';' is
      // dropped.
      rest.remove_prefix(std::min(rest.size(), i + 1));
      auto after = rest.find(';');
      rest = after == std::string_view::npos ? std::string_view{} : rest.substr(after + 1);
    } else {
      auto end = rest.find(';');
      val = std::string(text::trim_line_blanks(rest.substr(0, end)));
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    out.emplace_back(std::move(key), std::move(val));
  }
  return out;
}

std::string_view media_type(std::string_view value) {
  return text::trim_line_blanks(value.substr(0, value.find(';')));
}

}  // namespace

std::optional<std::string> multipart_boundary(std::string_view content_type) {
  if (!iequals(media_type(content_type), "multipart/form-data")) return std::nullopt;
  // A boundary parameter that is empty or too long is passed over, and a later one may still be
  // taken.
  for (auto& [key, val] : header_params(content_type)) {
    // RFC 2046: 1 to 70 characters.
    if (key == "boundary" && !val.empty() && val.size() <= 70) return val;
  }
  return std::nullopt;
}

tavrin::Result<std::vector<FormPart>> parse_multipart(std::string_view body, std::string_view boundary) {
  const std::string delimiter = "--" + std::string(boundary);
  // The line break before a delimiter belongs to the delimiter, so it never ends up in a part's
  // content.
  const std::string inner_delimiter = "\r\n" + delimiter;
  std::vector<FormPart> parts;

  // The first delimiter may follow a preamble; it starts the body or a line.
  std::size_t pos;
  if (body.starts_with(delimiter)) {
    pos = delimiter.size();
  } else {
    auto found = body.find(inner_delimiter);
    if (found == std::string_view::npos) return tavrin::fail("multipart body has no boundary delimiter");
    pos = found + inner_delimiter.size();
  }

  // At the top of each round `pos` is just past a delimiter's boundary text, so what follows
  // decides between the end of the body and another part.
  while (true) {
    std::string_view after = body.substr(pos);
    if (after.starts_with("--")) return parts;  // closing delimiter; the epilogue is ignored
    // Transport padding, then the line end.
    while (!after.empty() && (after.front() == ' ' || after.front() == '\t')) after.remove_prefix(1);
    if (!after.starts_with("\r\n")) return tavrin::fail("malformed multipart delimiter line");
    after.remove_prefix(2);

    auto headers_end = after.find("\r\n\r\n");
    std::string_view headers;
    std::string_view rest;
    // Checked before `headers_end`, which could otherwise match a blank line inside the content.
    // With no headers there is no field name, so such a part is refused below.
    if (after.starts_with("\r\n")) {  // a part without headers
      rest = after.substr(2);
    } else if (headers_end == std::string_view::npos) {
      return tavrin::fail("multipart part headers are not terminated");
    } else {
      headers = after.substr(0, headers_end);
      rest = after.substr(headers_end + 4);
    }

    FormPart part;
    bool has_disposition = false;
    while (!headers.empty()) {
      auto eol = headers.find("\r\n");
      std::string_view line = headers.substr(0, eol);
      headers = eol == std::string_view::npos ? std::string_view{} : headers.substr(eol + 2);
      auto colon = line.find(':');
      if (colon == std::string_view::npos) return tavrin::fail("malformed multipart part header");
      std::string_view name = text::trim_line_blanks(line.substr(0, colon));
      std::string_view value = text::trim_line_blanks(line.substr(colon + 1));
      if (iequals(name, "Content-Disposition")) {
        if (!iequals(media_type(value), "form-data")) return tavrin::fail("multipart part is not form-data");
        has_disposition = true;
        for (auto& [key, val] : header_params(value)) {
          // When a parameter or the whole header is repeated, the last value wins.
          if (key == "name") part.name = val;
          if (key == "filename") part.filename = val;
        }
      } else if (iequals(name, "Content-Type")) {
        part.content_type = std::string(value);
      }
    }
    if (!has_disposition || part.name.empty()) return tavrin::fail("multipart part has no field name");

    // The search needs the line break, the dashes and the boundary together, so binary content may
    // hold line breaks and dashes of its own.
    auto end = rest.find(inner_delimiter);
    if (end == std::string_view::npos) return tavrin::fail("multipart body is not terminated");
    part.content = rest.substr(0, end);
    parts.push_back(std::move(part));
    // `rest` is a view into `body`, so the pointer difference is its offset there. With boundary
    // "b" and a first header line "Content-Disposition: form-data; name=a", `rest` starts at 47;
    // content "x" gives end = 1, the delimiter is 5 long, and pos becomes 53.
    pos = static_cast<std::size_t>(rest.data() - body.data()) + end + inner_delimiter.size();
  }
}

// The pointer refers to an element of `parts` and is valid only while that vector is alive and
// unchanged.
const FormPart* find_part(const std::vector<FormPart>& parts, std::string_view name) {
  for (const auto& p : parts)
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace tavrin::wirrel
