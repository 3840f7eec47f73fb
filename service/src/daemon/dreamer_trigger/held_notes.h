// The stop's part in held notes (note_delivery.h): a note still held when the service stops
// stays in the store and goes to the next round after the service starts again.
#pragma once

namespace tavrin::daemon::dreamer_trigger {

// Logs each note still held. Call it once the service has begun to stop.
void keep_held_notes_at_stop();

}  // namespace tavrin::daemon::dreamer_trigger
