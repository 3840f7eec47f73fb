// The parameter records of the tools that query and search the registry index, list the vault's
// files, read the service's logs and parse time logs. The descriptions are what an agent reads
// before it calls the tool; the handlers apply the defaults they announce.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "codec/describe.h"
#include "codec/usize.h"

namespace tavrin::mcp {

// The optionals keep "not given" apart from a given value such as false or 0. The types alone
// accept a record with nothing set; the rule that `query` or a structured filter must be present
// is stated in the description of `query` and can't be seen from the members.
struct QueryAssetsParams {
  std::optional<std::string> query;
  std::optional<std::uint32_t> limit;
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::optional<double> radius_meters;
  // Both dates are kept as the text that was sent. Either accepted form, a bare date or a full
  // timestamp, fits the member, and nothing in this record parses it.
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
  std::optional<std::string> person;
  std::optional<std::string> caption_contains;
  std::optional<std::string> item_type;
  std::optional<std::string> identity_id;
  std::optional<bool> has_location;
  std::optional<std::string> device_make;
  std::optional<std::string> device_model;
};

// One description serves whatever visitor is passed in. Each call ties a JSON key to a member by
// reference, so a visitor that reads can fill the record and one that documents can take the key
// and text. The key is what clients send: renaming the member is an internal change, renaming the
// key breaks callers.
template <class V>
void describe(V& v, QueryAssetsParams& r) {
  using codec::field;
  v.record("QueryAssetsParams");
  v(field("query", r.query)
        .doc("SQL SELECT query to run against the registry_items table. When omitted,\n"
             "a query is built from the structured filters below (date_from, person,\n"
             "caption_contains, item_type, identity_id, has_location, device_make,\n"
             "device_model). At least one of `query` or one structured filter must\n"
             "be provided."));
  // The 100 lives in this text alone; an omitted limit leaves the member unset. Changing the
  // default means changing both the text and the handler that applies it.
  v(field("limit", r.limit)
        .doc("Max rows to return (default 100). A cut answer ends with a note saying more rows match."));
  v(field("latitude", r.latitude)
        .doc("Optional: center latitude for GPS radius filter (requires longitude and radius_meters)"));
  v(field("longitude", r.longitude)
        .doc("Optional: center longitude for GPS radius filter (requires latitude and radius_meters)"));
  v(field("radius_meters", r.radius_meters)
        .doc("Optional: search radius in meters for GPS filter (default: 500). Results include a distance_m "
             "column."));
  // Together with `date_to` this forms a closed range: the comparisons are >= and <=, so an item
  // captured exactly at either bound is kept.
  v(field("date_from", r.date_from)
        .doc("ISO 8601 date (YYYY-MM-DD) or full RFC3339 timestamp. Returns items\nwith captured_at >= this "
             "date."));
  v(field("date_to", r.date_to)
        .doc("ISO 8601 date (YYYY-MM-DD) or full RFC3339 timestamp. Returns items\nwith captured_at <= this "
             "date."));
  v(field("person", r.person)
        .doc("Substring match on the comma-separated `people` column (case-insensitive)."));
  v(field("caption_contains", r.caption_contains)
        .doc("Substring match on the `caption` column (case-insensitive). For\n"
             "full-text search across caption + transcription + ocr_text, use the\n"
             "`search_captions` tool instead."));
  v(field("item_type", r.item_type)
        .doc("Filter by item_type (\"photo\", \"video\", \"voice_memo\", \"time_entry\")."));
  v(field("identity_id", r.identity_id).doc("Filter by identity (e.g. \"household-main\")."));
  // Three states matter here: true, false and unset. False is a filter of its own, so code using
  // it has to test whether the value is present before testing what it is.
  v(field("has_location", r.has_location)
        .doc("When true, only items with non-null GPS coordinates. When false, only\n"
             "items without GPS. When omitted, no filter."));
  v(field("device_make", r.device_make)
        .doc("Substring match on the `device_make` column (case-insensitive)."));
  v(field("device_model", r.device_model)
        .doc(
            "Substring match on the `device_model` column (case-insensitive).\nExample: \"iPhone 12 Pro\"."));
}

// The search text is a plain string, not an optional, so the record has no way to say it was left
// out. An empty string is still a value to this type.
struct GetAssetParams {
  std::string search;
};

template <class V>
void describe(V& v, GetAssetParams& r) {
  v.record("GetAssetParams");
  v(codec::field("search", r.search).doc("File path substring or transcription text to search for"));
}

// The limit announced here is 20, lower than the 50 of the neighbouring search records, so the
// default can't be shared among them.
struct SearchTranscriptionsParams {
  std::string query;
  std::optional<std::uint32_t> limit;
};

template <class V>
void describe(V& v, SearchTranscriptionsParams& r) {
  v.record("SearchTranscriptionsParams");
  v(codec::field("query", r.query).doc("Text to search for in transcription field"));
  v(codec::field("limit", r.limit).doc("Max results (default 20)"));
}

// Both members may be unset, so an empty arguments object describes a whole request: the last 24
// hours, at most 50 items, by the announced defaults.
struct ListRecentItemsParams {
  std::optional<std::uint32_t> hours;
  std::optional<std::uint32_t> limit;
};

template <class V>
void describe(V& v, ListRecentItemsParams& r) {
  v.record("ListRecentItemsParams");
  v(codec::field("hours", r.hours).doc("Hours to look back (default 24)"));
  v(codec::field("limit", r.limit).doc("Max results (default 50)"));
}

// Has the same members as SearchByLocationParams but stays a separate type, because the overload
// of describe is chosen by record type and each tool needs its own name and wording.
struct SearchByPersonParams {
  std::string name;
  std::optional<std::uint32_t> limit;
};

template <class V>
void describe(V& v, SearchByPersonParams& r) {
  v.record("SearchByPersonParams");
  v(codec::field("name", r.name).doc("Person name to search for (case-insensitive substring match)"));
  v(codec::field("limit", r.limit).doc("Max results (default 50)"));
}

struct SearchByLocationParams {
  std::string name;
  std::optional<std::uint32_t> limit;
};

template <class V>
void describe(V& v, SearchByLocationParams& r) {
  v.record("SearchByLocationParams");
  // One name is tried against two columns, so a caller can't tell from the request alone which of
  // them will match.
  v(codec::field("name", r.name)
        .doc("Location name to search for (matches location_name or locality, case-insensitive)"));
  v(codec::field("limit", r.limit).doc("Max results (default 50)"));
}

struct SearchOcrParams {
  std::string query;
  std::optional<std::uint32_t> limit;
};

template <class V>
void describe(V& v, SearchOcrParams& r) {
  v.record("SearchOcrParams");
  v(codec::field("query", r.query).doc("Text to search for in OCR-extracted content from photos"));
  v(codec::field("limit", r.limit).doc("Max results (default 50)"));
}

struct SearchCaptionsParams {
  std::string query;
  // Free text as far as the type goes. The three column names appear in the description, and
  // another word would still fit this member.
  std::optional<std::string> column;
  std::optional<std::uint32_t> limit;
};

template <class V>
void describe(V& v, SearchCaptionsParams& r) {
  v.record("SearchCaptionsParams");
  // The text is a query language, not a literal phrase, so quotes, parentheses, colons and words
  // such as AND carry meaning. For instance, `sunset beach` asks for rows holding both words in
  // any order, while the same words inside double quotes must stand next to each other.
  v(codec::field("query", r.query)
        .doc("FTS5 MATCH query against the caption + transcription + ocr_text mirror.\n"
             "Supports the SQLite FTS5 query syntax: bare terms are AND-ed,\n"
             "`\"phrase search\"` for exact phrases, `NEAR(a b, 5)` for proximity,\n"
             "`term*` for prefix, `field:term` to restrict to a column\n"
             "(caption/transcription/ocr_text). Example: `\"sunset\" AND beach`."));
  v(codec::field("column", r.column)
        .doc("Restrict to a single column (\"caption\", \"transcription\", \"ocr_text\").\n"
             "When omitted, matches across all three."));
  v(codec::field("limit", r.limit).doc("Max results (default 50)"));
}

struct MonthTimelineParams {
  // Kept as text, so the type takes "2026-5" as readily as "2026-05"; the `YYYY-MM` form is a
  // request to the caller, not something this member enforces.
  std::string month;
};

template <class V>
void describe(V& v, MonthTimelineParams& r) {
  v.record("MonthTimelineParams");
  v(codec::field("month", r.month).doc("The month, `YYYY-MM`."));
}

struct FindVaultFilesParams {
  std::optional<std::string> name;
  std::optional<std::string> path_contains;
  std::optional<std::string> under;
  // A codec::Usize, where the other records in this header use a 32-bit count for their limits.
  std::optional<codec::Usize> limit;
};

template <class V>
void describe(V& v, FindVaultFilesParams& r) {
  v.record("FindVaultFilesParams");
  v(codec::field("name", r.name)
        .doc("Filename glob, e.g. `*.md`. Matched against the FILE NAME only, not the\npath. Defaults to "
             "`*`."));
  v(codec::field("path_contains", r.path_contains)
        .doc("Only return paths containing this substring, e.g. `/questions/` or\n"
             "`cloud/icloud/voice`. This is the `find -path \"*X*\"` case."));
  v(codec::field("under", r.under)
        .doc("Directory to search, absolute or vault-relative. Defaults to the vault\nroot."));
  // The promise depends on order: sorting has to come before the cut. Of 500 matches with the
  // default limit, the 200 most recently modified remain; cutting first would keep an arbitrary
  // 200.
  v(codec::field("limit", r.limit)
        .doc("Max results (default 200). Results are sorted newest-modified first, so\n"
             "a truncated answer still shows the most relevant files."));
}

struct ReadAppLogsParams {
  std::optional<std::uint32_t> lines;
};

template <class V>
void describe(V& v, ReadAppLogsParams& r) {
  v.record("ReadAppLogsParams");
  // The count runs backwards from the end of the log, so raising it reaches further into the past
  // and keeps the newest lines in the answer.
  v(codec::field("lines", r.lines).doc("Number of lines to read from end of log (default 100)"));
}

struct ParseTslogParams {
  std::string file_path;
  // Unset means the system timezone, so the same file can parse to different instants on machines
  // set to different zones. Giving a name makes the result independent of the host's setting.
  std::optional<std::string> timezone;
};

template <class V>
void describe(V& v, ParseTslogParams& r) {
  v.record("ParseTslogParams");
  v(codec::field("file_path", r.file_path).doc("Absolute path to a ts (timestamp log) file to parse"));
  v(codec::field("timezone", r.timezone).doc("IANA timezone name for parsing (default: system timezone)"));
}

}  // namespace tavrin::mcp
