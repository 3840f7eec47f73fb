// A long-running helper program (a sidecar) that ends with this process.
//
// The child leads a process group of its own and gets SIGKILL when the thread that started it
// ends; every child is started from one thread that ends only with the process (joined as its
// statics go away, after main), so that signal comes only when the process itself ends, however
// it ends. Standard output and error are
// pipes handed to the caller, or both an open file the caller names; standard input, the working
// folder and the environment (with the request's variables set over it) are ours.
//
// Thread-safe: running() and kill_and_wait() may be called from several threads.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace tavrin::platform {

struct SidecarSpec {
  std::filesystem::path program;  // run as given, never looked up on PATH
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;
  // When 0 or more: the child's standard output and error both go to this open file (a log the
  // caller keeps appending to), no pipes are made and take_stdout/take_stderr give -1. The
  // caller keeps its own descriptor.
  int output_fd = -1;
};

class ProcessGroupKill;

class SidecarChild {
 public:
  // Starts the program. Fails with the operating system's text ("No such file or directory",
  // "Permission denied") when it cannot be started.
  static Result<SidecarChild> start(const SidecarSpec& spec);

  SidecarChild(SidecarChild&&) noexcept;
  SidecarChild& operator=(SidecarChild&&) noexcept;
  SidecarChild(const SidecarChild&) = delete;
  SidecarChild& operator=(const SidecarChild&) = delete;
  // Ends the whole group and waits for the child (kill_and_wait).
  ~SidecarChild();

  int pid() const;
  // Hands over the read end of the child's standard output or error; -1 once taken.
  int take_stdout();
  int take_stderr();

  // True only while the child is known to run; asks without waiting. An error counts as ended.
  bool running();
  // Sends SIGKILL to the child's group (while the child is not yet reaped) and waits for the
  // child without a time limit. Nothing happens for a child already reaped.
  void kill_and_wait();

  // A handle that ends the child's group when it goes away, as long as the child has not been
  // reaped. Fails when the child does not lead a group of its own.
  Result<ProcessGroupKill> group_kill_on_close();

  struct State;

 private:
  explicit SidecarChild(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

class ProcessGroupKill {
 public:
  ProcessGroupKill(ProcessGroupKill&&) noexcept = default;
  ProcessGroupKill& operator=(ProcessGroupKill&&) noexcept = default;
  ProcessGroupKill(const ProcessGroupKill&) = delete;
  ProcessGroupKill& operator=(const ProcessGroupKill&) = delete;
  ~ProcessGroupKill();

 private:
  friend class SidecarChild;
  explicit ProcessGroupKill(std::shared_ptr<SidecarChild::State> state) : state_(std::move(state)) {}
  std::shared_ptr<SidecarChild::State> state_;
};

}  // namespace tavrin::platform
