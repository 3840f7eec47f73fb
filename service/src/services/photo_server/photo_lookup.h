// The photo server's two looks into the registry index database: the bytes of a demo fixture
// photo (a photo whose row belongs to an identity with a demo dataset) and a photo's cloud
// identifier. Each opens its own read-only connection, so it never waits on the index service's
// connection. Neither fails: every failure gives none.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "models/identity.h"

namespace tavrin::services {

// The fixture's bytes: the row's note names `original_filename`, found in the first folder of
// <demo_dataset_root>/generate/photos/library/<identity id> (listing order) that holds it as a
// regular file. The uuid is matched exactly.
std::optional<std::string> indexed_fixture_photo_bytes(const std::string& uuid,
                                                       const std::filesystem::path& index_db,
                                                       const std::vector<models::Identity>& identities);
// Over this vault's index and the configured identities.
std::optional<std::string> indexed_fixture_photo_bytes(const std::string& uuid);

std::optional<std::string> registry_cloud_identifier_for_photo(const std::string& uuid,
                                                               const std::filesystem::path& index_db);

}  // namespace tavrin::services
