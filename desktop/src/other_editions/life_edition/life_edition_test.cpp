/*
 * Compares the whole refusal text for two command names; the expected words hold only in a build
 * whose display name is Quobel.
 */
#include "other_editions/life_edition/life_edition.h"

#include <gtest/gtest.h>

namespace tavrin::desktop::life {
namespace {

TEST(LifeEdition, RefusesInThisEditionNamingTheCommand) {
  EXPECT_EQ(require_life_edition("tv_shell").error().to_string(),
            "tv_shell is a Tavrin command and this is a Quobel build");
  EXPECT_EQ(require_life_edition("tv_trails").error().to_string(),
            "tv_trails is a Tavrin command and this is a Quobel build");
}

}  // namespace
}  // namespace tavrin::desktop::life
