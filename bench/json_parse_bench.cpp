// Parsing speed of our JSON reader against nlohmann's parser on the same 10 MB document,
// into a value and into described records.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "benchmark_bounds.h"
#include "codec/describe.h"
#include "codec/json_read.h"

namespace {

// Generates one JSON array of small objects and times three ways of reading it: nlohmann's value
// tree, this project's value tree, and a vector of this struct filled through describe(). The
// members cover strings with escapes, integers, fractions, booleans, a list and a nullable text.
// The keys written by document() and those named in describe() have to agree.
struct Item {
  std::string id;
  std::int64_t count = 0;
  double score = 0;
  bool active = false;
  std::vector<std::string> tags;
  std::optional<std::string> note;
};
template <class V>
void describe(V& v, Item& r) {
  v.record("Item");
  v(tavrin::codec::field("id", r.id));
  v(tavrin::codec::field("count", r.count));
  v(tavrin::codec::field("score", r.score));
  v(tavrin::codec::field("active", r.active));
  v(tavrin::codec::field("tags", r.tags).or_default());
  v(tavrin::codec::field("note", r.note));
}

// Built on the first call and then shared; each case fetches it before its loop, so generation is
// never timed.
const std::string& document() {
  static const std::string doc = [] {
    std::string s = "[";
    // Size is checked before each object, so the text ends slightly above 10 MB. Object 0 has
    // count -1000, active false and the long note; object 1 has count -993, score 0.250000, active
    // true and a null note.
    for (int i = 0; s.size() < 10 * 1024 * 1024; ++i) {
      if (i) s += ",\n";
      s += "{\"id\": \"item-" + std::to_string(i) + "\", \"count\": " + std::to_string(i * 7 - 1000) +
           ", \"score\": " + std::to_string(i * 0.25) + ", \"active\": " + (i % 2 ? "true" : "false") +
           ", \"tags\": [\"alpha\", \"b\\u00e9ta\", \"gamma \\\"q\\\"\"], \"note\": " +
           (i % 3 ? "null" : "\"a longer note text with some words in it, \\n and an escape\"") + "}";
    }
    s += "]";
    return s;
  }();
  return doc;
}

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(doc));
  // Bytes over all iterations, which the library turns into a throughput comparable between the
  // cases.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_OurParseToValue(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::codec::parse_json(doc));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_OurParseToValue)->Unit(benchmark::kMillisecond);

void BM_OurReadRecords(benchmark::State& state) {
  const std::string& doc = document();
  for (auto _ : state) benchmark::DoNotOptimize(tavrin::codec::from_json_text<std::vector<Item>>(doc));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * doc.size()));
}
BENCHMARK(BM_OurReadRecords)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // With no bounds given, a missed speed can't fail the run.
  return bench::run_benchmarks(argc, argv, {});
}
