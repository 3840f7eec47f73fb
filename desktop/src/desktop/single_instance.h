// One primary copy per login session: a new primary finds the copy that runs through this
// session's runtime folder (the process listening on its quit socket, as the kernel names it),
// steps aside for one of the same or a newer build (raising its window) and takes over from an
// older one (asking it to quit over that socket; one that will not is left running and the
// person told). The listener counts as a copy only when its process runs this program and it
// answers as the application does: another program listening there is taken over, and a copy
// that does not answer is named to the person, who is told why this one does not start. No other process is
// looked for by its name, and none is signalled: a copy of another session or user is left alone. Its
// decisions are pure where they can be, for tests; the guard ties them to the quit socket, /proc and the
// running record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::desktop {

class Shell;

// <cache>/running.json; none without a local data folder.
std::optional<std::filesystem::path> running_json_path();
// Writes {"build":..., "pid":...} compactly through a sibling running.json.tmp. Failures are silent.
void write_running_record();
// The build recorded in `text` when it is a record whose pid (0..4294967295) is `pid`.
std::optional<std::string> recorded_build_for(std::string_view text, std::uint32_t pid);

// True when the last ".old-" of the lower-cased text is not at its start and is followed by one
// or more ASCII digits only.
bool path_has_old_copy_marker(std::string_view text);

struct ProcessEntry {
  std::string exe_name;  // the executable's file name ("quobel"), "" when unreadable
  std::uint32_t pid = 0;
  std::uint32_t ppid = 0;
};
// Every process of the system, from /proc, in ascending pid order.
std::vector<ProcessEntry> list_processes();

enum class LaunchDecision { CarryOn, Defer, TakeOver };
std::string_view decision_name(LaunchDecision d);

struct OtherCopyFacts {
  std::optional<std::string> recorded_build;
  bool image_marked = false;                 // its executable carries the ".old-" marker or was replaced
  std::optional<std::int64_t> started_at;    // seconds since 1970
  std::optional<std::int64_t> installed_at;  // this executable's creation time
};
LaunchDecision decide_launch(const OtherCopyFacts& facts);

// Whether the process image `other` is this program, whose image is `own`: the same file name,
// also once renamed aside for an update (the ".old-" marker).
bool same_program_image(const std::filesystem::path& own, const std::filesystem::path& other);
// Whether `reply` to the quit socket's "who" is the application's own from process `pid` (or a
// build's from before the question, which answers "unknown").
bool answers_as_this_app(const std::optional<std::string>& reply, long pid);

// Runs in a new primary before its shell exists: returns to carry on (with this session's quit
// socket claimed, so a copy started from now on finds this one), or ends the process with exit
// code 0 (stepping aside, or after an older copy would not quit).
void single_instance_guard();

// Serves the quit socket the guard claimed (claiming it now when the guard did not); a newer
// copy's request quits this one on the main thread. False when it cannot listen.
bool start_quit_listener(Shell& shell);
// Serves this process's control socket: "raise", "close" (as the window's close button),
// "ping" (answers "visible" or "hidden").
void start_control_socket(Shell& shell);

}  // namespace tavrin::desktop
