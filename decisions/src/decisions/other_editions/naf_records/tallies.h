// `tallies.md` of a map: people counted, not named one by one (a crowd of readers, a count of
// downloads), one per line: "- <date> · <sector> · <ring> · <count> · <what> — source: …".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decisions/other_editions/naf_records/citation.h"
#include "decisions/other_editions/naf_records/map_file.h"
#include "decisions/other_editions/naf_records/map_folders.h"
#include "decisions/other_editions/naf_records/problem.h"

namespace tavrin::decisions {

struct Tally {
  std::string date;        // valid YYYY-MM-DD
  std::string sector;      // a sector of the scheme; a former word already replaced
  std::uint64_t ring = 0;  // index of one of the map's rings
  std::uint64_t count = 0;
  std::string what;
  std::optional<std::string> via;
  Citation source;
  std::uint64_t line = 0;  // in tallies.md, frontmatter lines counted
  friend bool operator==(const Tally&, const Tally&) = default;
};

// The accepted tallies; each refused line is reported once with its line number. The map file
// gives the scheme's sectors and the map's rings.
std::vector<Tally> parse_tallies(const RecordText& file, const MapFile& map, Problems& problems);

}  // namespace tavrin::decisions
