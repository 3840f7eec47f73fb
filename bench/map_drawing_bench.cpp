// The drawings of a large growth map (2,000 parties, 200 assets: 40 places with four pieces
// each, every piece linking to the product) against the map view of the same snapshot, each
// drawn as the desktop asks for it (draw_map_views): the network view (every party shown) should
// cost at most 2.5 times the view alone, the radar at most 1.7 times, the lifelines view at
// most 2.5 times. The view and the three drawings take turns (A, B, A, B), five rounds of a
// fixed number of each; a drawing's ratio is the median of its rounds' ratios. The host's load
// and CPU steal are printed beside the figures, and the run exits 1 when a view misses its
// bound. With --benchmark_filter=... the Google Benchmark cases run instead, for profiles.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "decisions/i18n/drawing_words.h"
#include "decisions/other_editions/life_records/scheme_words.h"
#include "decisions/other_editions/naf_draw/entry.h"
#include "decisions/other_editions/naf_draw/life_span.h"
#include "decisions/other_editions/naf_draw/life_svg.h"
#include "decisions/other_editions/naf_draw/network_svg.h"
#include "decisions/other_editions/naf_draw/radar/radar_svg.h"
#include "decisions/other_editions/naf_graph/build_graph.h"
#include "decisions/other_editions/naf_records/map_folders.h"
#include "decisions/other_editions/naf_records/map_scheme.h"
#include "decisions/other_editions/naf_records/map_view.h"
#include "host_load.h"

namespace {

using tavrin::decisions::NotesSnapshot;

// Builds a synthetic set of notes in memory, then times the map view and the drawings made from
// it. A plain run goes through seconds_of, draw_view and map_view_only, and turns paired timings
// into ratios judged by their median. The registered BM_ cases take the same snapshot through the
// lower-level calls, so a profile can tell view, graph and drawing apart. The snapshot is built
// once and shared by both ways of running.
constexpr int kParties = 2000;
constexpr int kPlaces = 40;
constexpr int kPiecesPerPlace = 4;
constexpr const char* kSectors[] = {"organic", "audience", "team", "referrals", "partner_sales", "paid"};
constexpr const char* kEvents[] = {"visited", "replied", "met", "asked", "signed", "wrote"};

// Any n from 0 up gives a real date from January to June 2025, as days stop at 28. For n = 40 the
// month is 1 + 4 and the day 1 + 12, so 2025-05-13.
std::string date(int n) {
  return fmt::format("2025-{:02}-{:02}", 1 + n % 6, 1 + n % 28);
}

// Used for the piece's file name and for the "via" references in party logs, so both change
// together.
std::string piece_slug(int n) {
  return fmt::format("piece{}", n);
}

// Produces 4,201 files: the map, 2,000 who notes, 2,000 party notes, 40 places and 160 pieces.
// Everything follows from the indexes, so each run draws the same map.
NotesSnapshot large_growth_map() {
  NotesSnapshot notes;
  const std::string dir = "Notes/brimlo/maps/big/";
  notes.files[dir + "map.md"] =
      "---\nrecord: map\nname: Big\nteam: [ana, bo]\nshared: [~/work]\n---\n\n## Sources\n\n"
      "- organic: analytics: site — rings 1-2\n- referrals: said: customers — rings 2-8\n";
  const int pieces = kPlaces * kPiecesPerPlace;
  for (int i = 0; i < kParties; ++i) {
    notes.files[fmt::format("Notes/brimlo/who/w{}.md", i)] =
        fmt::format("---\nrecord: who\ntype: person\nname: Who {}\n---\n", i);
    std::string log = "\n## Log\n\n";
    // Each party gets six entries, one of each event, and the three with even k refer to a piece.
    // Dates are not in order: party 0 starts with 2025-01-01, 2025-06-12, 2025-05-23. The modulo
    // keeps each reference within the pieces written below.
    for (int k = 0; k < 6; ++k)
      log +=
          fmt::format("- {} · {} · step {}{} — source: mail: thread {}\n", date(i + k * 11),
                      kEvents[(i + k) % 6], k, k % 2 == 0 ? " · via " + piece_slug((i + k) % pieces) : "", i);
    notes.files[fmt::format("{}parties/p{}.md", dir, i)] = fmt::format(
        "---\nrecord: party\nwho: w{}\nkind: customer\nidentity: anonymous\nsector: {}\nowner: {}\n---\n{}",
        i, kSectors[i % 6], i % 2 ? "ana" : "bo", log);
  }
  for (int p = 0; p < kPlaces; ++p) {
    notes.files[fmt::format("{}assets/place{}.md", dir, p)] = fmt::format(
        "---\nrecord: asset\nkind: place\ntype: site\nname: Place {}\nsector: {}\nowner: ana\n---\n\n"
        "## Links\n\n- product — source: said: Ana\n\n## Pieces\n\n- {} · pages — source: said: Ana\n\n"
        "## Log\n\n- {} · launched · opened — source: said: Ana\n",
        p, kSectors[p % 6], 10 + p, date(p));
    for (int k = 0; k < kPiecesPerPlace; ++k) {
      // Numbers the pieces 0 to 159 without gaps: place 3 with k = 2 gives 14, and the last place
      // ends at 159. Party logs count on this range.
      const int n = p * kPiecesPerPlace + k;
      notes.files[fmt::format("{}assets/{}.md", dir, piece_slug(n))] = fmt::format(
          "---\nrecord: asset\nkind: piece\ntype: post\nname: Piece {}\nsector: {}\npart_of: place{}\n---\n\n"
          "## Links\n\n- product · {} followed · 2025-01-01..2025-01-31 — source: analytics: site\n\n"
          "## Log\n\n- {} · published · out — source: said: Ana\n",
          n, kSectors[p % 6], p, 5 + n, date(n));
    }
  }
  return notes;
}

const NotesSnapshot& snapshot() {
  static const NotesSnapshot notes = large_growth_map();
  return notes;
}

// The drawings as the desktop asks for them; the SVG's size, so nothing is left out.
std::size_t draw_view(std::string_view view) {
  namespace d = tavrin::decisions;
  // Looked up once and kept, so repeated drawings don't pay for it.
  static const auto words = *d::map_scheme_words(d::Edition::brimlo);
  d::ViewOpts options;
  // Each option is switched on for one view only: who_pays for "map", which is the radar, and
  // show_people for "network".
  options.who_pays = view == "map";
  options.show_people = view == "network";
  const auto svg = d::draw_map_views(snapshot(), "big", view, "2025-06-30", words, d::UiLocale{}, options);
  // A failed drawing would return early and look fast, so the run stops instead of reporting a
  // ratio.
  if (!svg) std::abort();
  return svg->size();
}
// The denominator of every ratio. It uses the same snapshot, map name and day as draw_view;
// returning a size gives seconds_of a result to keep in use.
std::size_t map_view_only() {
  const auto screen = tavrin::decisions::growth_map_view(snapshot(), "big", "2025-06-30", 14);
  if (!screen) std::abort();
  return screen->board.by_party.size();
}

void BM_MapView(benchmark::State& state) {
  for (auto _ : state) {
    auto screen = tavrin::decisions::growth_map_view(snapshot(), "big", "2025-06-30", 14);
    if (!screen) state.SkipWithError("no map view");
    benchmark::DoNotOptimize(screen);
  }
}
BENCHMARK(BM_MapView)->Unit(benchmark::kMillisecond);

// Times the whole chain in each iteration: view, graph, settings taken from the view, then the
// SVG. Only the words are prepared beforehand.
void BM_NetworkView(benchmark::State& state) {
  namespace d = tavrin::decisions;
  const auto words = d::english_drawing_words(*d::map_scheme_words(d::Edition::brimlo));
  std::size_t bytes = 0, nodes = 0;
  for (auto _ : state) {
    auto screen = d::growth_map_view(snapshot(), "big", "2025-06-30", 14);
    auto graph = d::growth_map_graph(snapshot(), "big", "2025-01-01", "2025-06-30");
    if (!screen || !graph) {
      state.SkipWithError("no map");
      // Leaves the loop before either empty result is dereferenced.
      break;
    }
    const auto seed = d::network_view_seed(*screen);
    d::NetworkSettings settings;
    settings.sectors = seed.sectors;
    settings.team_owners = seed.team_members;
    settings.uncounted_sectors = seed.uncounted_sectors;
    settings.show_people = true;
    const std::string svg = d::draw_graph_svg(*graph, settings, words);
    bytes = svg.size();
    nodes = graph->nodes.size();
    benchmark::DoNotOptimize(svg);
  }
  // Sizes from the last iteration, shown beside the time so that a change in speed can be told
  // from a change in the amount drawn.
  state.counters["svg_bytes"] = static_cast<double>(bytes);
  state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_NetworkView)->Unit(benchmark::kMillisecond);

// The radar is drawn from the view alone, so no graph is built here, unlike in the network and
// lifelines cases.
void BM_RadarView(benchmark::State& state) {
  namespace d = tavrin::decisions;
  const auto words = *d::map_scheme_words(d::Edition::brimlo);
  d::RadarSettings settings;
  settings.who_pays = true;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto screen = d::growth_map_view(snapshot(), "big", "2025-06-30", 14);
    if (!screen) {
      state.SkipWithError("no map view");
      break;
    }
    const std::string svg = d::draw_radar_svg(*screen, settings, words, d::UiLocale{});
    bytes = svg.size();
    benchmark::DoNotOptimize(svg);
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_RadarView)->Unit(benchmark::kMillisecond);

void BM_LifelinesView(benchmark::State& state) {
  namespace d = tavrin::decisions;
  const auto words = d::english_drawing_words(*d::map_scheme_words(d::Edition::brimlo));
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto screen = d::growth_map_view(snapshot(), "big", "2025-06-30", 14);
    // The graph starts where life_window_start puts it for this day, not at the fixed 2025-01-01
    // of the network case.
    auto graph = d::growth_map_graph(snapshot(), "big", d::life_window_start("2025-06-30"), "2025-06-30");
    if (!screen || !graph) {
      state.SkipWithError("no map");
      break;
    }
    d::LifeSettings settings = d::life_drawing_settings(*screen);
    settings.today = "2025-06-30";
    const std::string svg = d::draw_life_svg(*graph, settings, words);
    bytes = svg.size();
    benchmark::DoNotOptimize(svg);
  }
  state.counters["svg_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LifelinesView)->Unit(benchmark::kMillisecond);

// The parts of the network view on their own, to see where its time goes.
void BM_GraphOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto graph = tavrin::decisions::growth_map_graph(snapshot(), "big", "2025-01-01", "2025-06-30");
    benchmark::DoNotOptimize(graph);
  }
}
BENCHMARK(BM_GraphOnly)->Unit(benchmark::kMillisecond);

// The graph is built before the loop, so only draw_graph_svg is timed. With no view to take
// settings from, sectors and owners are spelled out and must match kSectors and the map's team.
void BM_DrawingOnly(benchmark::State& state) {
  namespace d = tavrin::decisions;
  const auto words = d::english_drawing_words(*d::map_scheme_words(d::Edition::brimlo));
  const auto graph = d::growth_map_graph(snapshot(), "big", "2025-01-01", "2025-06-30");
  d::NetworkSettings settings;
  settings.sectors = {"organic", "audience", "team", "referrals", "partner_sales", "paid"};
  settings.team_owners = {"ana", "bo"};
  settings.show_people = true;
  for (auto _ : state) {
    const std::string svg = d::draw_graph_svg(*graph, settings, words);
    benchmark::DoNotOptimize(svg);
  }
}
BENCHMARK(BM_DrawingOnly)->Unit(benchmark::kMillisecond);

// Returns the mean seconds per call, so times must be above zero. Summing the results and handing
// the sum to DoNotOptimize keeps the work from being dropped.
double seconds_of(int times, const std::function<std::size_t()>& work) {
  const auto t0 = std::chrono::steady_clock::now();
  std::size_t sink = 0;
  for (int i = 0; i < times; ++i) sink += work();
  benchmark::DoNotOptimize(sink);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / times;
}

// Takes a copy because it sorts, leaving the caller's rounds in order. The list must not be empty;
// an even count gives the upper of the two middle values.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark", 11) == 0) {
      // One argument starting with "--benchmark" hands the whole run to Google Benchmark; no bound
      // is checked and the exit code is 0.
      benchmark::Initialize(&argc, argv);
      benchmark::RunSpecifiedBenchmarks();
      benchmark::Shutdown();
      return 0;
    }
  struct Bound {
    const char* view;
    const char* label;
    double most;
  };
  // The view names are both what draw_view passes on and the keys of ratios.
  const Bound bounds[] = {
      {"network", "network view", 2.5}, {"map", "radar view", 1.7}, {"lifelines", "lifelines view", 2.5}};
  constexpr int kRounds = 5, kTimes = 5;
  (void)seconds_of(2, map_view_only);  // untimed: the first touch of everything
  // Draws each view once untimed, so the shared snapshot and the words exist before the first
  // measured round.
  for (const Bound& b : bounds) (void)seconds_of(1, [&] { return draw_view(b.view); });
  // Started after the warm-up, so the steal printed covers the measured rounds.
  bench::HostLoad host;
  std::map<std::string, std::vector<double>> ratios;
  std::vector<double> views;
  for (int round = 0; round < kRounds; ++round)
    for (const Bound& b : bounds) {
      // The view is timed anew right before each drawing, so a slow spell on the host tends to hit
      // both halves of a ratio. Over the run this gives 15 view times and five ratios per drawing.
      const double view = seconds_of(kTimes, map_view_only);
      const double drawing = seconds_of(kTimes, [&] { return draw_view(b.view); });
      views.push_back(view);
      ratios[b.view].push_back(drawing / view);
    }
  std::printf("map view: median %.1f ms (%s)\n", median(views) * 1e3, host.text().c_str());
  int status = 0;
  for (const Bound& b : bounds) {
    const auto& r = ratios[b.view];
    // One disturbed round doesn't decide the verdict: ratios 2.1, 2.4, 2.3, 3.9 and 2.2 have the
    // median 2.3 and meet a bound of 2.5, while the 3.9 still shows as the maximum.
    const double m = median(r);
    const bool met = m <= b.most;
    std::printf("%s: median %.2fx the map view (min %.2f, max %.2f), goal at most %.1fx: %s\n", b.label, m,
                *std::min_element(r.begin(), r.end()), *std::max_element(r.begin(), r.end()), b.most,
                met ? "met" : "MISSED");
    // Only noted here, so the remaining views are still judged and printed.
    if (!met) status = 1;
  }
  std::printf("%s\n", host.text().c_str());
  return status;
}
