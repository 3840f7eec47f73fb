// The town table the service carries: GeoNames towns (CC BY 4.0) as one gzip member named
// "towns.tsv", built by scripts/fetch-towns and embedded at build time.
#pragma once

#include <string_view>

namespace tavrin::utils {

// The compressed bytes, valid for the life of the process.
std::string_view embedded_towns_gzip();

}  // namespace tavrin::utils
