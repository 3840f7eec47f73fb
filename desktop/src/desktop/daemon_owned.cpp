/*
 * Records which service process the application holds, the restart bookkeeping and the banner
 * state, and ends the held process on request. A started child enters through hold_child, is
 * polled without blocking by running_child and leaves through take_child; an adopted service sits
 * in a slot of its own that hold_child empties. stop_held_daemon takes the child first and looks
 * at the adopted slot only when there was none. Both ways of stopping signal the service's direct
 * children first, then send SIGTERM, wait up to 3 s and turn to SIGKILL.
 */
#include "desktop/daemon_owned.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "desktop/app_log.h"
#include "desktop/process_control.h"
#include "desktop/single_instance.h"
#include "text/case.h"

namespace tavrin::desktop {
namespace {

constexpr int kStopWaitMs = 3000;

std::mutex banner_lock;
BannerState current_banner;

long long ms_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace

// With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended, which also
// reaps it. The record stays afterwards, so child_wait_status can still answer and adopt keeps
// refusing.
std::optional<pid_t> Owned::running_child() {
  std::lock_guard lock(child_lock_);
  if (!child_ || child_->reaped) return std::nullopt;
  int status = 0;
  pid_t r = ::waitpid(child_->pid, &status, WNOHANG);
  if (r == 0) return child_->pid;
  child_->reaped = true;  // exited now, or the check failed: it counts as exited
  // After a failed waitpid `status` holds nothing, so wait_status stays empty and ended_early
  // words the end without it.
  if (r == child_->pid) child_->wait_status = status;
  return std::nullopt;
}

std::optional<int> Owned::child_wait_status(pid_t pid) {
  std::lock_guard lock(child_lock_);
  if (!child_ || child_->pid != pid) return std::nullopt;
  return child_->wait_status;
}

bool Owned::is_held() {
  if (running_child()) return true;
  std::lock_guard lock(adopted_lock_);
  return adopted_.has_value();
}

void Owned::note_restart(std::uint64_t now) {
  std::lock_guard lock(times_lock_);
  restart_times_.push_back(now);
}

std::size_t Owned::recent_restarts(std::uint64_t now) {
  std::lock_guard lock(times_lock_);
  // An entry leaves once `now` reaches t + 120: at 1170 the entry 1050 goes and 1119 stays. Adding
  // to t, and not subtracting it from `now`, avoids an unsigned wrap when t is the later of the
  // two.
  std::erase_if(restart_times_, [now](std::uint64_t t) { return !(now < t + 120); });
  return restart_times_.size();
}

std::optional<std::uint64_t> Owned::restart_pause() {
  std::lock_guard lock(pause_lock_);
  return pause_;
}

void Owned::set_restart_pause(std::uint64_t now) {
  std::lock_guard lock(pause_lock_);
  pause_ = now;
}

void Owned::clear_restart_pause() {
  {
    // This scope frees pause_lock_ before times_lock_ is taken, so the two are never nested.
    std::lock_guard lock(pause_lock_);
    pause_.reset();
  }
  std::lock_guard lock(times_lock_);
  restart_times_.clear();
}

bool Owned::user_stopped() {
  std::lock_guard lock(stopped_lock_);
  return user_stopped_;
}

void Owned::set_user_stopped(bool stopped) {
  std::lock_guard lock(stopped_lock_);
  user_stopped_ = stopped;
}

void Owned::hold_child(pid_t pid) {
  {
    std::lock_guard lock(child_lock_);
    // A released child that already ended is reaped so it does not linger as a zombie.
    if (child_ && !child_->reaped) ::waitpid(child_->pid, nullptr, WNOHANG);
    child_ = HeldChild{pid, false};
  }
  std::lock_guard lock(adopted_lock_);
  adopted_.reset();
}

void Owned::adopt(const AdoptedDaemon& adopted) {
  {
    std::lock_guard lock(child_lock_);
    if (child_) return;
  }
  std::lock_guard lock(adopted_lock_);
  adopted_ = adopted;
}

// Copying and clearing under one lock means that only one of two callers gets the child. That
// caller takes over the duty to reap it.
std::optional<HeldChild> Owned::take_child() {
  std::lock_guard lock(child_lock_);
  auto out = child_;
  child_.reset();
  return out;
}

std::optional<AdoptedDaemon> Owned::adopted() {
  std::lock_guard lock(adopted_lock_);
  return adopted_;
}

Owned& owned_daemon() {
  static Owned owned;
  return owned;
}

BannerState banner_state() {
  std::lock_guard lock(banner_lock);
  return current_banner;
}

void set_banner_restarting(bool restarting) {
  std::lock_guard lock(banner_lock);
  current_banner.restarting = restarting;
}

// `since` is set only by the first silence after an answer or a reset: misses at 100 and 160 leave
// 100, an answer at 220 clears it, and a miss at 280 sets 280. `restarting` is not touched.
void record_banner_probe(bool answered, std::uint64_t now) {
  std::lock_guard lock(banner_lock);
  current_banner.answering = answered ? Answering::yes : Answering::no;
  if (answered)
    current_banner.since.reset();
  else if (!current_banner.since)
    current_banner.since = now;
}

void reset_banner_state() {
  std::lock_guard lock(banner_lock);
  current_banner = BannerState{};
}

bool is_daemon_image_name(std::string_view name) {
  std::string n = text::ascii_lower(name);
  for (std::string_view k : {"quobeld", "tavrin-daemon"}) {
    if (n == k) return true;
    // The 5 is the length of ".old-", so at least one character must follow it: "quobeld.old-42"
    // has 14 characters against 12 and goes on to the marker check, while "quobeld.old-" has
    // exactly 12 and is refused.
    if (n.size() > k.size() + 5 && n.starts_with(k) &&
        std::string_view(n).substr(k.size()).starts_with(".old-") && path_has_old_copy_marker(n))
      return true;
  }
  return false;
}

// Children are found by parent pid, and an orphan gets a new parent, so this has to run before the
// service itself is signalled.
void kill_daemon_children(std::uint32_t pid) {
  for (const auto& p : list_processes()) {
    if (p.ppid != pid) continue;
    std::string name = text::ascii_lower(p.exe_name);
    if (name != "wirrel" && name != "ffmpeg") continue;
    ProcessHandle child(p.pid);
    if (!child.valid()) continue;
    append_daemon_log(fmt::format("stopped the daemon's {} (pid {}): {}", name, p.pid,
                                  child.signal(SIGTERM) ? "ok" : "refused"));
  }
}

void stop_adopted_daemon(const AdoptedDaemon& adopted) {
  std::uint32_t pid = adopted.pid;
  // The handle is taken before the identity checks; the later signals and the wait go through it.
  ProcessHandle process(pid);
  if (!process.valid()) {
    kill_daemon_children(pid);
    append_daemon_log(fmt::format("adopted pid {} is already gone", pid));
    return;
  }
  auto image = process_image(pid);
  std::string name = image ? image->first.filename().string() : std::string();
  // A pid the system gave to another program, or to another user, is left alone with its children.
  bool same = image && is_daemon_image_name(name) && process_uid(pid) == ::getuid() &&
              (!adopted.started_at || process_started_at(pid) == adopted.started_at);
  // An image that cannot be read counts as not ours. Without a recorded start time, the image name
  // and the user decide alone.
  if (!same) {
    append_daemon_log(fmt::format("adopted pid {} is now {}, not our daemon — left alone", pid,
                                  image ? fmt::format("Some(\"{}\")", name) : std::string("None")));
    return;
  }
  kill_daemon_children(pid);
  if (!process.signal(SIGTERM))
    append_daemon_log(fmt::format("terminate adopted pid {}: {}", pid, std::strerror(errno)));
  auto start = std::chrono::steady_clock::now();
  if (process.wait_exit_ms(kStopWaitMs)) {
    append_daemon_log(fmt::format("stopped adopted pid {} in {}ms", pid, ms_since(start)));
    return;
  }
  append_daemon_log(fmt::format("adopted pid {} still running after {}ms", pid, ms_since(start)));
  // There is no second wait and no waitpid, unlike for a held child: the function returns before
  // the end is confirmed.
  process.signal(SIGKILL);
}

void stop_held_daemon(Owned& owned) {
  if (auto child = owned.take_child()) {
    pid_t pid = child->pid;
    auto start = std::chrono::steady_clock::now();
    // Once reaped, the pid may already belong to another process, so neither it nor its children
    // are signalled.
    if (child->reaped) {
      append_daemon_log(fmt::format("stopped pid {} in {}ms", pid, ms_since(start)));
      return;
    }
    // Our own unreaped child: its pid cannot be reused until we wait for it.
    kill_daemon_children(static_cast<std::uint32_t>(pid));
    // The handle serves only for the wait with a time limit, which waitpid does not offer.
    ProcessHandle process(static_cast<std::uint32_t>(pid));
    if (::kill(pid, SIGTERM) != 0)
      append_daemon_log(fmt::format("terminate pid {}: {}", pid, std::strerror(errno)));
    bool ended = process.wait_exit_ms(kStopWaitMs);
    if (ended) {
      append_daemon_log(fmt::format("stopped pid {} in {}ms", pid, ms_since(start)));
    } else {
      append_daemon_log(
          fmt::format("pid {} still running after {}ms — exiting anyway", pid, ms_since(start)));
      ::kill(pid, SIGKILL);
    }
    int status = 0;
    // Blocks until the child is reaped. An interrupted call is repeated; another error, such as
    // there being no such child, ends the loop.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return;
  }
  // Held through the whole stop, so adopt, adopted and hold_child on other threads can block for
  // its length. The slot is emptied first: a service that is then left alone is forgotten too.
  std::lock_guard lock(owned.adopted_lock());
  auto adopted = std::exchange(owned.adopted_slot(), std::nullopt);
  if (adopted)
    stop_adopted_daemon(*adopted);
  else
    append_daemon_log("nothing to stop — we hold no daemon");
}

}  // namespace tavrin::desktop
