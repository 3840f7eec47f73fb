// The one reader of decimal numbers written in map records (an amount, a probability, a
// budget): what a person or an agent types, read the same on every machine.
#pragma once

#include <optional>
#include <string_view>

namespace tavrin::decisions {

// One optional leading "+" or "-", then digits with an optional fraction and exponent
// ("12", "-1.5", ".5", "3.", "2e3", "1E-2"), or "inf", "infinity" or "nan" in any case. No
// blanks, no hexadecimal, no grouping. A value too large for a double reads as an infinity,
// one too small as zero (keeping its sign). The C locale plays no part. None for anything else.
std::optional<double> parse_decimal_number(std::string_view text);

}  // namespace tavrin::decisions
