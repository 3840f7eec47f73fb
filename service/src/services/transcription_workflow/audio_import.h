// Bringing an audio or video file that lies anywhere on this machine into the vault's Media
// folder, once: the source is checked and hashed first (streamed, without any lock), then the
// caller, holding the import lock, asks whether the library already holds it, copies it under a
// name made of its modification time and content hash, and writes its pending voice note.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "time/civil.h"

namespace tavrin::services {

struct RegistryIndex;

struct ImportSource {
  std::filesystem::path canonical;
  std::string hash;                              // XXH3, 16 hex digits
  timefmt::Instant modified;                     // the capture time: last modification, else now
  std::optional<std::string> original_filename;  // none when not valid UTF-8
};

// Resolves and checks the file and hashes it. Errors: "Audio file not found: {path as sent}",
// "Not a regular file: {canonical}", "Not an audio or video file: {canonical}",
// "Failed to hash source file {canonical}".
Result<ImportSource> inspect_import_source(const std::string& path);

// The source name's extension in ASCII lower case; "m4a" when the name has none (no dot, or only
// a leading one) or it is not valid UTF-8.
std::string import_extension(const std::filesystem::path& source);

// "%Y%m%d-%H%M%S" of the instant in UTC.
std::string utc_stamp(timefmt::Instant instant);

// Copies the source into the Media folder as "import-<stamp>-<hash8>.<ext>" (or with "-2",
// "-3", ... when taken), creating the folder first. Errors: "Failed to create Media folder {}",
// "Failed to copy {} into {}".
Result<std::filesystem::path> store_imported_audio(const ImportSource& source,
                                                   const std::filesystem::path& media);

// Writes the pending note of a stored import (voice source cli_imported) and indexes it.
Result<std::filesystem::path> write_imported_note(const ImportSource& source,
                                                  const std::filesystem::path& stored,
                                                  const std::optional<std::string>& language,
                                                  const RegistryIndex* index);

}  // namespace tavrin::services
