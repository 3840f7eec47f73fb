// The stop's part in held notes (note_delivery.h): a note still held when the service stops is
// not delivered, and the person is told so.
#pragma once

namespace tavrin::daemon::dreamer_trigger {

// Logs each note still held and publishes "dreamer-trigger-error" for it. Call it once the
// service has begun to stop; a note held later than that is not covered.
void drop_held_notes_at_stop();

}  // namespace tavrin::daemon::dreamer_trigger
