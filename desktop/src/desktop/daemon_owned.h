// What the application holds of the background service of its vault: a child it started, or a
// service it adopted (known by pid, start time and image), or nothing; the process-wide banner
// state the supervisor keeps; and the ways of stopping what is held. Lines are logged under
// "daemon". Every field has a lock of its own and no accessor holds two at once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrin::desktop {

// A service this application started: its pid, whether it has been reaped, and how it ended
// (the wait status) when the reaping told.
struct HeldChild {
  pid_t pid = 0;
  bool reaped = false;
  std::optional<int> wait_status{};
};

// A service that already answered and was adopted: enough to tell it from a reused pid.
struct AdoptedDaemon {
  std::uint32_t pid = 0;
  std::optional<std::int64_t> started_at;
};

class Owned {
 public:
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;

  // The held child's pid while it runs (a child that exited is reaped and stays recorded).
  std::optional<pid_t> running_child();
  // The wait status of the held child `pid` once it was reaped; none while it runs, when
  // another child is held, or when the reaping could not tell.
  std::optional<int> child_wait_status(pid_t pid);
  // A running child, else whether an adopted service is recorded.
  bool is_held();
  void note_restart(std::uint64_t now);
  // Drops restart times older than 120 s before `now`; the number left.
  std::size_t recent_restarts(std::uint64_t now);
  std::optional<std::uint64_t> restart_pause();
  void set_restart_pause(std::uint64_t now);
  // Empties the pause, then the restart times.
  void clear_restart_pause();
  bool user_stopped();
  void set_user_stopped(bool stopped);
  // Records a started child (a previous one is released without being stopped) and forgets any
  // adopted service.
  void hold_child(pid_t pid);
  // Records an adopted service unless a child is held (even one that exited).
  void adopt(const AdoptedDaemon& adopted);
  std::optional<HeldChild> take_child();
  std::optional<AdoptedDaemon> adopted();

  // Whoever holds it is starting, restarting or stopping the service.
  std::mutex& restart_lock() { return restart_; }

  // The adopted-service lock is held across its stop; exposed for stop_held_daemon.
  std::mutex& adopted_lock() { return adopted_lock_; }
  std::optional<AdoptedDaemon>& adopted_slot() { return adopted_; }

 private:
  std::mutex times_lock_;
  std::vector<std::uint64_t> restart_times_;
  std::mutex child_lock_;
  std::optional<HeldChild> child_;
  std::mutex pause_lock_;
  std::optional<std::uint64_t> pause_;
  std::mutex adopted_lock_;
  std::optional<AdoptedDaemon> adopted_;
  std::mutex stopped_lock_;
  bool user_stopped_ = false;
  std::mutex restart_;
};

// This process's record, created empty on first use.
Owned& owned_daemon();

// What the supervisor last found, read by the banner.
enum class Answering { unknown, no, yes };
struct BannerState {
  std::optional<std::uint64_t> since;
  bool restarting = false;
  Answering answering = Answering::unknown;
};
BannerState banner_state();
void set_banner_restarting(bool restarting);
// The supervisor's finding for a vault of ours: answering clears `since`; not answering keeps
// the first time it was found so.
void record_banner_probe(bool answered, std::uint64_t now);
// Back to the initial value (tests).
void reset_banner_state();

// The service's executable names ("quobeld", "tavrin-daemon") and their renamed older forms
// (".old-<digits>" after the name), ignoring ASCII case.
bool is_daemon_image_name(std::string_view name);

// Ends the direct children of `pid` named "wirrel" or "ffmpeg".
void kill_daemon_children(std::uint32_t pid);
// Ends an adopted service after checking that its pid still names it (same user, start time and
// a service's image): SIGTERM, then SIGKILL when it is still there after 3 s.
void stop_adopted_daemon(const AdoptedDaemon& adopted);
// Ends what `owned` holds: the child (SIGTERM, SIGKILL after 3 s, reaped) or the adopted service.
void stop_held_daemon(Owned& owned);

}  // namespace tavrin::desktop
