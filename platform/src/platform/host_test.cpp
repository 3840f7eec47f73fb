/*
 * Tests the host facts in two ways: exact results where the input is controlled, through
 * environment variables or a given os-release text, and mere presence where the answer depends on
 * the machine running the tests. Variables are changed through a scoped guard, so one test's
 * settings do not leak into the next.
 */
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
    // Copied at once, since the setenv or unsetenv below may invalidate the pointer getenv gave.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty means the variable was not set before, so the destructor removes it instead of leaving
  // it set to an empty string.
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
  EXPECT_TRUE(os_version_name().has_value());
  EXPECT_TRUE(machine_hardware_name().has_value());
}

TEST(HostTest, PrettyNameOfAnOsReleaseText) {
  struct Case {
    const char* text;
    std::optional<std::string> name;
  };
  // Besides plain values, these cover a carriage return before the line end, a last line without a
  // newline, and keys that merely contain PRETTY_NAME=.
  const Case cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"PRETTY_NAME='Fedora Linux 39'\n", "Fedora Linux 39"},
      {"PRETTY_NAME=Arch\r\n", "Arch"},
      {"PRETTY_NAME=\"Say \\\"hi\\\" \\$5\"", "Say \"hi\" $5"},
      {"# PRETTY_NAME=\"commented\"\nNAME=x\n", std::nullopt},
      {"XPRETTY_NAME=\"other key\"\n", std::nullopt},
      {"PRETTY_NAME=\"  \"\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(os_release_pretty_name(c.text), c.name) << c.text;
}

}  // namespace
}  // namespace tavrin::platform
