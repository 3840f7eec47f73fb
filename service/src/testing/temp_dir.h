// Test helper: a scratch folder beneath the tests' one scratch root rather than the runtime
// folder the service's own copies use, removed with its contents when the helper goes away.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/scratch_dir.h"
#include "test_main/test_environment.h"

namespace tavrin::testing {

class TempDir : public platform::ScratchDir {
 public:
  explicit TempDir(std::string_view prefix = "quobel-test") : ScratchDir(prefix, scratch_root()) {}
};

}  // namespace tavrin::testing
