/*
 * Watches an agent session until it delivers a report, is signed out, shows the same screen for
 * too long or runs past the deadline, and ends leftover check sessions. The loop runs one look per
 * poll step on a blocking worker: capture the screen, ask the sign-out registry, then test for the
 * report file. State kept between looks holds the last screen and the last unparsed file text,
 * which is how "unchanged" is told. A guard owns the session name and kills the session when
 * destroyed, unless the name was released, as happens at the deadline.
 */
#include "daemon/verify/browser_session_watch.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <system_error>

#include "base/log.h"
#include "codec/json_read.h"
#include "daemon/verify/browser_progress.h"
#include "integrations/agents/agent_cli.h"
#include "integrations/agents/agent_harness.h"
#include "integrations/agents/session_names.h"
#include "integrations/agents/sweeper/session_sweeper.h"
#include "services/config_service.h"
#include "text/case.h"
#include "text/trim.h"
#include "text/truncate.h"
#include "text/utf8.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"

namespace tavrin::daemon::verify {
namespace {

namespace fs = std::filesystem;
namespace agents = integrations::agents;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kLog = "tavrin::daemon::verify::browser";
// The edition prefixes a check session may carry: none (the plain kind), this edition's and the
// life-logging edition's (sessions an older build left).
constexpr std::array<std::string_view, 3> kSessionPrefixes{"", "qbl-", "tv-"};
// A report is a few lines; a file far beyond that is no report.
constexpr std::size_t kResultFileLimit = 1024 * 1024;
// Counted in bytes, while the limits below count characters. A line such as "ok done" (7 bytes) is
// too short to be shown.
constexpr std::size_t kLastLineBytesFloor = 13;
constexpr std::size_t kLastLineChars = 140;
constexpr std::size_t kStableDetailChars = 2000;
constexpr std::size_t kLoggedTextChars = 200;

// Drops every leading occurrence of any of `marks` from `line`.
std::string_view strip_leading(std::string_view line, std::initializer_list<std::string_view> marks) {
  // Starts over after a match, so the order of the marks does not matter: "  ⎿  Wrote" loses
  // spaces, marker and spaces again. An empty mark would match without end.
  for (bool again = true; again;) {
    again = false;
    for (std::string_view mark : marks)
      if (line.starts_with(mark)) {
        line.remove_prefix(mark.size());
        again = true;
      }
  }
  return line;
}

bool contains_any(std::string_view line, std::initializer_list<std::string_view> needles) {
  return std::ranges::any_of(needles,
                             [&](std::string_view n) { return line.find(n) != std::string_view::npos; });
}

// Every backslash that starts no JSON escape doubled, so the text's own backslashes survive.
std::string repair_backslashes(std::string_view text) {
  static constexpr std::string_view kEscapes = "\"\\/bfnrtu";
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    // The escape is copied as a pair, so the second half of an escaped backslash is not taken for
    // a new start. In C:\Users\n the \U becomes \\U and the \n stays as it is; a backslash at the
    // very end is doubled too.
    if (i + 1 < text.size() && kEscapes.find(text[i + 1]) != std::string_view::npos) {
      out += text[i];
      out += text[++i];
      continue;
    }
    out += "\\\\";
  }
  return out;
}

void remove_quietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// The engine's own sign-out wording is tried first, then general words on a lowercased copy, so
// the words listed here have to be lower case.
bool screen_mentions_sign_in(models::AgentHarnessKind engine, std::string_view screen) {
  if (agents::harness_for(engine).is_signed_out(screen)) return true;
  const std::string lower = text::to_lower(screen);
  return contains_any(lower, {"/login", "log in", "login"});
}

// What the watch remembers between looks.
struct WatchState {
  // None before the first readable screen and again after a failed capture, so the next good
  // capture counts as a change.
  std::optional<std::string> previous_pane;
  Clock::time_point last_change;
  // The last text that could not be taken yet; finding it unchanged on the next successful read
  // marks the file as finished.
  std::optional<std::string> previous_file_text;
};

// One look at the session (steps that may block: the multiplexer, the registry, the file).
std::optional<WatchEnding> look_at_session(const std::string& session, const fs::path& result_file,
                                           WatchState& state, Clock::time_point now,
                                           const SessionWatchInputs& in) {
  using K = WatchEnding::Kind;
  // A round writes its report in its own space: read there.
  const agents::ReportPlace report = agents::browser_report_seen(session, result_file);
  // Taken once per look, so the progress line, the idle comparison and the screen in the ending
  // come from the same capture.
  Result<std::string> pane = in.multiplexer->capture_pane(session);
  set_browser_verify_last_line(pane ? pane_last_line(*pane) : std::nullopt);
  const auto pane_text = [&]() -> std::optional<std::string> {
    return pane ? std::optional<std::string>(*pane) : std::nullopt;
  };

  const auto signed_out =
      in.signed_out_sessions ? in.signed_out_sessions() : std::vector<std::pair<std::string, std::string>>{};
  // The registry is consulted before the report file, so a sign-out wins even if a report lies
  // there on the same look.
  if (auto it = std::ranges::find(signed_out, session, &std::pair<std::string, std::string>::first);
      it != signed_out.end()) {
    TV_WARN(kLog, "browser verify: session {} is signed out ({}) — killing it", session, it->second);
    remove_quietly(report.path());
    end_browser_verify_progress();
    WatchEnding out;
    out.kind = K::signed_out;
    out.reason = it->second;
    out.pane = pane_text();
    return out;
  }

  std::error_code ec;
  // symlink_status does not follow a link, so even a dangling one counts as being there. An error
  // other than a missing file counts as no file.
  const bool file_there = fs::symlink_status(report.path(), ec).type() != fs::file_type::not_found && !ec;
  // The idle count runs only while nothing stands at the report's path. Once something does, the
  // look goes on to read it and an unchanged screen no longer ends the check.
  if (!file_there) {
    // A failed capture counts as a change, so a multiplexer fault alone never ends the check.
    if (!pane || !state.previous_pane || *pane != *state.previous_pane) {
      state.previous_pane = pane_text();
      state.last_change = now;
    } else if (now - state.last_change >= in.steps.idle) {
      const auto engine = in.configured_engine ? in.configured_engine() : models::AgentHarnessKind::claude;
      const bool sign_in = screen_mentions_sign_in(engine, *pane);
      TV_WARN(kLog,
              "browser verify: session {} has shown the same screen for {}s with no verdict ({}) — ending "
              "the check",
              session, std::chrono::duration_cast<std::chrono::seconds>(now - state.last_change).count(),
              sign_in ? "it mentions signing in" : "idle");
      end_browser_verify_progress();
      WatchEnding out;
      out.kind = K::idle;
      out.pane = pane_text();
      out.mentions_sign_in = sign_in;
      return out;
    }
    return std::nullopt;
  }

  // A failed read or a character cut in half during a write leaves the state alone, and the next
  // look tries again.
  auto text = utils::file_io::read_text_beneath(report.root, report.relative, kResultFileLimit);
  if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
  ResultFileReading reading = parse_session_result_file(*text, state.previous_file_text);
  if (reading.kind == ResultFileReading::Kind::not_yet) {
    state.previous_file_text = std::move(*text);
    return std::nullopt;
  }
  if (reading.kind == ResultFileReading::Kind::stable_non_json)
    TV_WARN(kLog,
            "browser verify: the session's result file is not JSON and has stopped changing — taking it as "
            "finished: {}",
            text::first_chars(*text, kLoggedTextChars));
  remove_quietly(report.path());
  end_browser_verify_progress();
  WatchEnding out;
  out.kind = K::report;
  out.report = std::move(reading.value);
  return out;
}

}  // namespace

std::vector<std::string> browser_verify_session_names(const std::vector<std::string>& names,
                                                      std::optional<std::string_view> excluded) {
  std::vector<std::string> out;
  for (const std::string& name : names) {
    if (excluded && name == *excluded) continue;
    // The plain kind matches whatever follows it, while the two edition names need a dash behind
    // the kind.
    const bool check = name.starts_with(kBrowserVerifyKind) ||
                       name.starts_with(fmt::format("qbl-{}-", kBrowserVerifyKind)) ||
                       name.starts_with(fmt::format("tv-{}-", kBrowserVerifyKind));
    if (check) out.push_back(name);
  }
  return out;
}

std::optional<std::string> pane_last_line(std::string_view screen) {
  while (!screen.empty()) {
    const auto nl = screen.rfind('\n');
    std::string_view line = nl == std::string_view::npos ? screen : screen.substr(nl + 1);
    // The rest is cut off before the line is judged, so each `continue` below moves one line up.
    screen = nl == std::string_view::npos ? std::string_view{} : screen.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Markers go before the length test, so "·  yes" counts as 3 bytes and is passed over.
    line = text::trim(strip_leading(line, {" ", "·", "⎿", "⏺", "✻"}));
    if (line.size() < kLastLineBytesFloor) continue;
    if (line.starts_with("❯") || line.starts_with("─") || line.starts_with("⏵")) continue;
    if (contains_any(line, {"auto mode on", "esc to interrupt", "Check in from your phone", "Still working",
                            "shift+tab to cycle", "? for shortcuts"}))
      continue;
    // ※ is taken off here so that the tip behind it can be recognised by its first word.
    line = strip_leading(line, {"※", " "});
    if (line.starts_with("Tip:")) continue;
    return std::string(text::first_chars(line, kLastLineChars));
  }
  return std::nullopt;
}

std::optional<std::string> agent_pane_last_line(AgentMultiplexer& multiplexer, std::string_view session) {
  auto screen = multiplexer.capture_pane(session);
  if (!screen) return std::nullopt;
  return pane_last_line(*screen);
}

// The text is tried as it stands, then with stray backslashes doubled, so valid JSON is not
// altered by the repair. Only then is it compared with the previous read: a half-written {"ok":
// true is not_yet at first and stable_non_json if the next read finds it unchanged.
ResultFileReading parse_session_result_file(std::string_view text, std::optional<std::string_view> previous) {
  using K = ResultFileReading::Kind;
  std::string_view body = text;
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  if (auto value = codec::parse_json(body))
    return {K::value, std::make_shared<const json>(std::move(*value))};
  if (auto value = codec::parse_json(repair_backslashes(body)))
    return {K::value, std::make_shared<const json>(std::move(*value))};
  // A blank file stays not_yet however often it is read. The comparison uses the original text,
  // byte-order mark included.
  if (!text::trim(text).empty() && previous && text == *previous) {
    // Shaped like a failed report, so the watch can hand both kinds on as the same ending.
    auto value = std::make_shared<const json>(
        json{{"ok", false}, {"detail", std::string(text::first_chars(text, kStableDetailChars))}});
    return {K::stable_non_json, std::move(value)};
  }
  return {};
}

BrowserVerifySessionGuard::BrowserVerifySessionGuard(std::shared_ptr<AgentMultiplexer> multiplexer,
                                                     std::string session)
    : multiplexer_(std::move(multiplexer)), session_(std::move(session)) {}

// After release() there is no name and nothing is killed. The shared pointer keeps the multiplexer
// alive until this point.
BrowserVerifySessionGuard::~BrowserVerifySessionGuard() {
  if (!session_ || !multiplexer_) return;
  TV_INFO(kLog, "browser verify: reaping session {}", *session_);
  utils::run_blocking([&] { (void)multiplexer_->kill_session(*session_); });
}

// The registry and the configuration are handed over as calls, not values, so each look can see a
// sign-out that came after the watch began.
SessionWatchInputs service_session_watch_inputs() {
  SessionWatchInputs in;
  in.multiplexer = agent_multiplexer();
  in.clock = &steady_check_clock();
  in.signed_out_sessions = [] { return agents::signed_out_sessions(); };
  in.configured_engine = [] { return agents::configured_harness_driver(); };
  return in;
}

boost::asio::awaitable<WatchEnding> watch_browser_check_session(BrowserVerifySessionGuard& holder,
                                                                const fs::path& result_file,
                                                                Clock::time_point deadline,
                                                                const SessionWatchInputs& inputs) {
  CheckClock& clock = inputs.clock ? *inputs.clock : steady_check_clock();
  const std::string session = holder.session().value_or(std::string());
  WatchState state;
  // Only a starting value: the first look has no earlier screen to compare with, so it counts as a
  // change and restarts the idle count.
  state.last_change = clock.now();
  co_await clock.wait(inputs.steps.poll);
  for (;;) {
    const Clock::time_point now = clock.now();
    // The look may block, so it is handed to a worker. It borrows this coroutine's variables,
    // which stay in place because the coroutine waits for it here.
    auto ended = co_await utils::spawn_blocking_and_wait([&]() -> Result<std::optional<WatchEnding>> {
      return look_at_session(session, result_file, state, now, inputs);
    });
    // A look that failed with an error is treated like one that found nothing.
    if (ended && *ended) co_return std::move(**ended);
    // Tested after the look, so a report that is there on the last round is still taken, and one
    // look happens even if the deadline has already passed.
    if (clock.now() < deadline) {
      co_await clock.wait(inputs.steps.poll);
      continue;
    }
    end_browser_verify_progress();
    // Without this the holder's destructor would kill the session that is to be left running.
    holder.release();
    WatchEnding timed_out;
    timed_out.kind = WatchEnding::Kind::timed_out;
    co_return timed_out;
  }
}

void reap_browser_verify_sessions(AgentMultiplexer& multiplexer, std::string_view reason) {
  auto names = multiplexer.list_session_names();
  if (!names) return;
  for (const std::string& name : browser_verify_session_names(*names)) {
    // The result of the kill is dropped, so one failure does not keep the remaining sessions from
    // being ended.
    TV_INFO(kLog, "browser verify: reaping {} session {}", reason, name);
    (void)multiplexer.kill_session(name);
  }
}

void reap_browser_verify_sessions_on_shutdown(AgentMultiplexer& multiplexer) {
  const models::AppConfig config = services::load_app_config().value_or(models::app_config_default());
  // The tag is made from this path; without one, this vault's sessions cannot be told from
  // another's.
  if (config.tavrin_path.empty()) return;
  const std::string tag = agents::vault_path_fnv_tag(config.tavrin_path);
  auto names = multiplexer.list_session_names();
  if (!names) return;
  for (const std::string& name : *names) {
    const bool ours = std::ranges::any_of(kSessionPrefixes, [&](std::string_view prefix) {
      // For the tag v0123abcd this matches names such as qbl-browser-verify-v0123abcd-1. The dash
      // behind the tag keeps out a longer tag with the same beginning.
      return name.starts_with(fmt::format("{}{}-{}-", prefix, kBrowserVerifyKind, tag));
    });
    if (!ours) continue;
    TV_INFO(kLog, "browser verify: reaping session {} on shutdown", name);
    (void)multiplexer.kill_session(name);
  }
}

}  // namespace tavrin::daemon::verify
