// The Apple Health reader on a generated export of some hundreds of MB, against a bare libexpat
// scan of the same file (same chunks, element handlers that only count): the reader must stay
// within twice the scan. Then a four times denser export of the same days (each record split in
// four) is read in a child process beside the plain one: its peak resident memory must stay
// below 1.2 times the plain read's, since only the per-slot aggregates are kept. Exits 1 when
// either bound is broken. Usage: apple_health_bench [days] (default 500).
#include <expat.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "host_load.h"
#include "platform/scratch_dir.h"
#include "services/importers/apple_health.h"
#include "time/civil.h"

namespace fs = std::filesystem;
using namespace tavrin;

namespace {

constexpr int kRounds = 3;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

std::string stamp(std::int64_t local_seconds) {
  auto dt = timefmt::to_datetime(timefmt::Instant{local_seconds, 0});
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02} +0100", dt->date.year, dt->date.month, dt->date.day,
                     dt->hour, dt->minute, dt->second);
}

void record(std::FILE* out, std::string_view type, std::string_view unit, std::int64_t start,
            std::int64_t end, double value, std::string_view source = "Ann's iPhone") {
  fmt::print(
      out,
      R"( <Record type="{}" sourceName="{}" sourceVersion="17.2.1" device="&lt;&lt;HKDevice: 0x281e2c6e0&gt;, )"
      R"(name:iPhone, manufacturer:Apple Inc., model:iPhone, hardware:iPhone15,2, software:17.2.1&gt;" )"
      R"(unit="{}" creationDate="{}" startDate="{}" endDate="{}" value="{}"/>)"
      "\n",
      type, source, unit, stamp(end), stamp(start), stamp(end), value);
}

// Every record of the plain export is written as `split` records over quarters of its time.
void generate(const fs::path& path, int days, int split) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  std::setvbuf(out, nullptr, _IOFBF, 1 << 20);
  fmt::print(
      out,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE HealthData [\n<!ELEMENT HealthData ANY>\n]>\n"
      "<HealthData locale=\"en_GB\">\n");
  const std::int64_t first = timefmt::days_since_epoch({2023, 1, 1}) * 86400;
  auto spread = [&](std::string_view type, std::string_view unit, std::int64_t start, std::int64_t length,
                    double value) {
    for (int i = 0; i < split; ++i)
      record(out, type, unit, start + length * i / split, start + length * (i + 1) / split, value / split);
  };
  for (int d = 0; d < days; ++d) {
    const std::int64_t day = first + d * 86400;
    for (std::int64_t t = day + 6 * 3600; t < day + 22 * 3600; t += 300) {
      spread("HKQuantityTypeIdentifierStepCount", "count", t, 300, 40 + (t / 300) % 90);
      spread("HKQuantityTypeIdentifierDistanceWalkingRunning", "km", t, 300, 0.03);
    }
    for (std::int64_t t = day; t < day + 86400; t += 120)
      for (int i = 0; i < split; ++i)
        record(out, "HKQuantityTypeIdentifierHeartRate", "count/min", t + 120 * i / split,
               t + 120 * i / split, 60 + (t / 120) % 50);
    for (std::int64_t t = day + 8 * 3600; t < day + 20 * 3600; t += 1800)
      spread("HKQuantityTypeIdentifierEnvironmentalAudioExposure", "dBASPL", t, 1800, 60 + (t / 1800) % 30);
    record(out, "HKQuantityTypeIdentifierRestingHeartRate", "count/min", day + 7 * 3600, day + 7 * 3600, 58);
    fmt::print(out,
               R"( <Record type="HKCategoryTypeIdentifierSleepAnalysis" sourceName="Watch" startDate="{}" )"
               R"(endDate="{}" value="HKCategoryValueSleepAnalysisAsleepCore"/>)"
               "\n",
               stamp(day + 23 * 3600), stamp(day + 30 * 3600));
    fmt::print(
        out,
        R"( <Workout workoutActivityType="HKWorkoutActivityTypeRunning" duration="30" durationUnit="min" )"
        R"(sourceName="Watch" startDate="{}" endDate="{}">)"
        "\n"
        R"(  <WorkoutStatistics type="HKQuantityTypeIdentifierDistanceWalkingRunning" startDate="{}" )"
        R"(endDate="{}" sum="5.2" unit="km"/>)"
        "\n </Workout>\n",
        stamp(day + 18 * 3600), stamp(day + 18 * 3600 + 1800), stamp(day + 18 * 3600),
        stamp(day + 18 * 3600 + 1800));
  }
  fmt::print(out, "</HealthData>\n");
  std::fclose(out);
}

// The same reading loop with nothing done per element but counting it.
std::size_t bare_scan(const fs::path& path) {
  std::size_t elements = 0;
  XML_Parser parser = XML_ParserCreate(nullptr);
  XML_SetUserData(parser, &elements);
  XML_SetElementHandler(
      parser, [](void* data, const XML_Char*, const XML_Char**) { ++*static_cast<std::size_t*>(data); },
      [](void*, const XML_Char*) {});
  const int fd = ::open(path.c_str(), O_RDONLY);
  for (;;) {
    void* buffer = XML_GetBuffer(parser, 1 << 16);
    const ssize_t n = ::read(fd, buffer, 1 << 16);
    if (n < 0 || XML_ParseBuffer(parser, static_cast<int>(n), n == 0) == XML_STATUS_ERROR || n == 0) break;
  }
  ::close(fd);
  XML_ParserFree(parser);
  return elements;
}

// Peak resident memory (KiB) of a child process that reads the export once.
long peak_kib_of_read(const fs::path& path) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto days = services::importers::read_apple_health_export(path.string());
    std::_Exit(days && !days->empty() ? 0 : 3);
  }
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::HostLoadLine host;  // the host's load and steal, printed as the run ends
  const int days = argc > 1 ? std::atoi(argv[1]) : 500;
  const platform::ScratchDir dir_scratch("apple-health-bench", fs::temp_directory_path());
  const fs::path dir = dir_scratch.path();
  fs::create_directories(dir);
  const fs::path plain = dir / "export.xml";
  const fs::path dense = dir / "dense.xml";
  generate(plain, days, 1);
  generate(dense, days, 4);
  fmt::print("export: {} days, {:.0f} MB; dense: {:.0f} MB\n", days, fs::file_size(plain) / 1e6,
             fs::file_size(dense) / 1e6);

  double best_read = 1e9;
  double best_scan = 1e9;
  std::size_t read_days = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto t0 = Clock::now();
    const std::size_t elements = bare_scan(plain);
    best_scan = std::min(best_scan, seconds_since(t0));
    t0 = Clock::now();
    auto read = services::importers::read_apple_health_export(plain.string());
    best_read = std::min(best_read, seconds_since(t0));
    if (!read) {
      std::fprintf(stderr, "read: %s\n", read.error().to_string().c_str());
      return 1;
    }
    read_days = read->size();
    if (round == 0) fmt::print("{} elements, {} days read\n", elements, read_days);
  }
  const double ratio = best_read / best_scan;
  fmt::print("bare scan {:.3f} s, reader {:.3f} s: {:.2f}x (bound 2x)\n", best_scan, best_read, ratio);

  const long plain_kib = peak_kib_of_read(plain);
  const long dense_kib = peak_kib_of_read(dense);
  const double memory = static_cast<double>(dense_kib) / static_cast<double>(plain_kib);
  fmt::print("peak memory: plain {} KiB, dense {} KiB: {:.2f}x (bound 1.2x)\n", plain_kib, dense_kib, memory);
  if (read_days != static_cast<std::size_t>(days) || plain_kib <= 0 || dense_kib <= 0) return 1;
  return ratio <= 2.0 && memory < 1.2 ? 0 : 1;
}
