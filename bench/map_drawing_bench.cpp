// The relationship map of a large growth map (2,000 parties, 200 assets: 40 places with four
// pieces each, every piece linking to the product) against the map view of the same snapshot.
// The network view builds the view, the graph and the drawing with every party shown, and
// should cost at most three times the view alone; the radar view builds the view and draws the
// radar, and should cost at most twice the view alone; the lifelines view builds the view, the
// graph from its window start and the life drawing, and should cost at most three times the
// view alone. The run exits 1 when a view misses its bound.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cstdio>
#include <map>
#include <string>

#include "decisions/i18n/drawing_words.h"
#include "decisions/life_records/scheme_words.h"
#include "decisions/naf_draw/life_span.h"
#include "decisions/naf_draw/life_svg.h"
#include "decisions/naf_draw/network_svg.h"
#include "decisions/naf_draw/radar/radar_svg.h"
#include "decisions/naf_graph/build_graph.h"
#include "decisions/naf_records/map_folders.h"
#include "decisions/naf_records/map_scheme.h"
#include "decisions/naf_records/map_view.h"

namespace {

using tavrin::decisions::NotesSnapshot;

constexpr int kParties = 2000;
constexpr int kPlaces = 40;
constexpr int kPiecesPerPlace = 4;
constexpr const char* kSectors[] = {"organic", "audience", "team", "referrals", "partner_sales", "paid"};
constexpr const char* kEvents[] = {"visited", "replied", "met", "asked", "signed", "wrote"};

std::string date(int n) {
  return fmt::format("2025-{:02}-{:02}", 1 + n % 6, 1 + n % 28);
}

std::string piece_slug(int n) {
  return fmt::format("piece{}", n);
}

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

void BM_MapView(benchmark::State& state) {
  for (auto _ : state) {
    auto screen = tavrin::decisions::growth_map_view(snapshot(), "big", "2025-06-30", 14);
    if (!screen) state.SkipWithError("no map view");
    benchmark::DoNotOptimize(screen);
  }
}
BENCHMARK(BM_MapView)->Unit(benchmark::kMillisecond);

void BM_NetworkView(benchmark::State& state) {
  namespace d = tavrin::decisions;
  const auto words = d::english_drawing_words(*d::map_scheme_words(d::Edition::brimlo));
  std::size_t bytes = 0, nodes = 0;
  for (auto _ : state) {
    auto screen = d::growth_map_view(snapshot(), "big", "2025-06-30", 14);
    auto graph = d::growth_map_graph(snapshot(), "big", "2025-01-01", "2025-06-30");
    if (!screen || !graph) {
      state.SkipWithError("no map");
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
  state.counters["svg_bytes"] = static_cast<double>(bytes);
  state.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_NetworkView)->Unit(benchmark::kMillisecond);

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

// Keeps each benchmark's time per iteration beside the usual console output.
class TimesReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  TimesReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto& t = reporter.times;
  const auto view = t.find("BM_MapView");
  if (view == t.end() || view->second <= 0) return 0;  // the map view was filtered out: nothing to compare
  struct Bound {
    const char* name;
    const char* label;
    double most;
  };
  int status = 0;
  for (const Bound& b :
       {Bound{"BM_NetworkView", "network view", 3.0}, Bound{"BM_RadarView", "radar view", 2.0},
        Bound{"BM_LifelinesView", "lifelines view", 3.0}}) {
    const auto it = t.find(b.name);
    if (it == t.end()) continue;
    const double ratio = it->second / view->second;
    const bool met = ratio <= b.most;
    std::printf("%s: %.2fx the map view, goal at most %.0fx: %s\n", b.label, ratio, b.most,
                met ? "met" : "MISSED");
    if (!met) status = 1;
  }
  return status;
}
