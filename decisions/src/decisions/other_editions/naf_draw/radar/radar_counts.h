// The numbers and texts the radar writes into its cells and under its disc: counts that may
// be lower bounds, the market caption, and per-ring tallies of stuck and rising parties.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "decisions/other_editions/naf_draw/radar/map_screen_records.h"
#include "decisions/other_editions/naf_records/map_count.h"

namespace tavrin::decisions {

// "12", "≥3" for at least 3, "?" for unknown.
std::string count_text(const Count& count);

// "THE MARKET · ~<n>[ <what>] · ESTIMATE" in upper case, shortened to the first form of at
// most `max_chars` characters (the bare "THE MARKET · ~<n>" when none fits). The cited market
// line's count wins over the estimate; with neither there is no caption.
std::optional<std::string> radar_market_caption(
    const RadarScreen& screen, std::size_t max_chars = std::numeric_limits<std::size_t>::max());

// The count of the first cell with this sector and ring (unknown without one). With an owner,
// that owner's parties: exact only where the cell is exact and has no anonymous tallies, else
// a lower bound, or unknown when the owner has none there.
Count cell_count(const RadarScreen& screen, std::string_view sector, std::uint64_t ring,
                 const std::optional<std::string>& owner);

// One band's count as drawn. `muted` marks a kind view's cell with nothing of that kind.
struct BandCount {
  std::string text;
  std::uint64_t paying = 0;
  bool unknown = false;
  bool muted = false;
  friend bool operator==(const BandCount&, const BandCount&) = default;
};

// The count of one ring, or of the folded inner band (rings 5 to 8 together), optionally for
// one owner and for one party kind.
BandCount band_count(const RadarScreen& screen, std::string_view sector, bool inner_band, std::uint64_t ring,
                     const std::optional<std::string>& owner, const std::optional<std::string>& kind);

// The board's stuck parties of this sector, counted by their ring; rings without any absent.
std::map<std::uint64_t, std::uint64_t> count_stuck_by_ring(const RadarScreen& screen,
                                                           std::string_view sector);

// The same for every sector at once (keyed by the sector, a view into `screen`): one pass
// over the board where the drawing asks for each of its sectors.
std::map<std::string_view, std::map<std::uint64_t, std::uint64_t>> count_stuck_by_sector_and_ring(
    const RadarScreen& screen);

// The board's moves of this sector that went inwards (or arrived) to ring 1 or higher,
// counted by the ring they reached.
std::map<std::uint64_t, std::uint64_t> count_inward_moves_by_ring(const RadarScreen& screen,
                                                                  std::string_view sector);

}  // namespace tavrin::decisions
