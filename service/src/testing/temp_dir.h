// Test helper: a scratch folder beneath the tests' one scratch root rather than the runtime
// folder the service's own copies use, removed with its contents when the helper goes away.
#pragma once

#include <filesystem>
#include <string_view>

#include "platform/scratch_dir.h"

namespace tavrin::testing {

// Where every test's scratch folders go: $TMPDIR when it is /tmp or /var/tmp, else /tmp. Agents'
// sessions get a private one of each, with only the top folder that holds a place they work in
// bound back: a scratch folder straight beneath it keeps what lies beside a session out of its
// sight as the person's temporary files are, wherever the machine's TMPDIR points (a folder
// below /tmp would be bound back whole, with every other test's files in it).
std::filesystem::path scratch_root();

class TempDir : public platform::ScratchDir {
 public:
  explicit TempDir(std::string_view prefix = "quobel-test") : ScratchDir(prefix, scratch_root()) {}
};

}  // namespace tavrin::testing
