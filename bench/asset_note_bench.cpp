// Notes per second for reading a realistic asset note, against a bare libyaml event scan of
// the same frontmatter: the index rebuild reads every note, so the full parse should cost at
// most twice the scan.
#include <benchmark/benchmark.h>
#include <yaml.h>

#include <string>

#include "benchmark_bounds.h"
#include "utils/frontmatter.h"

namespace {

// Two timed cases share the text built here: one parses the whole note into its record, the other
// walks the YAML events of the frontmatter alone and keeps nothing but a count. Both process one
// note per iteration, so their times per iteration can be divided directly. main passes the pair
// to run_benchmarks, which finds the times by case name.
const std::string kFrontmatter =
    "status: done\n"
    "visual_status: not_applicable\n"
    "audio_status: done\n"
    "source_file: /home/kim/Media/Voice Memos/20240501 101500-4F2A9C1B.m4a\n"
    "source_file_xxhash: 9f2c4e7a1b3d5f60\n"
    "media_type: audio\n"
    "transcribed_at: 2024-05-01T10:20:31.250Z\n"
    "duration_secs: 184.52\n"
    "transcription_language: en\n"
    "transcription_translated: false\n"
    "transcription_coverage_secs: 184.52\n"
    "md_created_at: 2024-05-01T10:15:00+00:00\n"
    "captured_at: 2024-05-01T12:15:00+02:00\n"
    "review_status: unreviewed\n"
    "source_type: 2\n"
    "intent: memory\n"
    "life_domains:\n- family\n- health\n"
    "voice_source: apple_voice_memos\n"
    "title: Morning walk with Kim and the kids\n"
    "identity: kim\n"
    "registry_source: local\n"
    "is_favorite: false\n"
    "transcription_accepted: true\n"
    "date_source: original\n"
    "people:\n- Kim\n- Alex\n- Sam\n"
    "latitude: 59.3293\n"
    "longitude: 18.0686\n"
    "locality: Stockholm\n"
    "country: Sweden\n"
    "location_name: Djurgården\n"
    "utc_offset: 7200\n"
    "albums:\n- Walks\n"
    "triage_status: done\n"
    "triage_is_task: true\n"
    "triage_urgency: soon\n"
    "triage_extracted_task: Book the dentist for Sam before the summer break\n"
    "triage_life_domains:\n- health\n"
    "triaged_at: 2024-05-01T10:21:00Z\n"
    "transcription_elapsed_secs: 12.75\n";

// Built from kFrontmatter, so it must stay below it: globals in one file are initialised in the
// order they are defined.
const std::string kNote =
    "---\n" + kFrontmatter +
    "---\n\n# Voice Memo\n\n## Transcription\n\n"
    "We walked along the water this morning and talked about the summer plans. Sam needs "
    "a dentist appointment before the break, and Alex wants to start swimming lessons. "
    "Remember to call about the lease on Friday.\n";

void BM_ParseAssetNote(benchmark::State& state) {
  for (auto _ : state) {
    auto r = tavrin::utils::parse_asset_note(kNote);
    // TimesReporter records no time for a run with an error, so a failed parse can't supply a
    // ratio.
    if (!r) state.SkipWithError(r.error().to_string().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseAssetNote);

void BM_BareLibyamlScan(benchmark::State& state) {
  for (auto _ : state) {
    yaml_parser_t parser;
    yaml_parser_initialize(&parser);
    // libyaml reads from this buffer without copying it, so the string must outlive the parser; a
    // global does.
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(kFrontmatter.data()),
                                 kFrontmatter.size());
    std::size_t events = 0;
    for (bool done = false; !done;) {
      yaml_event_t e;
      // On a syntax error there is no event to count or free; the break still reaches
      // yaml_parser_delete below.
      if (!yaml_parser_parse(&parser, &e)) break;
      // The type is read before yaml_event_delete, which clears the event.
      done = e.type == YAML_STREAM_END_EVENT;
      ++events;
      yaml_event_delete(&e);
    }
    yaml_parser_delete(&parser);
    benchmark::DoNotOptimize(events);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareLibyamlScan);

}  // namespace

int main(int argc, char** argv) {
  // Both names must match the registered functions exactly, since a name not found skips its bound
  // silently.
  return bench::run_benchmarks(
      argc, argv, {{"BM_ParseAssetNote", "BM_BareLibyamlScan", 2.0, "asset note parse / bare libyaml scan"}});
}
