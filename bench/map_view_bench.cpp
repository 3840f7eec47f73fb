// The map view of a large growth map (5,000 parties, 2,000 deals, 500 assets, 50,000 log lines,
// 5,000 who files) against loading and analysing the same snapshot: placing every party on
// three dates, the summary, the board and the next actions should cost at most as much again
// as the reading.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <string>

#include "benchmark_bounds.h"
#include "decisions/other_editions/naf_records/map_analysis.h"
#include "decisions/other_editions/naf_records/map_folders.h"
#include "decisions/other_editions/naf_records/map_view.h"

namespace {

using tavrin::decisions::NotesSnapshot;

// These counts give the 50,000 log lines: 8 for each party, 4 for each deal and 4 for each asset
// make 40,000 + 8,000 + 2,000. kParties is also the number of who files and the modulus that keeps
// links on files that exist.
constexpr int kParties = 5000;
constexpr int kDeals = 2000;
constexpr int kAssets = 500;
constexpr const char* kEvents[] = {"visited", "replied",   "met",   "asked",
                                   "signed",  "first_use", "wrote", "note"};
constexpr const char* kSectors[] = {"organic", "audience", "team", "referrals", "partner_sales", "paid"};

// The day stops at 28, so it is valid in every month. Month and day move on together: 14 gives
// 2025-03-15, and the dates repeat after 84 steps.
std::string date(int n) {
  return fmt::format("2025-{:02}-{:02}", 1 + n % 12, 1 + n % 28);
}

constexpr const char* kAssetEvents[] = {"launched", "published", "sent", "held"};

// N comes from the array, so the event index wraps at the right length for either table. Dates
// move by 7 a line and come out of order: seed 0 gives 2025-01-01, 2025-08-08, then 2025-03-15. A
// party's eight lines hold each of the eight events once.
template <std::size_t N>
std::string log_lines(int seed, int count, const char* const (&events)[N]) {
  std::string out = "\n## Log\n\n";
  for (int i = 0; i < count; ++i)
    out += fmt::format("- {} · {} · step {} — source: mail: thread {}\n", date(seed + i * 7),
                       events[(seed + i) % N], i, seed);
  return out;
}

NotesSnapshot large_growth_map() {
  NotesSnapshot notes;
  const std::string dir = "Notes/brimlo/maps/big/";
  notes.files[dir + "map.md"] =
      "---\nrecord: map\nname: Big\nteam: [ana, bo]\nshared: [~/work]\n---\n\n## Sources\n\n"
      "- organic: analytics: site — rings 1-2\n- referrals: said: customers — rings 2-8\n";
  for (int i = 0; i < kParties; ++i) {
    // Every fifth who file is a person of the organisation before it.
    const bool person = i % 5 == 4;
    // The first person is w4, so i - 1 never drops below zero, and it always lands on an
    // organisation: w4 belongs to w3, w9 to w8. The second connection names the next who file and
    // wraps at the end, so w4999 goes via w0.
    notes.files[fmt::format("Notes/brimlo/who/w{}.md", i)] = fmt::format(
        "---\nrecord: who\ntype: {}\nname: Who {}\n{}---\n\n## Connections\n\n"
        "- ana · LinkedIn · 1st · since {} — source: said: Ana\n- bo · club · 2nd via w{} — source: said: "
        "Bo\n",
        person ? "person" : "organisation", i, person ? fmt::format("organisation: w{}\n", i - 1) : "",
        date(i), (i + 1) % kParties);
    notes.files[fmt::format("{}parties/p{}.md", dir, i)] = fmt::format(
        "---\nrecord: party\nwho: w{}\nkind: customer\nidentity: anonymous\nsector: {}\nowner: ana\nvalue: "
        "paying\namount: 100\n"
        "currency: EUR\nper: month\n{}---\n{}",
        i, kSectors[i % 6], i % 3 == 0 ? fmt::format("next_step: call\ndue: {}\n", date(i * 3)) : "",
        log_lines(i, 8, kEvents));
  }
  // The two parties of a deal always differ: they could only meet if 4i + 1 were a multiple of
  // 5,000, and it is odd. Deal 1999 names p997 and p3994.
  for (int i = 0; i < kDeals; ++i)
    notes.files[fmt::format("{}opportunities/o{}.md", dir, i)] = fmt::format(
        "---\nrecord: opportunity\ntitle: Deal {}\nkind: deal\nsector: referrals\nstatus: {}\nparties: [p{}, "
        "p{}]\n"
        "next_step: send terms\ndue: {}\n---\n{}",
        i, i % 4 == 0 ? "won" : "open", (i * 3) % kParties, (i * 7 + 1) % kParties, date(i),
        log_lines(i, 4, kEvents));
  for (int i = 0; i < kAssets; ++i)
    notes.files[fmt::format("{}assets/a{}.md", dir, i)] = fmt::format(
        "---\nrecord: asset\nname: Asset\nkind: place\ntype: newsletter\nsector: audience\n---\n\n## "
        "Pieces\n\n"
        "- {} · issues sent — source: said: Ana\n{}",
        i, log_lines(i, 4, kAssetEvents));
  return notes;
}

const NotesSnapshot& snapshot() {
  // Built on the first call and kept until the process ends. Both benchmarks fetch it before their
  // timing loop, so generating the files is not timed.
  static const NotesSnapshot notes = large_growth_map();
  return notes;
}

void BM_LoadAndAnalyse(benchmark::State& state) {
  const NotesSnapshot& notes = snapshot();
  for (auto _ : state) {
    auto map = tavrin::decisions::load_growth_map(notes, "big");
    auto analysis = tavrin::decisions::analyse_growth_map(*map);
    benchmark::DoNotOptimize(analysis);
  }
}
BENCHMARK(BM_LoadAndAnalyse)->Unit(benchmark::kMillisecond);

void BM_BuildMapView(benchmark::State& state) {
  const NotesSnapshot& notes = snapshot();
  for (auto _ : state) {
    auto screen = tavrin::decisions::growth_map_view(notes, "big", "2025-06-15", 14);
    if (!screen) state.SkipWithError("no map view");
    benchmark::DoNotOptimize(screen);
  }
  // What the view worked through, to see that the generated map reads as meant.
  const auto map = tavrin::decisions::load_growth_map(notes, "big");
  const auto analysis = tavrin::decisions::analyse_growth_map(*map);
  // Counted after the loop, so outside the timing. The sum comes to 50,000 when every generated
  // log line was read.
  std::size_t lines = 0;
  for (const auto& p : analysis.parties) lines += p.log.size();
  for (const auto& o : analysis.opportunities) lines += o.log.size();
  for (const auto& a : analysis.assets) lines += a.log.size();
  state.counters["parties"] = static_cast<double>(analysis.parties.size());
  state.counters["deals"] = static_cast<double>(analysis.opportunities.size());
  state.counters["assets"] = static_cast<double>(analysis.assets.size());
  state.counters["who"] = static_cast<double>(analysis.who.size());
  state.counters["log_lines"] = static_cast<double>(lines);
  state.counters["problems"] = static_cast<double>(analysis.problems.size());
  state.counters["placed"] = static_cast<double>(
      tavrin::decisions::growth_map_view(notes, "big", "2025-06-15", 14)->summary.parties.size());
}
BENCHMARK(BM_BuildMapView)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The two names repeat the functions registered above, so a rename there has to be made here
  // too. The view may take 2.0 times the load: the reading once, and as much again.
  return bench::run_benchmarks(
      argc, argv, {{"BM_BuildMapView", "BM_LoadAndAnalyse", 2.0, "map view / loading and analysing"}});
}
