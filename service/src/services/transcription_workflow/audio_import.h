// Bringing an audio or video file that lies anywhere on this machine into the vault's Media
// folder, once: the source is checked and hashed first (streamed, without any lock), then the
// caller, holding the import lock, asks whether the library already holds it, copies it under a
// name made of its modification time and content hash, and writes its pending voice note.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "services/round_paths.h"
#include "time/civil.h"
#include "utils/files/beneath.h"

namespace tavrin::services {

struct RegistryIndex;

struct ImportSource {
  std::filesystem::path canonical;
  std::string hash;                              // XXH3, 16 hex digits
  timefmt::Instant modified;                     // the capture time: last modification, else now
  std::optional<std::string> original_filename;  // none when not valid UTF-8
  // The file as it was checked and hashed: the copy is made from it, never from the name again.
  std::shared_ptr<const utils::OwnedFd> file;
};

// Who asks for the import. The person (the app, or their own command line: a call that carries
// the person's token) imports from anywhere but the app's private and configuration folders; a
// round's call takes files only beneath `round_roots` (round_paths.h), through no link and never
// from a closed folder.
struct ImportCaller {
  bool person = false;
  std::vector<std::filesystem::path> round_roots;
  RoundLayer layer;  // a round's file is read as that round sees the vault
};

// Resolves and checks the file, opens it and hashes it. Errors: "Audio file not found: {path as
// sent}", "Not a regular file: {path as sent}", "Not an audio or video file: {canonical}",
// "Failed to hash source file {canonical}", and the refusals of path_beneath_roots and of a
// link on the way ("... passes through a link ...").
Result<ImportSource> inspect_import_source(const std::string& path, const ImportCaller& caller);

// The source name's extension in ASCII lower case; "m4a" when the name has none (no dot, or only
// a leading one) or it is not valid UTF-8.
std::string import_extension(const std::filesystem::path& source);

// "%Y%m%d-%H%M%S" of the instant in UTC.
std::string utc_stamp(timefmt::Instant instant);

// Copies the source into the Media folder as "import-<stamp>-<hash8>.<ext>" (or with "-2",
// "-3", ... when taken), creating the folder first: the person's, or in `world` for a round's
// import (round_paths.h), which lands in its layer. Errors: "Failed to create Media folder {}",
// "Failed to copy {} into {}".
Result<std::filesystem::path> store_imported_audio(const ImportSource& source,
                                                   const std::filesystem::path& media,
                                                   const RoundWorld* world = nullptr);

// Writes the pending note of a stored import (voice source cli_imported) and indexes it; in
// `world`, as store_imported_audio, the note is the round's and indexed once it is taken back.
Result<std::filesystem::path> write_imported_note(const ImportSource& source,
                                                  const std::filesystem::path& stored,
                                                  const std::optional<std::string>& language,
                                                  const RegistryIndex* index,
                                                  const RoundWorld* world = nullptr);

}  // namespace tavrin::services
