#include "platform/host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tavrin::platform {
namespace {

// Sets an environment variable for the life of the object and restores it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1); else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(HostTest, XdgFoldersFollowEnvironmentAndIgnoreRelativeValues) {
  ScopedEnv home("HOME", "/home/owner");
  {
    ScopedEnv cfg("XDG_CONFIG_HOME", nullptr);
    ScopedEnv data("XDG_DATA_HOME", "relative/share");
    EXPECT_EQ(config_home(), "/home/owner/.config");
    EXPECT_EQ(data_home(), "/home/owner/.local/share");
  }
  {
    ScopedEnv cfg("XDG_CONFIG_HOME", "/cfg");
    ScopedEnv data("XDG_DATA_HOME", "/data");
    EXPECT_EQ(config_home(), "/cfg");
    EXPECT_EQ(data_home(), "/data");
  }
}

TEST(HostTest, MachineFactsAreReadable) {
  EXPECT_TRUE(host_name().has_value());
  EXPECT_GT(total_memory_bytes(), 0u);
}

}  // namespace
}  // namespace tavrin::platform
