// The token that guards the local file-explore route. It comes from the operating system's
// random source (a guessable token would let any local program read the disk through us) and
// is stored, readable by the user only, as ".fda-token" in the application's scratch folder
// (ServiceFolders::scratch_dir).
#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace tavrin::daemon {

// 64 lower-case hexadecimal digits from the OS random source.
std::string make_fda_token();

// Writes the token to ".fda-token" in `scratch_dir` (created 0700 when missing), mode 0600.
// Returns the file's path.
Result<std::filesystem::path> write_fda_token(const std::filesystem::path& scratch_dir,
                                              const std::string& token);

}  // namespace tavrin::daemon
