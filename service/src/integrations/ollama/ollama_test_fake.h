// Test helpers: the scriptable stand-in Ollama server (tests/common/fakes/fake_ollama_server.py) on a
// free loopback port with the record of what it was asked, the events published meanwhile, and
// running a task to its end on an io_context of the test's own.
#pragma once

#include <gtest/gtest.h>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/line_reader.h"
#include "platform/sidecar_child.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/global_event.h"

namespace tavrin::integrations::ollama {

inline std::filesystem::path fake_program(const char* name) {
  const char* source = std::getenv("QUOBEL_SOURCE_DIR");
  return std::filesystem::path(source ? source : ".") / "tests/common/fakes" / name;
}

// Where the server runs: as the person's programs do, or in a user and process namespace of its
// own on the machine's network, as a program of an agents' round could (bubblewrap).
enum class FakeServerPlace { person, sandbox };

class FakeOllamaServer {
 public:
  explicit FakeOllamaServer(nlohmann::json script = nlohmann::json::object(), std::uint16_t port = 0,
                            FakeServerPlace place = FakeServerPlace::person) {
    script["record"] = (dir_ / "record.jsonl").string();
    testing::write_file(dir_ / "script.json", script.dump());
    std::vector<std::string> args = {fake_program("fake_ollama_server.py").string(),
                                     (dir_ / "script.json").string(), std::to_string(port)};
    std::string program = "/usr/bin/python3";
    if (place == FakeServerPlace::sandbox) {
      const std::string dir = dir_.path().string();
      args.insert(args.begin(), {"--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc", "--bind", dir,
                                 dir, "--unshare-user", "--unshare-pid", "--die-with-parent", "--", program});
      program = "/usr/bin/bwrap";
    }
    auto child = platform::SidecarChild::start({program, args, {}});
    if (!child) throw std::runtime_error(child.error().to_string());
    child_.emplace(std::move(*child));
    platform::LineReader out(child_->take_stdout());
    std::string line;
    if (out.read_line(line, std::chrono::steady_clock::now() + std::chrono::seconds(30)) !=
        platform::LineReader::Status::line)
      throw std::runtime_error("the fake Ollama server did not start");
    port_ = nlohmann::json::parse(line)["port"].get<std::uint16_t>();
  }

  std::uint16_t port() const { return port_; }
  std::string base_url() const { return "http://localhost:" + std::to_string(port_); }
  void stop() { child_.reset(); }

  // Every request so far: {"method", "path", "body"}.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir_ / "record.jsonl");
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  std::size_t count(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : requests()) n += r["path"] == path;
    return n;
  }

 private:
  testing::TempDir dir_;
  std::optional<platform::SidecarChild> child_;
  std::uint16_t port_ = 0;
};

// Events published through the process-wide publisher while it lives. One at a time.
class PublishedEvents {
 public:
  PublishedEvents() {
    utils::set_global_event_publisher(&capture);
    std::lock_guard lock(mu());
    events().clear();
  }
  std::vector<std::pair<std::string, nlohmann::json>> take() const {
    std::lock_guard lock(mu());
    return events();
  }

 private:
  static std::mutex& mu() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::pair<std::string, nlohmann::json>>& events() {
    static std::vector<std::pair<std::string, nlohmann::json>> e;
    return e;
  }
  static void capture(std::string_view name, nlohmann::json payload) {
    std::lock_guard lock(mu());
    events().emplace_back(std::string(name), std::move(payload));
  }
};

// Runs `task` to its end on a fresh single-threaded io_context.
template <class T>
T run_task(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  auto done = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
  io.run();
  return done.get();
}

}  // namespace tavrin::integrations::ollama
