// The main of every test program above core. A test that starts a sandbox with a network of its
// own names this program as the launcher inside it, as quobeld names itself: started so, it is
// the launcher and nothing of the tests runs.
#include <gtest/gtest.h>

#include "platform/network_launcher.h"

int main(int argc, char** argv) {
  if (const auto launched = tavrin::platform::network_launcher_main(argc, argv)) return *launched;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
