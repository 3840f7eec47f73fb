// Shared by the GPU loop's tests: a vault of our own with a saved configuration, a runtime,
// the events published, and an index slot.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "services/config_service.h"
#include "services/registry_index/store/registry_index.h"
#include "services/registry_index/test_support.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/files/service_folders.h"
#include "workers/gpu_scheduler_loop/gpu_loop_inputs.h"

namespace tavrin::workers::testing {

// Gives a GPU loop test a temporary vault with its own configuration and wires a ready
// GpuLoopInputs to it. The constructor fills in_ with a fresh scheduler, an empty index slot and
// an emit function that records into events_, which tests read back through events() or
// event_names(). configure() saves settings for the loop to load, and open_index() must run before
// code that reads the index slot finds an index there.
class GpuLoopFixture : public ::testing::Test {
 protected:
  GpuLoopFixture() : folders_(utils::service_folders_under(tmp_.path(), tmp_.path() / "cfg")) {
    services::invalidate_app_config_cache();
    in_.registry_dir = tmp_.path() / "Registry";
    in_.notes_dir = tmp_.path() / "Notes";
    in_.scheduler = gpu_scheduler_new();
    in_.registry_index = std::make_shared<utils::AsyncSlot<std::shared_ptr<services::RegistryIndex>>>();
    in_.speech_busy = std::make_shared<std::atomic<bool>>(false);
    in_.emit = [this](std::string_view name, const nlohmann::json& payload) {
      std::lock_guard lock(mu_);
      events_.emplace_back(std::string(name), payload);
    };
    in_.steps.ollama_port = [] { return std::optional<std::uint16_t>(1); };  // nothing listens there
  }
  ~GpuLoopFixture() override { services::invalidate_app_config_cache(); }

  template <class F>
  void configure(F change) {
    // ASSERT_TRUE leaves only this function, so after a failed load or save the test body still
    // runs on.
    auto config = services::load_app_config();
    ASSERT_TRUE(config);
    change(*config);
    ASSERT_TRUE(services::config_save_and_cache(*config));
  }
  std::shared_ptr<services::RegistryIndex> open_index() {
    auto index = std::make_shared<services::RegistryIndex>(
        services::testing::open_test_index(tmp_.path(), tmp_.path() / "registry_index.sqlite"));
    utils::block_on(rt_, in_.registry_index->set(index));
    return index;
  }
  std::vector<std::pair<std::string, nlohmann::json>> events() {
    // Returns a copy taken under the lock, since emit may add events from a runtime thread
    // meanwhile.
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (auto& [name, payload] : events()) out.push_back(name);
    return out;
  }

  // Declared before folders_, whose initializer uses its path, and so also destroyed after it.
  tavrin::testing::TempDir tmp_;
  utils::ScopedServiceFolders folders_;
  utils::Runtime rt_{2};
  GpuLoopInputs in_;
  std::mutex mu_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;
};

}  // namespace tavrin::workers::testing
