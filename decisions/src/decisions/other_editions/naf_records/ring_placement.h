// A party's ring, computed from the dated events about it (never read from its file): the
// highest ring a counted event reaches, the line that put it there, and since when. An old
// renewal stops counting after the map's returning window, and a lapse wipes out the rings
// from first use up that were reached before it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "codec/describe.h"
#include "decisions/other_editions/naf_records/log_lines.h"
#include "decisions/other_editions/naf_records/map_file.h"

namespace tavrin::decisions {

struct Placement {
  std::uint64_t ring = 0;
  std::string ring_name;
  std::optional<LogLine> because;  // none when nothing counts
  std::optional<std::string> since;
  friend bool operator==(const Placement&, const Placement&) = default;
};
template <class V>
void describe(V& v, Placement& r) {
  using codec::field;
  v.record("Placement");
  v(field("ring", r.ring));
  v(field("ring_name", r.ring_name));
  v(field("because", r.because));
  v(field("since", r.since));
}

// Places a party by the log lines about it (its own and those of the deals that list it, in
// any order) on the map's rings as of `today`. Lines with an invalid date or one after today
// are left out; an invalid today limits nothing and lets no returning event expire.
Placement place_in_ring(std::span<const LogLine> lines, const MapFile& map, std::string_view today,
                        std::int64_t returning_window_days);

}  // namespace tavrin::decisions
