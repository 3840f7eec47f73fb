// What the browser check is doing right now: one value per process behind a lock, written by the
// check's steps and read by the screen's progress route. Not saved.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "codec/describe.h"

namespace tavrin::daemon::verify {

struct BrowserVerifyProgress {
  std::string stage;
  std::optional<std::string> stage_key;
  std::optional<std::string> session;
  std::optional<std::string> last_line;
  bool running = false;
  std::optional<std::map<std::string, std::string>> args;
  bool operator==(const BrowserVerifyProgress&) const = default;
};

template <class V>
void describe(V& v, BrowserVerifyProgress& r) {
  using codec::field;
  v.record("BrowserVerifyProgress");
  v(field("stage", r.stage));
  v(field("stage_key", r.stage_key).or_default().skip_if_none());
  v(field("session", r.session).or_default().skip_if_none());
  v(field("last_line", r.last_line).or_default().skip_if_none());
  v(field("running", r.running));
  v(field("args", r.args).or_default().skip_if_none());
}

// A copy taken under the lock (the initial value when a writer failed while holding it).
BrowserVerifyProgress browser_verify_progress();
std::string browser_verify_progress_json();

// Sets key and stage, drops the args, keeps the session unless one is given; ending the run
// (running false) also drops the last line. The checks mark their end with
// (none, "", none, false).
void set_browser_verify_stage(std::optional<std::string> stage_key, std::string stage,
                              std::optional<std::string> session, bool running);
// The end of a check: (none, "", none, false).
void end_browser_verify_progress();
// Sets key, stage and args and marks the check running; session and last line stay.
void set_browser_verify_stage_args(std::string stage_key, std::string stage,
                                   std::map<std::string, std::string> args);
void set_browser_verify_last_line(std::optional<std::string> line);
// Back to the value of a process that never ran a check, unpoisoned: the session a check leaves
// stays for the process's life, so a test that reads the first value starts from this.
void reset_browser_verify_progress();

}  // namespace tavrin::daemon::verify
