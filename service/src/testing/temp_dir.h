// Test helper: a scratch folder under the system's temporary folder ($TMPDIR or /tmp) rather
// than the runtime folder the service's own copies use, removed with its contents when the
// helper goes away.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/scratch_dir.h"

namespace tavrin::testing {

class TempDir : public platform::ScratchDir {
 public:
  explicit TempDir(std::string_view prefix = "quobel-test")
      : ScratchDir(prefix, std::filesystem::temp_directory_path()) {}
};

}  // namespace tavrin::testing
