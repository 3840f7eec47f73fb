// What the dictation history does to one transcription note: delete its source audio, send it
// back to the speech worker, delete it, or mark a waiting or running transcription cancelled.
// Synchronous; the caller holds the registry index lock (for reading) and lends the index, or
// none while it is not open. Each holds the note's write lock from its read to its write, so a
// worker's change in between is not lost. Notes are touched only inside the Registry folder and
// audio only inside the media folders (workflow_folders.h). A recording is deleted only after
// its note was rewritten to say so; when the deletion then fails the note gets its old text
// back. Errors carry the step's message outermost.
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "services/transcription_workflow/workflow_folders.h"

namespace tavrin::services {

struct RegistryIndex;

// Accepts the transcription: sets transcription_accepted and, when the note names a recording,
// deletes it and sets transcript_only. A recording gone already is only a warning. Only a
// recording inside the app's own Media folder (the first of `folders.media`) is deleted; one
// elsewhere, the user's own media folders included, is kept and transcript_only left as it was.
Result<void> accept_transcription(const std::string& file_path, const RegistryIndex* index,
                                  const WorkflowFolders& folders);

// Deletes the audio (a missing file is only a warning) and marks the note transcript_only.
// "Source audio already deleted" when it already is.
Result<void> delete_source_audio(const std::string& file_path, const RegistryIndex* index,
                                 const WorkflowFolders& folders);

// Resets the note to pending (status, audio_status; transcription, transcription_error,
// transcribed_at, lock and error removed) and applies the language: empty or "auto" removes
// language_override, another text sets it, none keeps it. A note already pending with nothing to
// reset and no language change is not rewritten. Refuses a transcript_only note.
Result<void> force_retranscribe(const std::string& file_path, const RegistryIndex* index,
                                const std::optional<std::string>& language, const WorkflowFolders& folders);

// Deletes the source audio (when it can be located and lies in a media folder), the note and its
// index row (a failed row removal is only logged).
Result<void> delete_transcription(const std::string& file_path, const RegistryIndex* index,
                                  const WorkflowFolders& folders);

// Marks the note's audio cancelled ("Cancelled by user") and removes its lock, in any state.
// Paths in its messages are written in quoted debug form.
Result<void> abort_transcription(const std::string& file_path, const RegistryIndex* index,
                                 const WorkflowFolders& folders);

}  // namespace tavrin::services
