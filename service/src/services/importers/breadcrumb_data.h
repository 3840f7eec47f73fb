// The importers' breadcrumb data file `data.json`: a head (`metadata`, camel-case keys) and
// one entry per imported trace, written as pretty JSON with keys in declared order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "codec/json_sink.h"

namespace tavrin::services::importers {

// Hours of a trace. A non-finite value has no JSON number and is written as null; null reads
// back as NaN, so a file holding one stays readable. Converts to and from double.
struct BreadcrumbHours {
  double value = 0.0;
  BreadcrumbHours() = default;
  BreadcrumbHours(double v) : value(v) {}  // NOLINT: a plain number of hours
  operator double() const { return value; }
};

struct BreadcrumbEntry {
  std::int64_t ts = 0;  // seconds since the epoch
  std::string source;
  std::string source_detail;
  std::string date;  // local date, "%Y-%m-%d"
  BreadcrumbHours hours;
  std::string text;
  std::string tz;  // "+0100"
  friend bool operator==(const BreadcrumbEntry&, const BreadcrumbEntry&) = default;
};

// An entry's text on one line: each CR, LF or CRLF inside it becomes one space, since a day note
// holds one entry per line.
std::string one_line_entry_text(std::string text);

template <class V>
void describe(V& v, BreadcrumbEntry& r) {
  using codec::field;
  v.record("BreadcrumbEntry");
  v(field("ts", r.ts));
  v(field("source", r.source));
  v(field("source_detail", r.source_detail));
  v(field("date", r.date));
  v(field("hours", r.hours));
  v(field("text", r.text));
  v(field("tz", r.tz));
}

struct DataJsonMetadata {
  std::string source_hash;
  std::string parse_status;
  std::string timestamp;
  std::string source_path;
  std::optional<std::string> item_type;  // "breadcrumb"; written as null when none
  friend bool operator==(const DataJsonMetadata&, const DataJsonMetadata&) = default;
};

template <class V>
void describe(V& v, DataJsonMetadata& r) {
  using codec::field;
  v.record("DataJsonMetadata");
  v(field("sourceHash", r.source_hash));
  v(field("parseStatus", r.parse_status));
  v(field("timestamp", r.timestamp));
  v(field("sourcePath", r.source_path));
  v(field("itemType", r.item_type));
}

struct DataJson {
  DataJsonMetadata metadata;
  std::vector<BreadcrumbEntry> entries;
  friend bool operator==(const DataJson&, const DataJson&) = default;
};

template <class V>
void describe(V& v, DataJson& r) {
  using codec::field;
  v.record("DataJson");
  v(field("metadata", r.metadata));
  v(field("entries", r.entries));
}

// Reads a data file's text; errors end with the line and column of the failure.
Result<DataJson> read_data_json(std::string_view text);
// The file's text: two-space indent, one key per line, no line break after the last brace.
std::string data_json_pretty(const DataJson& data);

}  // namespace tavrin::services::importers

namespace tavrin::codec {

template <>
struct JsonCodec<services::importers::BreadcrumbHours> {
  static Result<services::importers::BreadcrumbHours> from_json(const nlohmann::json& value);
  static void to_json(JsonSink& out, const services::importers::BreadcrumbHours& value);
};

}  // namespace tavrin::codec
