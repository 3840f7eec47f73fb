/*
 * Writes a script file into its own temporary folder, starts the Python server on it and keeps the
 * process and its port. The server's answers and its request record travel through files in that
 * folder, so the script must be complete before the start.
 */
#include "testing/fake_download_server.h"

#include <fstream>

#include "testing/files.h"
#include "testing/python_fake.h"

namespace tavrin::testing {

// Defined here so that the header needs no process type; the destructor is defaulted below, where
// this type is complete. child_ is destroyed before dir_, so the folder outlasts it.
struct FakeDownloadServer::Child {
  platform::SidecarChild process;
};

FakeDownloadServer::FakeDownloadServer(const std::string& body, nlohmann::json answers) {
  write_file(dir_ / "body.bin", body);
  nlohmann::json script{{"record", (dir_ / "record.jsonl").string()},
                        {"file", (dir_ / "body.bin").string()},
                        {"answers", std::move(answers)}};
  write_file(dir_ / "script.json", script.dump());
  PythonFake fake = start_python_fake("fake_download_server.py", dir_ / "script.json");
  child_ = std::make_unique<Child>(Child{std::move(fake.process)});
  port_ = fake.port;
}

FakeDownloadServer::FakeDownloadServer(const Folder& folder) {
  nlohmann::json script{{"record", (dir_ / "record.jsonl").string()}, {"root", folder.root.string()}};
  write_file(dir_ / "script.json", script.dump());
  PythonFake fake = start_python_fake("fake_download_server.py", dir_ / "script.json");
  child_ = std::make_unique<Child>(Child{std::move(fake.process)});
  port_ = fake.port;
}

FakeDownloadServer::~FakeDownloadServer() = default;

std::string FakeDownloadServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Reads the whole record again on each call, one JSON value a line; a record file that does not
// exist gives an empty list.
std::vector<nlohmann::json> FakeDownloadServer::requests() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(dir_ / "record.jsonl");
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  return out;
}

}  // namespace tavrin::testing
