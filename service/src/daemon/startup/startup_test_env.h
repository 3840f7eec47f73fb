// Test helper for the start-up steps: a scratch folder holding the configuration folder, the
// local data folder and a home folder, installed as the service's folders while the helper
// lives; plus a console that collects what the steps print.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "models/app_config.h"
#include "services/config_service.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"
#include "utils/console.h"

namespace tavrin::daemon::test_support {

namespace fs = std::filesystem;

class StartupEnv {
 public:
  StartupEnv() {
    fs::create_directories(home());
    services::invalidate_app_config_cache();
  }
  ~StartupEnv() { services::invalidate_app_config_cache(); }
  StartupEnv(const StartupEnv&) = delete;
  StartupEnv& operator=(const StartupEnv&) = delete;

  fs::path root() const { return dir_.path(); }
  fs::path home() const { return dir_.path() / "home"; }
  fs::path config_file() const { return dir_.path() / "config" / "config.json"; }

  // A set-up configuration: the data folder <scratch>/vault and the identity "ana-personal"
  // active.
  models::AppConfig onboarded_config() const {
    auto c = models::app_config_default();
    c.tavrin_path = (dir_.path() / "vault").string();
    c.identities.push_back({"ana-personal", "Ana (Personal)", "", true, std::nullopt});
    c.active_identity_id = "ana-personal";
    return c;
  }

  // Writes the configuration as another process would: straight to the file, cache dropped, and
  // the modification time moved on so that a cached copy is never mistaken for it.
  void write_config_text(const std::string& text) {
    const fs::path file = config_file();
    std::error_code ec;
    auto before = fs::last_write_time(file, ec);
    ::tavrin::testing::write_file(file, text);
    if (!ec && fs::last_write_time(file) <= before)
      fs::last_write_time(file, before + std::chrono::seconds(1));
    services::invalidate_app_config_cache();
  }
  void write_config(const models::AppConfig& config) {
    write_config_text(models::app_config_to_json_text(config));
  }
  models::AppConfig read_config() {
    services::invalidate_app_config_cache();
    return *services::load_app_config();
  }
  std::string config_text() const { return ::tavrin::testing::read_file(config_file()); }

 private:
  ::tavrin::testing::TempDir dir_;
  utils::ScopedServiceFolders folders_{
      ::tavrin::testing::test_folders(dir_.path(), dir_.path() / "data", dir_.path() / "config")};
};

// Collects printed text; safe to write from any thread.
class Console {
 public:
  utils::ConsoleWrite writer() {
    return [this](std::string_view text) {
      std::lock_guard lock(mu_);
      text_ += text;
    };
  }
  std::string text() const {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  mutable std::mutex mu_;
  std::string text_;
};

}  // namespace tavrin::daemon::test_support
