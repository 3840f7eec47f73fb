// Numbers as messages and log lines print them, independent of the C locale.
#pragma once

#include <cstdint>
#include <string>

namespace tavrin::text {

// The shortest decimal that reads back as the same double, never with an exponent; a whole
// number has no decimal point: 2.0 gives "2", 0.1 gives "0.1", 1e21 gives
// "1000000000000000000000", -0.0 gives "-0". NaN gives "NaN", infinities "inf" and "-inf".
std::string decimal_text(double value);

// Exactly `decimals` digits after the point, correctly rounded (ties of the exact binary
// value go to even): fixed_text(12.345, 1) gives "12.3", fixed_text(0.0, 2) gives "0.00".
std::string fixed_text(double value, int decimals);

// Decimal digits, "-" in front of a negative number, no grouping.
std::string int_text(std::int64_t value);

// Decimal digits with "," before every group of three counted from the right, "-" in front of a
// negative number: 1234567 gives "1,234,567", -1000 gives "-1,000". The unsigned form takes
// counts past the signed range.
std::string group_thousands(std::int64_t n);
std::string group_thousands(std::uint64_t n);

}  // namespace tavrin::text
