// The demo voice seed: at start-up, each recording a demo dataset's audio manifest lists and the
// vault does not hold yet becomes a pending voice-memo note, so the speech worker transcribes it
// like a memo recorded in the app; notes of demo recordings the dataset no longer has are
// removed. Blocking; the caller holds the registry index lock while it lends the index.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/error.h"

namespace tavrin::services {

struct RegistryIndex;

// <root>/generate/audio/manifests/<name>.yaml
std::filesystem::path demo_audio_manifest_path(const std::filesystem::path& root, const std::string& name);
// <root>/fixtures/sorvel/audio/<name>.m4a
std::filesystem::path demo_fixture_audio_path(const std::filesystem::path& root, const std::string& name);

// Returns the number of notes written. Without an index an entry whose note file already exists
// is skipped, so a note transcribed since is never replaced. Errors: "read audio manifest <M>",
// "parse audio manifest <M>", "load config for voice seed", "create voice-memo markdown", the
// note write's error, or the prune query's.
Result<std::size_t> seed_demo_voice_memos(const std::filesystem::path& root, const std::string& identity,
                                          const RegistryIndex* index);

}  // namespace tavrin::services
