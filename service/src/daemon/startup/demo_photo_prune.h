// Removes the photo notes of a demo identity whose fixtures left its manifest, together with
// their index rows.
//
// When the start-up sequence calls it: after entity generation, when the active identity has a
// demo_dataset_root, under a read lock of the state's registry slot (after seeding the demo
// voice memos). Blocking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace tavrin::services {
struct RegistryIndex;
}

namespace tavrin::daemon {

// Returns the number of notes removed. A manifest that cannot be loaded or lists no photos
// removes nothing. Only notes inside the identity's own folder of the registry
// (<registry>/<identity_id>) are deleted; a retired row that points elsewhere is left alone with
// a warning. Errors: the listing query could not be run.
Result<std::uint64_t> prune_retired_demo_photos(const std::filesystem::path& demo_root,
                                                std::string_view identity_id,
                                                const services::RegistryIndex& index);

}  // namespace tavrin::daemon
