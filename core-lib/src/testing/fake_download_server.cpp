/*
 * Runs a Python download server as a child process for tests and exchanges data with it through
 * files in a temporary folder. The constructor writes the body and a JSON script, starts the
 * program and waits for its port. After that, url() builds addresses from the port and requests()
 * reads the record file.
 */
#include "testing/fake_download_server.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "platform/line_reader.h"
#include "platform/sidecar_child.h"
#include "testing/files.h"

namespace tavrin::testing {

struct FakeDownloadServer::Child {
  platform::SidecarChild process;
};

FakeDownloadServer::FakeDownloadServer(const std::string& body, nlohmann::json answers) {
  write_file(dir_ / "body.bin", body);
  nlohmann::json script{{"record", (dir_ / "record.jsonl").string()},
                        {"file", (dir_ / "body.bin").string()},
                        {"answers", std::move(answers)}};
  write_file(dir_ / "script.json", script.dump());
  // Without the variable, the script is looked up from the current directory.
  const char* source = std::getenv("QUOBEL_SOURCE_DIR");
  const auto program = std::filesystem::path(source ? source : ".") / "tests/fakes/fake_download_server.py";
  auto started = platform::SidecarChild::start({"/usr/bin/python3", {program.string(), (dir_ / "script.json").string()}, {}});
  if (!started) throw std::runtime_error(started.error().to_string());
  child_ = std::make_unique<Child>(Child{std::move(*started)});
  platform::LineReader out(child_->process.take_stdout());
  std::string line;
  // The first output line must be JSON with a "port" number. Waiting for it, for at most 30
  // seconds, means the port is known when the constructor returns.
  if (out.read_line(line, std::chrono::steady_clock::now() + std::chrono::seconds(30)) !=
      platform::LineReader::Status::line)
    throw std::runtime_error("the fake download server did not start");
  port_ = nlohmann::json::parse(line)["port"].get<std::uint16_t>();
}

// Defined here because destroying child_ needs the complete Child type.
FakeDownloadServer::~FakeDownloadServer() = default;

std::string FakeDownloadServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Reads the file afresh on each call, one JSON value per line; a missing file gives an empty list.
std::vector<nlohmann::json> FakeDownloadServer::requests() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(dir_ / "record.jsonl");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  return out;
}

}  // namespace tavrin::testing
