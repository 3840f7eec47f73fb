/*
 * Checks that a stored folder reads back and that storing nullopt clears it, which also leaves the
 * process-wide value empty afterwards.
 */
#include "daemon/status/declined_vault_folder.h"

#include <gtest/gtest.h>

namespace tavrin::daemon {
namespace {

TEST(DeclinedVaultFolderTest, ReplacesAndClears) {
  set_declined_vault_folder(std::string("/home/ana/Quobel"));
  EXPECT_EQ(declined_vault_folder(), std::optional<std::string>("/home/ana/Quobel"));
  set_declined_vault_folder(std::nullopt);
  EXPECT_EQ(declined_vault_folder(), std::nullopt);
}

}  // namespace
}  // namespace tavrin::daemon
