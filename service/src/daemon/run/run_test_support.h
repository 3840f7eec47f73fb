// Test helpers for the `daemon` command's tasks: a shared state whose scratch folder is
// temporary, an open registry index over a scratch vault, and the events the bus carried.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "daemon/state.h"
#include "services/registry_index/store/registry_open.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

namespace tavrin::daemon::test_support {

class DaemonTaskTest : public ::testing::Test {
 protected:
  void SetUp() override { state_ = daemon::daemon_state_new(); }

  // Opens an index over <scratch>/Registry and puts it in the state's slot.
  void install_index() {
    services::RegistryOpenOptions options;
    options.identities = [] { return Result<std::vector<models::Identity>>(fail("no config")); };
    auto index =
        services::open_registry_database(dir_ / "Registry", dir_ / "cache/registry_index.sqlite", options);
    ASSERT_TRUE(index) << index.error().to_string();
    auto shared = std::make_shared<services::RegistryIndex>(std::move(*index));
    utils::block_on(rt_, state_->registry_index->set(std::move(shared)));
  }

  void write_note(const std::string& rel) {
    tavrin::testing::write_file(dir_ / ("Registry/me/" + rel), "---\nstatus: done\n---\n");
  }

  // "name payload" for every event received so far.
  std::vector<std::string> drain(daemon::EventReceiver& rx) {
    std::vector<std::string> seen;
    for (auto got = rx.try_recv(); got.kind == daemon::EventReceiver::Received::Kind::message;
         got = rx.try_recv())
      seen.push_back(got.message.event + " " + got.message.payload.dump());
    return seen;
  }

  tavrin::testing::TempDir dir_;
  // The state writes its token into the scratch folder: keep it in the test's folder.
  utils::ScopedServiceFolders folders_{tavrin::testing::test_folders(dir_.path(), dir_.path())};
  utils::Runtime rt_{2};
  std::shared_ptr<daemon::DaemonState> state_;
};

}  // namespace tavrin::daemon::test_support
