/*
 * Turns the figures of one finished transcription into a log message and a JSON line at the end of
 * a stats file. The append joins three sources: the caller's input, the install id from the
 * configuration, and machine facts that are collected at the first append and then shared by the
 * whole process. Parsing the processor text is separate from reading it, so the parser works on
 * text from anywhere.
 */
#include "services/transcription_stats/transcription_stats.h"

#include <fcntl.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>

#include "base/log.h"
#include "codec/json_write.h"
#include "platform/host.h"
#include "services/config_service.h"
#include "text/trim.h"
#include "time/civil.h"
#include "time/rfc3339.h"
#include "utils/files/paths.h"

namespace tavrin::services {
namespace {

constexpr std::string_view kLog = "tavrin::services::transcription_stats";
constexpr std::string_view kBrand = "quobel";
constexpr std::string_view kFileName = "transcription-stats.jsonl";

// A file that cannot be opened gives empty text, which the parser turns into "unknown" and 0
// cores.
std::string read_cpuinfo() {
  std::ifstream in("/proc/cpuinfo");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Callers that arrive together wait for a single collection, and later ones get the same object,
// so a change in usable processors after that is not seen. If the collection throws, the flag
// stays unset and the next call tries again.
const SystemFacts& process_facts() {
  static std::once_flag once;
  static SystemFacts facts;
  std::call_once(once, [] { facts = collect_system_facts(); });
  return facts;
}

}  // namespace

StatsBackend stats_backend_for_engine(bool) {
  // The engine is built for the processor only, so it runs there whatever the flag says.
  return StatsBackend::cpu;
}

CpuInfo cpu_info_from_text(std::string_view cpuinfo) {
  CpuInfo out;
  // A core is a (package, core) pair; a machine that names no pairs gives "cpu cores" per package.
  std::set<std::pair<std::string, std::string>> cores;
  std::set<std::string> packages;
  std::uint32_t cores_per_package = 0;
  std::string package, core;
  bool brand_seen = false;
  // Closes one processor's block. A block without a core id adds nothing; one without a package id
  // still counts, under an empty package name. Clearing both keeps one block's ids out of the
  // next.
  const auto end_block = [&] {
    if (!core.empty()) cores.emplace(package, core);
    package.clear();
    core.clear();
  };
  std::size_t pos = 0;
  // `<=` is needed so that empty text and text ending in a line feed give one last empty line,
  // which closes the block and ends the loop.
  while (pos <= cpuinfo.size()) {
    std::size_t nl = cpuinfo.find('\n', pos);
    if (nl == std::string_view::npos) nl = cpuinfo.size();
    std::string_view line = cpuinfo.substr(pos, nl - pos);
    pos = nl + 1;
    if (text::trim_line_blanks(line).empty()) {
      end_block();
      if (nl == cpuinfo.size()) break;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = text::trim_line_blanks(line.substr(0, colon));
    const std::string_view value = text::trim_line_blanks(line.substr(colon + 1));
    if (key == "model name" && !brand_seen && !value.empty()) {
      out.brand = std::string(value);
      brand_seen = true;
    } else if (key == "physical id") {
      package = std::string(value);
      packages.insert(package);
    } else if (key == "core id") {
      core = std::string(value);
    } else if (key == "cpu cores" && cores_per_package == 0) {
      // Text without a number parses as 0, which still means "not set", so a later block may
      // supply the count.
      cores_per_package = static_cast<std::uint32_t>(std::strtoul(std::string(value).c_str(), nullptr, 10));
    }
  }
  // Closes a last block that ends without any line feed. After a blank line it does nothing, since
  // the core id is already cleared.
  end_block();
  // The set has removed threads that share a core. In the fallback, 4 cores per package with
  // package ids 0 and 1 give 8, and a text with no package ids counts as one package.
  if (!cores.empty())
    out.physical_cores = static_cast<std::uint32_t>(cores.size());
  else if (cores_per_package > 0)
    out.physical_cores =
        cores_per_package * static_cast<std::uint32_t>(std::max<std::size_t>(1, packages.size()));
  return out;
}

SystemFacts collect_system_facts() {
  SystemFacts facts;
  facts.os = "linux";
  struct utsname names {};
  facts.arch = ::uname(&names) == 0 ? names.machine : "unknown";
  const CpuInfo cpu = cpu_info_from_text(read_cpuinfo());
  facts.cpu_brand = cpu.brand;
  facts.cpu_physical = cpu.physical_cores;
  // This counts what the process may use while the core count comes from the whole text, so the
  // logical figure can be the smaller one.
  facts.cpu_logical = platform::usable_processors();
  struct sysinfo info {};
  // The total is in units of `mem_unit` bytes, so it is widened to 64 bits before multiplying. The
  // shift rounds down: 16,500,000,000 bytes give 15. On failure the field stays 0.
  if (::sysinfo(&info) == 0) facts.ram_gb = (static_cast<std::uint64_t>(info.totalram) * info.mem_unit) >> 30;
  return facts;
}

double real_time_factor(double audio_duration_secs, double transcribe_secs) {
  // The comparison is also false for negative and NaN times, so those give 0 as well.
  return transcribe_secs > 0 ? audio_duration_secs / transcribe_secs : 0.0;
}

std::string transcription_stats_line(const TranscriptionStatsRecord& record) {
  return codec::to_json_text(record);
}

void transcription_stats_append(const TranscriptionStatsInput& input) noexcept {
  // The function is noexcept, so an exception that got past the catch-all below would end the
  // process.
  try {
    const SystemFacts& facts = process_facts();
    TranscriptionStatsRecord r;
    // When the configuration cannot be loaded, the id stays empty and the line is still written.
    if (auto config = load_app_config()) r.install_id = config->install_id;
    r.ts = timefmt::format_rfc3339(timefmt::now());
    r.app_brand = std::string(kBrand);
    r.arch = facts.arch;
    r.os = facts.os;
    r.cpu_brand = facts.cpu_brand;
    r.cpu_logical = facts.cpu_logical;
    r.cpu_physical = facts.cpu_physical;
    r.ram_gb = facts.ram_gb;
    r.model = input.model;
    r.backend = input.backend;
    r.n_threads = input.n_threads;
    r.beam_size = input.beam_size;
    r.language = input.language.value_or("auto");
    r.detected_language = input.detected_language;
    r.audio_duration_secs = input.audio_duration_secs;
    r.transcribe_secs = input.transcribe_secs;
    r.rtf = real_time_factor(input.audio_duration_secs, input.transcribe_secs);
    r.text_chars = input.text_chars;
    r.segment_count = input.segment_count;

    TV_INFO(kLog,
            "transcription_complete backend={} n_threads={} beam_size={} model={} audio_secs={} "
            "transcribe_secs={} "
            "rtf={} chars={} segments={} arch={} cpu={}",
            codec::enum_word(r.backend), r.n_threads, r.beam_size, r.model, r.audio_duration_secs,
            r.transcribe_secs, r.rtf, r.text_chars, r.segment_count, r.arch, r.cpu_brand);

    const std::filesystem::path path = utils::app_logs_dir() / kFileName;
    std::error_code ec;
    // A failure here is not checked; it shows up as a failed open just below.
    std::filesystem::create_directories(path.parent_path(), ec);
    // O_APPEND places each write at the file's current end, also when another process has extended
    // it. The mode applies only when the file is created.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      TV_DEBUG(kLog, "transcription stats append failed ({}): {}", path.string(), std::strerror(errno));
      return;
    }
    std::string line;
    line.reserve(128);
    line = transcription_stats_line(r);
    line += '\n';
    // One write call, so that a concurrent appender cannot split the line.
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
  } catch (...) {
  }
}

}  // namespace tavrin::services
