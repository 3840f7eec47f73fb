/*
 * Runs ensure_ollama_on_demand against a fake Ollama program copied into a temporary folder. The
 * fixture's setup callbacks read its members at call time, so a test changes what the next call
 * finds by assigning program_, and lookups_ tells whether a call got past the liveness check. The
 * coroutines run on the fixture's own runtime while the test thread waits on futures.
 */
#include "daemon/sidecars/ollama_on_demand.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>

#include "daemon/state.h"
#include "integrations/ollama/ollama_test_fake.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"

namespace tavrin::daemon {
namespace {

namespace fs = std::filesystem;
namespace ollama = integrations::ollama;

// The probe server gives up its port when it is destroyed on return, so the number is free for the
// sidecar but not reserved.
std::uint16_t free_port() {
  ollama::FakeOllamaServer probe;
  return probe.port();
}

class OllamaOnDemandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "bin");
    fs::copy_file(QUOBEL_FAKE_OLLAMA, dir_ / "bin" / "ollama");
    setup_.find_program = [this]() -> std::optional<fs::path> {
      ++lookups_;
      return program_;
    };
    setup_.options = [this] {
      return ollama::OllamaSidecarOptions{dir_ / "ollama-sidecar.log", dir_ / "ollama.port", {ports_, 0}};
    };
  }
  // Blocks until the coroutine ends, so it belongs on the test thread and not on one of the
  // runtime's workers.
  bool ensure() {
    return boost::asio::co_spawn(rt_.io(), ensure_ollama_on_demand(*state_, setup_), boost::asio::use_future)
        .get();
  }
  std::optional<std::shared_ptr<ollama::OllamaSidecar>> held() {
    return boost::asio::co_spawn(rt_.io(), state_->ollama_sidecar.get(), boost::asio::use_future).get();
  }

  // Declared first because program_ is initialised from it.
  testing::TempDir dir_;
  std::optional<fs::path> program_ = dir_ / "bin" / "ollama";
  std::vector<std::uint16_t> ports_{free_port(), free_port()};
  // Atomic because find_program runs on a runtime worker while the test thread resets and reads
  // the count.
  std::atomic<int> lookups_{0};
  OllamaOnDemandSetup setup_;
  utils::Runtime rt_{2};
  std::shared_ptr<DaemonState> state_ = daemon_state_new();
};

TEST_F(OllamaOnDemandTest, TwoCallsAtOnceKeepOneHandleAndALiveOneIsKept) {
  auto a = boost::asio::co_spawn(rt_.io(), ensure_ollama_on_demand(*state_, setup_), boost::asio::use_future);
  auto b = boost::asio::co_spawn(rt_.io(), ensure_ollama_on_demand(*state_, setup_), boost::asio::use_future);
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
  auto first = held();
  ASSERT_TRUE(first && *first);
  EXPECT_TRUE(ollama::ollama_sidecar_check(**first));

  // The two calls above have already counted at least one lookup, so the count restarts here.
  lookups_ = 0;
  EXPECT_TRUE(ensure());
  EXPECT_EQ(lookups_, 0);  // alive: nothing looked up, nothing started
  // Compares the pointers: the slot must hold the same sidecar object, not an equivalent new one.
  EXPECT_EQ(held(), first);
  EXPECT_TRUE(ollama::ollama_sidecar_stop(**first).has_value());
}

TEST_F(OllamaOnDemandTest, AGoneServerAndAFailedStartLeaveTheSlotEmpty) {
  ASSERT_TRUE(ensure());
  auto first = held();
  ASSERT_TRUE(first && *first);
  // Stopping the server leaves its handle in the slot, so the next call has to notice through the
  // check that it is gone.
  ASSERT_TRUE(ollama::ollama_sidecar_stop(**first).has_value());  // the server goes away

  // A path is still returned, so the lookup succeeds and it is the start that fails.
  program_ = "/no/such/ollama";
  EXPECT_FALSE(ensure());
  EXPECT_EQ(held(), std::nullopt);
  program_ = std::nullopt;  // no program: false without a start
  EXPECT_FALSE(ensure());
}

}  // namespace
}  // namespace tavrin::daemon
