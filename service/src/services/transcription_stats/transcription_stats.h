// One line of performance figures per finished transcription, appended to
// "transcription-stats.jsonl" in the application's log folder, plus one "transcription_complete"
// log line. A local diagnostic record: nothing reads it back, and the append never fails
// towards its caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/describe.h"

namespace tavrin::services {

enum class StatsBackend { metal, vulkan, cpu };
constexpr auto describe_enum(StatsBackend) {
  using W = codec::EnumWord<StatsBackend>;
  return std::array{W{StatsBackend::metal, "metal"}, W{StatsBackend::vulkan, "vulkan"},
                    W{StatsBackend::cpu, "cpu"}};
}

// Where the engine ran, given its "runs on the processor" flag: always cpu, as this build's
// engine has no GPU backend.
StatsBackend stats_backend_for_engine(bool no_gpu);

// What the machine is, gathered once per process.
struct SystemFacts {
  std::string arch;                // uname's machine, "x86_64"
  std::string os;                  // "linux"
  std::string cpu_brand;           // /proc/cpuinfo's first "model name", "unknown" without one
  std::uint32_t cpu_logical = 0;   // processors this process may use; 0 when unknown
  std::uint32_t cpu_physical = 0;  // distinct cores; 0 when unknown
  std::uint64_t ram_gb = 0;        // installed memory in whole GiB
};

// The facts of this machine, read afresh (callers keep them: see transcription_stats_append).
SystemFacts collect_system_facts();

// The processor name and physical core count that /proc/cpuinfo's text gives.
struct CpuInfo {
  std::string brand = "unknown";
  std::uint32_t physical_cores = 0;
};
CpuInfo cpu_info_from_text(std::string_view cpuinfo);

struct TranscriptionStatsRecord {
  std::uint32_t schema = 1;
  std::string ts;
  std::string install_id;
  std::string app_brand;
  std::string arch;
  std::string os;
  std::string cpu_brand;
  std::uint32_t cpu_logical = 0;
  std::uint32_t cpu_physical = 0;
  std::uint64_t ram_gb = 0;
  std::string model;
  StatsBackend backend = StatsBackend::cpu;
  std::int32_t n_threads = 0;
  std::int32_t beam_size = 0;
  std::string language;
  std::optional<std::string> detected_language;
  double audio_duration_secs = 0;
  double transcribe_secs = 0;
  double rtf = 0;
  std::uint64_t text_chars = 0;
  std::uint64_t segment_count = 0;
};

template <class V>
void describe(V& v, TranscriptionStatsRecord& r) {
  v.record("TranscriptionStatsRecord");
  v(codec::field("schema", r.schema));
  v(codec::field("ts", r.ts));
  v(codec::field("install_id", r.install_id));
  v(codec::field("app_brand", r.app_brand));
  v(codec::field("arch", r.arch));
  v(codec::field("os", r.os));
  v(codec::field("cpu_brand", r.cpu_brand));
  v(codec::field("cpu_logical", r.cpu_logical));
  v(codec::field("cpu_physical", r.cpu_physical));
  v(codec::field("ram_gb", r.ram_gb));
  v(codec::field("model", r.model));
  v(codec::field("backend", r.backend));
  v(codec::field("n_threads", r.n_threads));
  v(codec::field("beam_size", r.beam_size));
  v(codec::field("language", r.language));
  v(codec::field("detected_language", r.detected_language));
  v(codec::field("audio_duration_secs", r.audio_duration_secs));
  v(codec::field("transcribe_secs", r.transcribe_secs));
  v(codec::field("rtf", r.rtf));
  v(codec::field("text_chars", r.text_chars));
  v(codec::field("segment_count", r.segment_count));
}

// Audio seconds per second of work; 0 when no time was spent.
double real_time_factor(double audio_duration_secs, double transcribe_secs);

// The compact JSON line of the record, without its line feed.
std::string transcription_stats_line(const TranscriptionStatsRecord& record);

// What one finished transcription reports; `language` none means detection ("auto").
struct TranscriptionStatsInput {
  std::string model;
  StatsBackend backend = StatsBackend::cpu;
  std::int32_t n_threads = 0;
  std::int32_t beam_size = 0;
  std::optional<std::string> language;
  std::optional<std::string> detected_language;
  double audio_duration_secs = 0;
  double transcribe_secs = 0;
  std::uint64_t text_chars = 0;
  std::uint64_t segment_count = 0;
};

// Logs "transcription_complete" and appends the record's line to the stats file, creating the
// log folder when missing. A file that cannot be opened is logged at debug level; nothing else
// is reported and nothing throws.
void transcription_stats_append(const TranscriptionStatsInput& input) noexcept;

}  // namespace tavrin::services
