/*
 * Keeps the one progress value of the process behind a mutex. Stage and last-line setters go
 * through update(), which changes the value under the lock, while readers get a copy and so never
 * hold the lock while using it. The poisoned flag ties the two sides together: once a change has
 * thrown, reads give the initial value and updates do nothing until a reset.
 */
#include "daemon/verify/browser_progress.h"

#include <mutex>
#include <utility>

#include "codec/json_write.h"

namespace tavrin::daemon::verify {
namespace {

// A writer that throws while holding the lock marks the value poisoned: readers then get the
// initial value and writers change nothing, as the value may be half written.
struct ProgressSlot {
  std::mutex mu;
  BrowserVerifyProgress value;
  bool poisoned = false;
};

ProgressSlot& slot() {
  static ProgressSlot s;
  return s;
}

// The flag is raised before the change and lowered after it, so an exception from change skips the
// second step and leaves it raised while the guard still unlocks the mutex.
template <class F>
void update(F change) {
  ProgressSlot& s = slot();
  std::lock_guard lock(s.mu);
  if (s.poisoned) return;
  s.poisoned = true;
  change(s.value);
  s.poisoned = false;
}

}  // namespace

BrowserVerifyProgress browser_verify_progress() {
  ProgressSlot& s = slot();
  std::lock_guard lock(s.mu);
  if (s.poisoned) return {};
  return s.value;
}

std::string browser_verify_progress_json() {
  return codec::to_json_text(browser_verify_progress());
}

void set_browser_verify_stage(std::optional<std::string> stage_key, std::string stage,
                              std::optional<std::string> session, bool running) {
  update([&](BrowserVerifyProgress& p) {
    p.stage_key = std::move(stage_key);
    p.stage = std::move(stage);
    // Arguments belong to the previous stage's text, so they must not stay beside the new one.
    p.args.reset();
    if (session) p.session = std::move(session);
    p.running = running;
    if (!running) p.last_line.reset();
  });
}

void end_browser_verify_progress() {
  set_browser_verify_stage(std::nullopt, "", std::nullopt, false);
}

void set_browser_verify_stage_args(std::string stage_key, std::string stage,
                                   std::map<std::string, std::string> args) {
  update([&](BrowserVerifyProgress& p) {
    p.stage_key = std::move(stage_key);
    p.stage = std::move(stage);
    p.args = std::move(args);
    p.running = true;
  });
}

void set_browser_verify_last_line(std::optional<std::string> line) {
  update([&](BrowserVerifyProgress& p) { p.last_line = std::move(line); });
}

// Works on the slot directly because update() returns early on a poisoned value and could never
// clear the flag.
void reset_browser_verify_progress() {
  ProgressSlot& s = slot();
  std::lock_guard lock(s.mu);
  s.value = {};
  s.poisoned = false;
}

}  // namespace tavrin::daemon::verify
