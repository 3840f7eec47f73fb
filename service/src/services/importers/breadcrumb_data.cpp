/*
 * Reading and writing both rest on the field lists in the describe functions, so a change there
 * alters the keys or their order in both directions. Hours go through their own codec, which maps
 * null to NaN on reading. Flattening text to one line is a separate step that the writer here does
 * not apply.
 */
#include "services/importers/breadcrumb_data.h"

#include <limits>

#include "codec/json_read.h"
#include "codec/json_write.h"

namespace tavrin::services::importers {

Result<DataJson> read_data_json(std::string_view text) {
  return codec::from_json_text<DataJson>(text);
}

std::string data_json_pretty(const DataJson& data) {
  return codec::to_json_text(data, codec::JsonStyle::pretty);
}

std::string one_line_entry_text(std::string text) {
  if (text.find_first_of("\r\n") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // Skips the LF of a CRLF so that the pair gives one space: "a\r\nb" becomes "a b", while
      // "a\n\nb" gets two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace tavrin::services::importers

namespace tavrin::codec {

using services::importers::BreadcrumbHours;

Result<BreadcrumbHours> JsonCodec<BreadcrumbHours>::from_json(const nlohmann::json& value) {
  // Null must be taken before the number check, which would reject it.
  if (value.is_null()) return BreadcrumbHours{std::numeric_limits<double>::quiet_NaN()};
  if (!value.is_number()) return fail(invalid_type_text(scalar_of(value), "f64"));
  return BreadcrumbHours{value.get<double>()};
}

void JsonCodec<BreadcrumbHours>::to_json(JsonSink& out, const BreadcrumbHours& value) {
  out.f64(value.value);
}

}  // namespace tavrin::codec
