// Test helper: the scriptable stand-in file host (tests/common/fakes/fake_download_server.py) on a free
// loopback port, serving `body` (or a folder), with the record of what it was asked.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace tavrin::testing {

class FakeDownloadServer {
 public:
  // `answers` as the script's "answers" list; throws when the server does not start.
  FakeDownloadServer(const std::string& body, nlohmann::json answers);
  // Serves the files below `root` by their paths (404 for others), each answer "serve".
  struct Folder {
    std::filesystem::path root;
  };
  explicit FakeDownloadServer(const Folder& folder);
  ~FakeDownloadServer();
  FakeDownloadServer(const FakeDownloadServer&) = delete;
  FakeDownloadServer& operator=(const FakeDownloadServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string url(const std::string& path = "/file.bin") const;
  // Every request so far: {"method", "path", "range"} ("range" null without one).
  std::vector<nlohmann::json> requests() const;

 private:
  struct Child;
  TempDir dir_;
  std::unique_ptr<Child> child_;
  std::uint16_t port_ = 0;
};

}  // namespace tavrin::testing
