// Finding the port of the local Ollama server: the sidecar's candidate ports and the port file it
// publishes, the user's own server, and the probes behind them. A port counts only when the
// program listening on it is the person's own (client::check_loopback_listener: of this user,
// nothing holding it in an agents' sandbox; the sidecar this service started is one) or, for the
// user's own server, a system account's (as Ollama's Linux installer runs it), and it answers
// /api/version as Ollama does: photos never go to whatever else happens to listen there, a round
// that took a port among them.
//
// Every operation blocks the calling thread (connects of at most 300 ms per port).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tavrin::integrations::ollama {

struct OllamaPorts {
  std::vector<std::uint16_t> candidates;  // the sidecar's ports, in order of preference
  std::uint16_t user_port = 0;            // the user's own server; 0: not looked for
};

// Whether `port` is one of the sidecar's own.
inline bool is_candidate(const OllamaPorts& ports, std::uint16_t port) {
  for (auto p : ports.candidates)
    if (p == port) return true;
  return false;
}

// 21434, then 21460 to 21474; the user's server on 11434.
OllamaPorts ollama_default_ports();

// The ports of this process: the defaults, or the comma-separated candidates in the environment
// variable QUOBEL_OLLAMA_PORTS (tests put the sidecar on free ports this way; no user server is
// looked for then). A list that does not parse is ignored. OLLAMA_HOST, as the Ollama tools read
// it, moves the user's server to its port. Read afresh on every call.
OllamaPorts ollama_ports();
OllamaPorts ollama_ports_from(const char* env_value);

// Ollama's own port, where its tools look when OLLAMA_HOST says nothing else.
inline constexpr std::uint16_t kOllamaOwnPort = 11434;

// The port of an OLLAMA_HOST value ("127.0.0.1:11500", "http://localhost:11500", ":11500",
// "[::1]:11500", or a host alone for 11434); none when it is unset, does not parse, or names a
// host other than this machine's loopback (a warning says so).
std::optional<std::uint16_t> ollama_host_port(const char* env_value);

// "ollama.port" in the base cache folder.
std::filesystem::path ollama_port_file();

// A TCP connection to 127.0.0.1:port succeeds within 300 ms (closed at once).
bool ollama_port_in_use(std::uint16_t port);

// The version that the server on 127.0.0.1:port reports at GET /api/version (500 ms to connect,
// 2 s to answer); none on any failure.
std::optional<std::string> ollama_server_version(std::uint16_t port);

// An Ollama server we may use listens on the port (see the file comment).
bool ollama_port_has_listener(std::uint16_t port, bool allow_system_account);

// The port file's port when a server we may use listens there, else the first candidate with
// one, else the user's port with one; none otherwise. Logs a port file that names a port
// outside `ports`.
std::optional<std::uint16_t> ollama_resolve_port(const OllamaPorts& ports,
                                                 const std::filesystem::path& port_file);
// With this process's ports and port file; the port found is the one the sessions' Ollama door
// leads to (utils::SessionDoors).
std::optional<std::uint16_t> ollama_resolve_port();

// The resolved port, or OLLAMA_HOST's port, or the first candidate (21434) when none is found.
std::uint16_t ollama_port_or_default();
// "http://localhost:" + ollama_port_or_default().
std::string ollama_base_url();

// Writes the port as decimal digits, readable by this user only. Creates the folder.
Result<> write_ollama_port_file(const std::filesystem::path& port_file, std::uint16_t port);

}  // namespace tavrin::integrations::ollama
