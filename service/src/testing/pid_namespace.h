// Engine runs start in the agents' sandbox, a process namespace of its own: the pids a stand-in
// writes there are that namespace's, not ours. What a test can check from outside is that no
// process of the namespace is left.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace tavrin::testing {

// "pid:[…]" of the process `pid` as we see it, or of ourselves; empty when it is gone.
inline std::string pid_namespace_of(const std::string& pid = "self") {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + pid + "/ns/pid", ec).string();
}

// Whether some process that is not a zombie lives in the namespace `ns` ("pid:[…]").
inline bool pid_namespace_has_processes(const std::string& ns) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (pid_namespace_of(name) != ns) continue;
    std::ifstream status(entry.path() / "status");
    std::string line;
    bool zombie = false;
    while (std::getline(status, line))
      if (line.starts_with("State:")) zombie = line.find('Z') != std::string::npos;
    if (!zombie) return true;
  }
  return false;
}

// True once the namespace `ns` has no process left, within `limit`.
inline bool wait_pid_namespace_empty(const std::string& ns, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (pid_namespace_has_processes(ns)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace tavrin::testing
