// Test helper for the few decisions that touch the file system: a fresh folder under the
// system's temporary folder, removed with its contents when the helper goes away.
#pragma once

#include <filesystem>

#include "platform/scratch_dir.h"

namespace tavrin::decisions::testing {

class ScratchFolder : public platform::ScratchDir {
 public:
  ScratchFolder() : ScratchDir("quobel-decisions", std::filesystem::temp_directory_path()) {}
  const std::filesystem::path& root() const { return path(); }
};

}  // namespace tavrin::decisions::testing
