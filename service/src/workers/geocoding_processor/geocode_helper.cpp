/*
 * Runs the helper process for one batch: keys become degrees, go out as JSON on standard input and
 * come back as a list of results. Each way the run can fail becomes an error text, tested from the
 * start of the process to the number of answers, so a caller that gets a value can pair answer i
 * with key i.
 */
#include "workers/geocoding_processor/geocode_helper.h"

#include <fmt/core.h>

#include "platform/child_process.h"
#include "platform/host.h"
#include "text/trim.h"
#include "text/utf8.h"

namespace tavrin::workers {

GeocodeHelper own_geocode_helper() {
  std::error_code ec;
  auto exe = platform::current_executable_path(ec);
  // Without a path from the platform, Linux's /proc/self/exe still leads to the running program.
  return {{ec ? std::string("/proc/self/exe") : exe.string(), "geocode-batch"}, std::nullopt};
}

std::chrono::seconds helper_time_limit(std::size_t coordinates) {
  // Multiplying before dividing keeps the fraction until the end: one coordinate adds 240 / 1000 =
  // 0 s, 200 add 48 s.
  return std::chrono::seconds(60 + 240 * coordinates / 1000);
}

namespace {

std::string exit_status_text(const platform::ChildResult& r) {
  if (!r.exit_code) return fmt::format("signal: {}", r.signal);
  // A negative code is shown as its 32-bit pattern: -1 reads 0xffffffff.
  if (*r.exit_code < 0) return fmt::format("exit code: 0x{:08x}", static_cast<unsigned>(*r.exit_code));
  return fmt::format("exit code: {}", *r.exit_code);
}

}  // namespace

Result<std::vector<utils::GeocodeResult>> ask_geocode_helper(const GeocodeHelper& helper,
                                                             const std::vector<CoordKey>& keys) {
  std::vector<utils::Coord> coords;
  coords.reserve(keys.size());
  for (const CoordKey& k : keys)
    coords.push_back({static_cast<double>(k.latitude) / 1000, static_cast<double>(k.longitude) / 1000});

  platform::ChildSpec spec;
  spec.argv = helper.argv;
  spec.in = platform::Stream::pipe;
  spec.input = utils::coords_to_json(coords);
  const auto limit = helper.time_limit.value_or(helper_time_limit(keys.size()));
  spec.time_limit = limit;
  auto run = platform::run_child(spec);
  if (!run) return fail(run.error().flattened("could not start geocode-batch"));
  // Tested before the exit status, so a run that was cut short is reported as late and not by how
  // it ended.
  if (run->timed_out) {
    // Whole seconds only, rounded down: a limit of 300 ms reads "0s".
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    return fail(fmt::format("geocode-batch did not answer within {}s", secs));
  }
  if (!run->success())
    return fail(fmt::format("geocode-batch exited {}: {}", exit_status_text(*run),
                            text::trim_chars(text::utf8_lossy(run->err), " \t\r\n")));
  auto answers = utils::geocode_results_from_json(run->out);
  if (!answers) return fail(answers.error());
  // Answers carry no key of their own here; position is the only link, and one missing answer
  // would shift names onto other cells.
  if (answers->size() != keys.size())
    return fail(fmt::format(
        "geocode-batch answered about {} coordinates, {} were asked — refusing to align them by position",
        answers->size(), keys.size()));
  return std::move(*answers);
}

}  // namespace tavrin::workers
