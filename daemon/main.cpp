// Entry of the background service and command line, `quobeld`.
#include <string>

#include "build_info.h"
#include "cli/entry.h"

int main(int argc, char** argv) {
  std::string version = std::string(tavrin::package_version()) + " (" + tavrin::build_commit() + " HEAD)";
  return tavrin::cli::daemon_main(argc, argv, version);
}
