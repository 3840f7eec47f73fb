// The terminal output pump: the thread of one session that carries what its program prints to
// the pages ("session:data", a text per read of at most 8192 bytes) and tells them once when the
// output has ended ("session:exit"). It owns its read end and touches no session slot.
#pragma once

#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tavrin::desktop {

// The length of `bytes` without an unfinished UTF-8 sequence at its end: 1 to 3 bytes that the
// next read could still complete. Bytes that can never become a character are not held back.
std::size_t complete_utf8_length(std::string_view bytes);

// Sends one event; false when the pump must send nothing more (its session was replaced).
using PumpSend = std::function<bool(std::string_view event, const std::string& payload_json)>;

// Reads `fd` until end of file or an error (EIO when the terminal's last writer is gone), sends
// each read as `session:data` (invalid bytes as U+FFFD; a character split across two reads
// arrives whole), then `session:exit` once, and closes `fd`. Once `stop` is asked for it sends
// nothing more and closes `fd`. `seen`, when given, gets each read's bytes before they are sent.
void pump_terminal_output(int fd, const PumpSend& send, std::stop_token stop = {},
                          const std::function<void(std::string_view bytes)>& seen = {});

}  // namespace tavrin::desktop
