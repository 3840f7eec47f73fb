// The offline geocoder's first batch in a helper process: inflating and indexing the carried
// town table, then naming 200 coordinates spread over the inhabited world. Measured against
// just inflating the table and splitting it into lines and fields, in the same run: the index
// and the batch may take at most twice that. Processor time of this thread, best of five runs
// each (the wall time of a loaded machine also counts its waits). Prints both and exits 1 when
// the bound is missed.
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "host_load.h"
#include "utils/offline_geocoder.h"
#include "utils/towns_table.h"

namespace {

using tavrin::utils::build_town_index_from_gzip;
using tavrin::utils::embedded_towns_gzip;
using tavrin::utils::reverse_geocode_in;

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The baseline: inflate the member and cut every line into its fields, nothing more.
std::size_t inflate_and_split(std::string_view gz) {
  std::string text(8 << 20, '\0');
  z_stream z{};
  inflateInit2(&z, 16 + MAX_WBITS);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::size_t used = 0;
  for (;;) {
    if (used == text.size()) text.resize(text.size() * 2);
    z.next_out = reinterpret_cast<Bytef*>(text.data() + used);
    z.avail_out = static_cast<uInt>(text.size() - used);
    int rc = inflate(&z, Z_NO_FLUSH);
    used = text.size() - z.avail_out;
    if (rc != Z_OK) break;
  }
  inflateEnd(&z);
  text.resize(used);
  std::size_t fields = 0;
  std::string_view rest = text;
  std::vector<std::string_view> parts;
  while (!rest.empty()) {
    auto eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    parts.clear();
    for (std::size_t start = 0;;) {
      auto tab = line.find('\t', start);
      parts.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    fields += parts.size();
  }
  return fields;
}

std::vector<std::pair<double, double>> coordinates() {
  std::vector<std::pair<double, double>> out;
  for (int i = 0; i < 200; ++i) out.emplace_back(-40.0 + (i * 37) % 100, -120.0 + (i * 53) % 260 + 0.123);
  return out;
}

template <class F>
double best_of_five(F run) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    double start = thread_seconds();
    run();
    best = std::min(best, thread_seconds() - start);
  }
  return best;
}

}  // namespace

int main() {
  const bench::HostLoadLine host;  // the host's load and steal, printed as the run ends
  const std::string_view gz = embedded_towns_gzip();
  std::size_t sink = 0;
  const double baseline = best_of_five([&] { sink += inflate_and_split(gz); });
  const auto coords = coordinates();
  std::size_t named = 0;
  const double batch = best_of_five([&] {
    auto index = build_town_index_from_gzip(gz);
    named = 0;
    for (auto [lat, lon] : coords)
      if (reverse_geocode_in(index, lat, lon).locality) ++named;
  });
  std::printf("inflate and split: %.1f ms (%zu fields)\n", baseline * 1000, sink / 5);
  std::printf("index and 200 lookups: %.1f ms (%zu named), %.2f times the baseline\n", batch * 1000, named,
              batch / baseline);
  if (batch > 2 * baseline) {
    std::printf("FAILED: more than twice the baseline\n");
    return 1;
  }
  return 0;
}
