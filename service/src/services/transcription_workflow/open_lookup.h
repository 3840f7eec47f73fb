// Turns the path a caller names to open a transcription (the recording, or its library note)
// into the library note's path, or the text that tells the caller why not. POST
// /transcriptions/open files the review request for the answer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"
#include "services/transcription_workflow/library_lookups.h"

namespace tavrin::services {

struct RegistryIndex;

// What the lookup settles before the index is needed: the rebuilt path, and for a media file
// its content hash (slow for a large video, so it is taken outside the index lock).
struct OpenLookupStart {
  std::filesystem::path path;             // the caller's path, resolved and rebuilt
  std::optional<LibraryLookupKey> media;  // set when the path is not a ".md" note
};

// The path text trimmed, joined to `vault` when relative and rebuilt from its components
// ("." and repeated separators dropped, ".." kept). Fails with "no file named", "{} does not
// exist" (not a regular file), or the library lookup's own error for a media file.
Result<OpenLookupStart> start_open_transcription_lookup(const std::string& path_text,
                                                        const std::string& vault);

// The library note for a started lookup: the note the index knows for a media file, read and
// accepted when it is a recording. The errors name the caller's next step.
Result<std::string> finish_open_transcription_lookup(const OpenLookupStart& start,
                                                     const RegistryIndex* index);

// Both steps at once.
Result<std::string> open_transcription_lookup(const std::string& path_text, const std::string& vault,
                                              const RegistryIndex* index);

}  // namespace tavrin::services
