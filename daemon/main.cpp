// Entry of the background service and command line, `quobeld`.
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "build_info.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
      std::printf("quobel %s (%s HEAD)\n", tavrin::package_version(), tavrin::build_commit());
      return 0;
    }
  }
  tavrin::log::init_logging("info");
  std::fprintf(stderr, "Usage: %s [--version]\n", argc > 0 ? argv[0] : "quobeld");
  return 2;
}
