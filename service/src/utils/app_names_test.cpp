/*
 * Checks the naming rules on tables of inputs through the functions that take their input as an
 * argument, and the cached names only for what holds on any machine.
 */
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
  // The host is printed on a mismatch, since the cases share one line.
  for (const auto& c : cases) EXPECT_EQ(machine_name_from_host(c.host), c.slug) << c.host;
}

TEST(AppNamesTest, OnlyAValidNonEmptyValueGivesAName) {
  struct {
    const char* value;
    const char* name;
  } cases[] = {
      {nullptr, "Quobel"},        {"", "Quobel"},         {"Demo", "Demo"},
      {"Büro", "Büro"},           {"\xff\xfe", "Quobel"}, {"Demo\xc3", "Quobel"},  // cut sequence
      {"\xed\xa0\x80", "Quobel"},                                                  // an encoded surrogate
  };
  // The null case needs its own text, because a null pointer must not be streamed as a string.
  for (const auto& c : cases)
    EXPECT_EQ(name_from_environment(c.value, "Quobel"), c.name) << (c.value ? c.value : "(unset)");
}

TEST(AppNamesTest, NamesAreStableForTheProcess) {
  // Comparing addresses shows that both calls return the same cached object, not merely equal
  // text.
  EXPECT_EQ(&app_name(), &app_name());
  EXPECT_FALSE(machine_name().empty());
}

}  // namespace
}  // namespace tavrin::utils
