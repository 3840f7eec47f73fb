// Text readers behind a photo's facts: the people named in its XMP face regions, and a UTC
// offset such as EXIF's OffsetTimeOriginal. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::utils {

// The names of the first XMP packet's face regions ("mwg-rs:Name" values first, then
// "MPReg:PersonDisplayName"), as attribute values or element text, trimmed, with &amp;, &apos;
// and &quot; decoded; each name once, in the order first found. A plain text scan.
std::vector<std::string> xmp_people_names(std::string_view file_bytes);

// "+05:30" → 19800, "-03:00" → -10800 (blanks around allowed, digits not counted); none for
// "Z", "+0530", "05:30", "+05:30:00".
std::optional<std::int64_t> parse_utc_offset_seconds(std::string_view text);

}  // namespace tavrin::utils
