/*
 * Handles the page's commands around first run. A handler reads its arguments, calls a plain
 * function or another module, and answers JSON text or an error for the page; the age, phase,
 * request body and marker functions stand outside the handlers so they can be called without a
 * shell. The vault is looked up anew by the handlers that need it, and this code keeps no state
 * between calls. `start_close` is the one command listed as a task, and the one that posts to the
 * daemon over HTTP.
 */
#include "desktop/first_run/first_run_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "decisions/setup_checklist/checklist_texts.h"
#include "desktop/app_paths.h"
#include "desktop/daemon_http.h"
#include "desktop/first_run/vault_creation.h"
#include "desktop/first_run_files.h"
#include "desktop/page_json.h"
#include "desktop/pty/pty_session.h"
#include "desktop/screen_locale.h"
#include "desktop/stage.h"
#include "platform/owned_fd.h"
#include "text/trim.h"

namespace fs = std::filesystem;

namespace tavrin::desktop {

namespace {

using json = nlohmann::json;

// Seconds in each unit, used by `relative_age` both as the limit of the unit below and as the
// divisor.
constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3'600;
constexpr std::int64_t kDay = 86'400;
constexpr std::int64_t kWeek = 604'800;
// The mean Gregorian month and year: 30.436875 and 365.2425 days.
constexpr std::int64_t kMonth = 2'629'746;
// Exactly twelve of `kMonth`, so an age just short of a year is 11 months and "12 month" cannot
// come out.
constexpr std::int64_t kYear = 31'556'952;

// Copies the message for `errno` as it stands, so `errno` must still hold the failed call's code.
std::string errno_text() {
  return std::strerror(errno);
}

CommandResult create_vault_command(const CommandArgs&, Shell&) {
  if (auto made = create_vault(); !made) return page_error(made.error());
  // The stage is read after the vault is made, so the page learns its new stage from this same
  // answer.
  return stage_json(current_stage());
}

CommandResult first_run_finished_now(const CommandArgs&, Shell&) {
  const auto since_1970 = std::chrono::system_clock::now().time_since_epoch();
  // A clock set before 1970 would give a negative count; the marker then says 0.
  const std::int64_t secs =
      std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_1970).count());
  if (auto written = write_first_run_done(current_vault_dir(), secs); !written)
    return page_error(written.error());
  return std::string("null");
}

CommandResult first_run_report_line(const CommandArgs& args, Shell&) {
  const decisions::NextPhase phase = report_phase_named(args.text("phase"));
  const auto locale = resolve_ui_locale(args.text_opt("locale"));
  return page_json(
      decisions::problem_report_json(decisions::problem_report_prompt_texts(phase, locale),
                                     decisions::problem_report_context_text(phase, std::nullopt, locale)));
}

// A milestone a page marks: the names are accepted as they come, and nothing records them.
CommandResult first_run_reached(const CommandArgs& args, Shell&) {
  (void)args.text_opt("step");
  (void)args.text_opt("phase");
  // Reading both still has an effect: an argument of the wrong type, such as `{"step":3}`, is
  // refused before this answer.
  return std::string("null");
}

CommandResult relative_age_command(const CommandArgs& args, Shell&) {
  const RelativeAge age = relative_age(args.integer("secs"));
  nlohmann::ordered_json out;
  out["n"] = age.n;
  out["unit"] = age.unit;
  return out.dump();
}

CommandResult session_send_line(const CommandArgs& args, Shell&) {
  if (auto sent = pty_session_send_line(args.text("line")); !sent) return page_error(sent.error());
  return std::string("null");
}

CommandResult start_close(const CommandArgs& args, Shell&) {
  // One statement each, so a refusal names `period` before `books` whatever the compiler does.
  const std::string period = args.text("period");
  const auto books = args.text_opt("books");
  // The body is ready before the port is looked up, so bad arguments are refused even when no
  // daemon runs.
  const std::string body = start_close_body(period, books);
  auto port = read_vault_daemon_port(current_vault_dir());
  if (!port) return std::unexpected(std::string("no daemon port file — is the daemon running?"));
  auto reply = daemon_http_post(*port, "/dreamer/trigger", body);
  // On success the reply body goes back as one JSON string, not parsed, so its spacing survives.
  if (!reply) return page_error(reply.error());
  // Accepted is all the reply says; the page reads the gate again to see a refusal.
  return page_json(json(*reply));
}

}  // namespace

RelativeAge relative_age(std::int64_t secs) {
  // Clamped before dividing, so the cast to unsigned below cannot wrap, even for `INT64_MIN`.
  const std::int64_t s = std::max<std::int64_t>(secs, 0);
  auto in = [s](std::int64_t unit, std::string_view name) {
    return RelativeAge{static_cast<std::uint64_t>(s / unit), name};
  };
  // The limits must be tested from small to large, as each test relies on the ones before it.
  // 604,799 fails the first three, is below `kWeek`, and gives 604,799 / 86,400 = 6 days.
  if (s < kMinute) return in(1, "second");
  if (s < kHour) return in(kMinute, "minute");
  if (s < kDay) return in(kHour, "hour");
  if (s < kWeek) return in(kDay, "day");
  if (s < kMonth) return in(kWeek, "week");
  if (s < kYear) return in(kMonth, "month");
  return in(kYear, "year");
}

decisions::NextPhase report_phase_named(std::string_view phase) {
  // "question" is left out because it is the fallback. A phase missing from this list reads as
  // "question" too, without an error.
  for (auto named :
       {decisions::NextPhase::setup, decisions::NextPhase::read_back, decisions::NextPhase::working})
    if (decisions::next_phase_wire_name(named) == phase) return named;
  return decisions::NextPhase::question;
}

std::string start_close_body(std::string_view period, const std::optional<std::string>& books) {
  json body = {{"cadence", "period-close"}, {"period", period}};
  if (books) {
    std::string_view trimmed = text::trim(*books);
    // Blank books leave the key out, the same as no books at all.
    if (!trimmed.empty()) body["books"] = trimmed;
  }
  return page_json(body);
}

Result<void> write_first_run_done(const fs::path& vault, std::int64_t unix_secs) {
  const fs::path marker = first_run_done_marker_path(vault);
  std::error_code ec;
  // Must come before the open, which creates the file but not its folders. Folders already there
  // are no error.
  fs::create_directories(marker.parent_path(), ec);
  if (ec) return fail(ErrorKind::io, fmt::format("{}: {}", marker.parent_path().string(), ec.message()));
  const std::string text = fmt::format("finished at unix {}\n", unix_secs);
  // `O_TRUNC` empties an existing marker first, so a shorter text leaves no tail of the old one.
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(ErrorKind::io, fmt::format("{}: {}", marker.string(), errno_text()));
  if (const int err = platform::write_all(fd, text); err != 0) {
    ::close(fd);
    // Uses the code `write_all` returned, as the `close` just before may have changed `errno`.
    return fail(ErrorKind::io, fmt::format("{}: {}", marker.string(), std::strerror(err)));
  }
  // Some file systems report a failed write only at `close`, so its result decides whether the
  // marker counts as written.
  if (::close(fd) != 0) return fail(ErrorKind::io, fmt::format("{}: {}", marker.string(), errno_text()));
  return {};
}

CommandTable first_run_command_table() {
  return {
      {"create_vault", {Runs::direct, create_vault_command}},
      {"first_run_finished_now", {Runs::direct, first_run_finished_now}},
      {"first_run_reached", {Runs::direct, first_run_reached}},
      {"first_run_report_line", {Runs::direct, first_run_report_line}},
      {"relative_age", {Runs::direct, relative_age_command}},
      {"session_send_line", {Runs::direct, session_send_line}},
      {"start_close", {Runs::task, start_close}},
  };
}

}  // namespace tavrin::desktop
