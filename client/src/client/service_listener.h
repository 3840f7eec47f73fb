// Who listens on a port of this machine's loopback before anything of the person's goes there.
// After an unclean stop of the service its port is free, and whatever binds it next is what
// `daemon.port` leads to: an agent's round above all. Every program the person starts runs as
// the person and could read the person's token from the private folder itself; everything in an
// agents' sandbox runs in a user namespace made below ours and cannot. So a listener is the
// person's when its socket belongs to this user and no process holding it runs in a namespace
// below ours (seen from inside a sandbox, the machine outside is above, not below). The check reads /proc; it
// is repeated after a connection stands, so that a listener that changed in between is caught (a socket's
// number is never reused while it exists).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"

namespace tavrin::client {

struct CheckedListener {
  std::uint16_t port = 0;
  std::uint64_t inode = 0;  // the listening socket
  int pid = 0;              // a process holding it
};

// The listener that a connection to 127.0.0.1:`port` reaches, when it is the person's. Fails
// (refused) with the reason: nothing listens there, more than one socket does, it belongs to
// another user, no process holding it can be seen, or one runs in a namespace of its own (an
// agents' sandbox).
Result<CheckedListener> check_loopback_listener(std::uint16_t port);

// Whether some socket listens where a connection to 127.0.0.1:`port` lands.
bool listens_on_loopback(std::uint16_t port);

// Why the program listening on 127.0.0.1:`port` is known not to be the person's: more than one
// socket listens, it is another user's, or a process holding it runs in a namespace below ours.
// None when it is the person's, when nothing listens, and when no process holding it can be seen
// (from inside a sandbox the machine's processes cannot be): for looking up a service, where
// nothing secret is sent and a port left to the unknown is only asked, not trusted.
std::optional<std::string> known_stranger_on_port(std::uint16_t port);

// Succeeds while the listener on the port is still `checked`'s socket.
Result<void> still_listening(const CheckedListener& checked);

}  // namespace tavrin::client
