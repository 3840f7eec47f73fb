// A who file: one person or organisation, described once for all the maps of a scheme, in the
// scheme's who folder. Besides identity keys it says whether the person asked not to be
// contacted and, under `## Connections`, how members of the team know them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "decisions/other_editions/naf_records/citation.h"
#include "decisions/other_editions/naf_records/map_folders.h"
#include "decisions/other_editions/naf_records/problem.h"

namespace tavrin::decisions {

enum class Degree { first, second };  // written "1st" and "2nd"
constexpr auto describe_enum(Degree) {
  using W = codec::EnumWord<Degree>;
  return std::array{W{Degree::first, "1st"}, W{Degree::second, "2nd"}};
}

struct Connection {
  std::string member;   // the team member who knows the person
  std::string network;  // where they are connected
  Degree degree = Degree::first;
  std::optional<std::string> via;    // a second degree's who slug in between
  std::optional<std::string> since;  // YYYY-MM-DD
  Citation source;
  std::string file;
  std::uint64_t line = 0;
  friend bool operator==(const Connection&, const Connection&) = default;
};

struct WhoRecord {
  std::string slug;  // file name less folders and ".md"
  std::string file;
  std::string type;  // "person", "organisation" or "unknown"
  std::string name;  // the slug when absent
  std::vector<Connection> connections;
  std::optional<std::string> organisation;
  std::optional<std::string> do_not_contact;  // a valid date
  std::optional<std::string> domain;
  std::optional<std::string> market;
  std::optional<std::string> registry_id;
};

// Reads one who file, appending its problems.
WhoRecord parse_who_record(const RecordText& file, Problems& problems);

// "- <member> · <network> · <1st|2nd via who> [· since YYYY-MM-DD]… — source: <citation>", or
// the message of the first fault. `file` and `line` are left for the caller.
Result<Connection> parse_connection_line(std::string_view line);

}  // namespace tavrin::decisions
