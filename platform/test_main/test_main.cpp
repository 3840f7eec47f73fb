// The main of every test program. A test that starts a sandbox with a network of its own, or
// one in a layer's space of its own, names this program as the launcher inside it or as the
// layer's keeper, as quobeld names itself: started so, it is that and nothing of the tests runs.
#include "platform/layer_keeper.h"
#include "platform/network_launcher.h"
#include "test_main/test_environment.h"

int main(int argc, char** argv) {
  if (const auto launched = tavrin::platform::network_launcher_main(argc, argv)) return *launched;
  if (const auto kept = tavrin::platform::layer_keeper_main(argc, argv)) return *kept;
  return tavrin::testing::run_test_program(argc, argv);
}
