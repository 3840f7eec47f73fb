// Reading a multipart/form-data request body (RFC 7578) held in memory: the parts with their
// field names, optional file names and contents. Contents are views into the body, so the body
// must outlive the parts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tavrin::wirrel {

struct FormPart {
  std::string name;
  std::optional<std::string> filename;
  std::string content_type;  // empty when the part names none
  std::string_view content;
};

// The boundary named by a Content-Type header value ("multipart/form-data; boundary=x"), or none
// when the value is not multipart/form-data or names no usable boundary.
std::optional<std::string> multipart_boundary(std::string_view content_type);

// Splits `body` into its parts. Fails with a text naming the fault when the delimiters or a
// part's headers are malformed, a part has no field name, or the closing delimiter is missing.
tavrin::Result<std::vector<FormPart>> parse_multipart(std::string_view body, std::string_view boundary);

// The first part named `name`, or null.
const FormPart* find_part(const std::vector<FormPart>& parts, std::string_view name);

}  // namespace tavrin::wirrel
