// One process-wide lock over typing a person's note into a round session: the message route and
// the round trigger take it alone (write), first come first served, so two notes never
// interleave in one pane. Waiting suspends the task, not a thread.
#pragma once

namespace tavrin::utils {
class AsyncRwLock;
}

namespace tavrin::integrations::agents {

utils::AsyncRwLock& note_delivery_lock();

}  // namespace tavrin::integrations::agents
