// The main of every test program above core. A test that starts a sandbox with a network of its
// own, or one in a layer's space of its own, names this program as the launcher inside it or as
// the layer's keeper, as quobeld names itself: started so, it is that and nothing of the tests
// runs.
#include <gtest/gtest.h>

#include "platform/layer_keeper.h"
#include "platform/network_launcher.h"

int main(int argc, char** argv) {
  if (const auto launched = tavrin::platform::network_launcher_main(argc, argv)) return *launched;
  if (const auto kept = tavrin::platform::layer_keeper_main(argc, argv)) return *kept;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
