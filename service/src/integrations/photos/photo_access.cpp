/*
 * Learns whether photos may be read by running a child process and parsing the JSON object it
 * prints. run_photos_probe_helper does that work; photos_access_cached reduces its result to a
 * kind with a text and keeps it for a while, whereas photos_grant_probe runs the helper afresh and
 * sets its view beside the one built in this process. The cached answer and its mutex are the only
 * state kept between calls.
 */
#include "integrations/photos/photo_access.h"

#include <fmt/core.h>
#include <unistd.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "codec/json_write.h"
#include "platform/child_process.h"
#include "platform/host.h"
#include "services/config_service.h"
#include "services/vault_layout/identity_folder.h"
#include "text/trim.h"
#include "text/utf8.h"

namespace tavrin::integrations::photos {
namespace {

constexpr auto kAccessFresh = std::chrono::seconds(30);

bool demo_identity_active() {
  return services::active_demo_dataset().has_value();
}

}  // namespace

Result<PhotoAccessView> run_photos_probe_helper(bool with_data, std::vector<std::string> argv) {
  if (argv.empty()) {
    std::error_code ec;
    auto exe = platform::current_executable_path(ec);
    if (ec) return fail(fmt::format("current_exe: {}", ec.message()));
    argv = {exe.string(), "photos-probe"};
  }
  if (with_data) argv.push_back("--with-data");
  platform::ChildSpec spec;
  spec.argv = argv;
  spec.time_limit = std::chrono::seconds(30);
  auto run = platform::run_child(spec);
  if (!run) return fail(run.error().flattened(fmt::format("spawn {}", argv[0])));
  if (!run->success()) {
    // The time limit is tested first, so a run flagged as timed out is reported that way whatever
    // exit code or signal it also carries.
    std::string status = run->timed_out   ? "after its time limit"
                         : run->exit_code ? fmt::format("exit status: {}", *run->exit_code)
                                          : fmt::format("signal: {}", run->signal);
    return fail(
        fmt::format("helper exited {}: {}", status, text::trim_chars(text::utf8_lossy(run->err), " \t\r\n")));
  }
  std::string_view rest = run->out;
  while (!rest.empty()) {
    auto eol = rest.find('\n');
    std::string_view line = rest.substr(0, eol);
    // The last line may lack a newline. Then eol is npos, and npos + 1 wraps to 0, which would
    // yield the same text again and loop forever, so the rest is set to empty instead.
    rest = eol == std::string_view::npos ? std::string_view{} : rest.substr(eol + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line[start] != '{') continue;
    // The first line starting with a brace decides the result: if it does not parse, the call
    // fails and later lines are not tried.
    auto view = read_photo_access_view(line);
    if (!view)
      return fail(view.error().kind(),
                  fmt::format("helper JSON: {} — line was {}", view.error().to_string(), line));
    return std::move(*view);
  }
  return fail(fmt::format("helper printed no JSON object: {}",
                          text::trim_chars(text::utf8_lossy(run->out), " \t\r\n")));
}

PhotoLibraryAccess photos_access_cached() {
  using Kind = PhotoLibraryAccess::Kind;
  // Tested before the cache is touched, so a demo identity neither waits for a running probe nor
  // leaves an answer that a later identity would get.
  if (demo_identity_active()) return {Kind::authorized, {}};
  static std::mutex mu;
  static std::optional<std::pair<std::chrono::steady_clock::time_point, PhotoLibraryAccess>> last;
  // Held while the helper runs: callers arriving meanwhile wait, then normally take the answer
  // just stored instead of starting a helper each.
  std::lock_guard lock(mu);
  const auto now = std::chrono::steady_clock::now();
  if (last && now - last->first < kAccessFresh) return last->second;
  PhotoLibraryAccess access;
  if (auto view = run_photos_probe_helper(false)) {
    access = view->granted ? PhotoLibraryAccess{Kind::authorized, {}}
                           : PhotoLibraryAccess{Kind::not_authorized, view->status};
  } else {
    // A failed check is stored like any other answer, so a broken helper is started again only
    // once the entry has aged out.
    access = {Kind::check_failed, view.error().to_string()};
  }
  // The age counts from before the probe began: after a 10 second probe the answer serves for
  // about 20 more.
  last.emplace(now, access);
  return access;
}

GrantProbe photos_grant_probe(bool with_data, std::vector<std::string> argv) {
  GrantProbe probe;
  probe.pid = static_cast<std::uint32_t>(::getpid());
  probe.in_process = photos_probe_unavailable(with_data);
  if (auto helper = run_photos_probe_helper(with_data, std::move(argv)))
    probe.helper = std::move(*helper);
  else
    probe.helper_error = helper.error().to_string();
  return probe;
}

nlohmann::json serialize_photo_access_view(const PhotoAccessView& view) {
  return codec::to_json_value(view);
}

nlohmann::json serialize_grant_probe(const GrantProbe& probe) {
  return codec::to_json_value(probe);
}

}  // namespace tavrin::integrations::photos
