#include "desktop/pty/output_pump.h"

#include <unistd.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "platform/thread_group.h"
#include "text/utf8.h"

namespace tavrin::desktop {
namespace {

// How many bytes a sequence led by `lead` has; 0 for a byte that cannot lead one.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The smallest byte that may follow `lead` in a well-formed sequence.
char smallest_second(unsigned char lead) {
  if (lead == 0xE0) return static_cast<char>(0xA0);
  if (lead == 0xF0) return static_cast<char>(0x90);
  return static_cast<char>(0x80);
}

}  // namespace

std::size_t complete_utf8_length(std::string_view bytes) {
  for (std::size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    std::size_t at = bytes.size() - back;
    auto lead = static_cast<unsigned char>(bytes[at]);
    if ((lead & 0xC0) == 0x80) continue;  // a continuation byte: the lead is further back
    std::size_t need = sequence_length(lead);
    if (need <= back) return bytes.size();
    // Held back only when some completion would make it a character.
    std::string completed(bytes.substr(at));
    if (completed.size() == 1) completed += smallest_second(lead);
    completed.append(need - completed.size(), static_cast<char>(0x80));
    return text::is_valid_utf8(completed) ? at : bytes.size();
  }
  return bytes.size();
}

void pump_terminal_output(int fd, const PumpSend& send, std::stop_token stop,
                          const std::function<void(std::string_view bytes)>& seen) {
  char buffer[8192];
  std::string carried;
  bool live = true;
  while (live) {
    if (!platform::wait_readable(stop, fd)) {
      live = false;
      break;
    }
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (seen) seen(std::string_view(buffer, static_cast<std::size_t>(n)));
    std::string chunk = std::move(carried);
    chunk.append(buffer, static_cast<std::size_t>(n));
    std::size_t whole = complete_utf8_length(chunk);
    carried = chunk.substr(whole);
    chunk.resize(whole);
    if (chunk.empty()) continue;
    live = send("session:data", nlohmann::json(text::utf8_lossy(chunk)).dump());
  }
  // What was held for a character that never came is shown as what it is: invalid.
  if (live && !carried.empty()) live = send("session:data", nlohmann::json(text::utf8_lossy(carried)).dump());
  if (live) send("session:exit", "null");
  ::close(fd);
}

}  // namespace tavrin::desktop
