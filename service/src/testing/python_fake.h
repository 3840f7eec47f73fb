// Test helper: starts one of the scripted stand-in servers of tests/common/fakes (python3, found through
// QUOBEL_SOURCE_DIR) with its script file, and waits for the port it prints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/sidecar_child.h"

namespace tavrin::testing {

struct PythonFake {
  platform::SidecarChild process;
  std::uint16_t port = 0;
};

// Throws when the server does not start or prints no port within 30 s.
PythonFake start_python_fake(std::string_view program_name, const std::filesystem::path& script);

}  // namespace tavrin::testing
