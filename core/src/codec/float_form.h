// Shortest round-trip text of floating-point numbers, in the form our JSON files and error texts
// use: plain decimals with at least one fractional digit ("57.0", "0.0001", "1234.5") inside a
// window of magnitudes, scientific form outside it ("1e16", "1.5e-7", "1e-7").
//
// Single-precision values are written from their own shortest form (0.1f is "0.1"), with a
// narrower plain window. Non-finite values have no JSON form; these functions write "NaN",
// "inf" or "-inf" and JSON writers put null in their place.
#pragma once

#include <string>

namespace tavrin::codec {

void append_f64(std::string& out, double value);
void append_f32(std::string& out, float value);

std::string format_f64(double value);
std::string format_f32(float value);

}  // namespace tavrin::codec
