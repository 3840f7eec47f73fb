// Test helper for the tools that send to the maker: scratch service folders whose settings
// folder holds a private bug-report.json naming the stand-in endpoint of tests/common/fakes (which checks
// every signature with the test key and records each request), and what it recorded.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/config_service.h"
#include "testing/files.h"
#include "testing/python_fake.h"
#include "testing/temp_dir.h"
#include "utils/files/service_folders.h"

namespace tavrin::mcp {

class MakerEndpointStandIn {
 public:
  static constexpr const char* kKey = "5eed5eed0123456789abcdef0123456789abcdef0123456789abcdefc0ffee00";

  MakerEndpointStandIn() : folders_(utils::service_folders_under(dir_.path(), dir_.path() / "cfg")) {
    services::invalidate_app_config_cache();
    answer({{"status", 201}, {"body", R"({"id":"r-77"})"}});
    fake_.emplace(testing::start_python_fake("fake_bug_report_endpoint.py", script()));
    settings_for("http://127.0.0.1:" + std::to_string(fake_->port));
  }
  ~MakerEndpointStandIn() { services::invalidate_app_config_cache(); }

  // What the endpoint answers from the next request on: {"status", "body", "charset"}.
  void answer(const nlohmann::json& reply) {
    testing::write_file(
        script(), nlohmann::json{{"key", kKey}, {"record", record().string()}, {"answer", reply}}.dump());
  }
  // The installation's settings naming `origin`; none removes them.
  void settings_for(const std::optional<std::string>& origin) {
    const std::filesystem::path file = utils::service_folders().product_config_dir() / "bug-report.json";
    if (!origin) {
      std::filesystem::remove(file);
      return;
    }
    testing::write_file(file, nlohmann::json{{"endpoint", *origin}, {"signing_key", kKey}}.dump());
    ::chmod(file.c_str(), 0600);
  }
  // One object per request: method, path, content_type, timestamp, signature_ok, body.
  std::vector<nlohmann::json> requests() const {
    std::vector<nlohmann::json> out;
    const std::string text = testing::read_file(record());
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      out.push_back(nlohmann::json::parse(text.substr(at, end - at)));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
  }
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path config_dir() const { return dir_.path() / "cfg"; }

 private:
  std::filesystem::path script() const { return dir_.path() / "endpoint.json"; }
  std::filesystem::path record() const { return dir_.path() / "requests.jsonl"; }

  testing::TempDir dir_{"maker-endpoint"};
  utils::ScopedServiceFolders folders_;
  std::optional<testing::PythonFake> fake_;
};

}  // namespace tavrin::mcp
