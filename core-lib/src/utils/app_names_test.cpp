#include "utils/app_names.h"

#include <gtest/gtest.h>

namespace tavrin::utils {
namespace {

TEST(AppNamesTest, MachineNameSlugs) {
  struct {
    const char* host;
    const char* slug;
  } cases[] = {
      {"DESKTOP_Study.local", "desktop-study"},
      {"Family's PC", "family-s-pc"},
      {"MacBook.local", "macbook"},
      {"MacBook.LOCAL", "macbook-local"},  // the suffix is case-sensitive
      {"--__..", "unknown-mac"},
      {"", "unknown-mac"},
      {"Büro-PC", "b-ro-pc"},  // non-ASCII letters break the slug like punctuation
  };
  for (const auto& c : cases) EXPECT_EQ(machine_name_from_host(c.host), c.slug) << c.host;
}

TEST(AppNamesTest, NamesAreStableForTheProcess) {
  EXPECT_EQ(&app_name(), &app_name());
  EXPECT_FALSE(machine_name().empty());
}

}  // namespace
}  // namespace tavrin::utils
