// One process-wide lock over bringing a sound file into the vault's Media folder. A route that
// stores a recording or an import holds it (shared) from the audio write until the note is
// written and indexed; the media watcher takes it alone before it asks the index about a file,
// so it never sees such a file between the write and its note and gives it a second note.
#pragma once

namespace tavrin::utils {
class AsyncRwLock;
}

namespace tavrin::services {

utils::AsyncRwLock& media_intake_lock();

}  // namespace tavrin::services
