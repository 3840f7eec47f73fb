/*
 * Drives a tmux server through one-shot tmux commands that name the same socket, so the first
 * session created also brings the server up. An agent's session is paired with a FIFO in the
 * temporary folder: the agent gets its path as an argument, and the lines written there come out
 * through next_line. start_agent uses next_line itself, to hold the caller until the agent reports
 * in.
 */
#include "testing/tmux_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>

#include "platform/child_process.h"

namespace tavrin::testing {

namespace {

std::string fake_agent_script() {
  const char* source = std::getenv("QUOBEL_SOURCE_DIR");
  return (std::filesystem::path(source ? source : ".") / "tests/common/fakes/fake_agent.py").string();
}

}  // namespace

TmuxServer::TmuxServer() {
  // The process id separates test programs running at once, the counter the servers within one:
  // the second server of process 812 is "qbl-test-812-1".
  static std::atomic<int> n{0};
  socket_ = "qbl-test-" + std::to_string(::getpid()) + "-" + std::to_string(n++);
}

TmuxServer::~TmuxServer() {
  // The destructor's body runs before the members go, so the sessions are ended while their FIFOs
  // and readers still exist.
  tmux({"kill-server"});
}

bool TmuxServer::tmux(std::vector<std::string> args) const {
  platform::ChildSpec spec;
  spec.argv = {"tmux", "-L", socket_};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.time_limit = std::chrono::seconds(20);
  auto r = platform::run_child(spec);
  return r && r->success();
}

void TmuxServer::start_agent(const std::string& session) {
  const auto fifo = dir_.path() / (session + ".events");
  if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  // Read and write: the FIFO then never reads as ended while the agent starts or restarts.
  const int fd = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open the events FIFO");
  auto reader = std::make_unique<platform::LineReader>(fd);
  if (!tmux({"new-session", "-d", "-s", session, "-x", "200", "-y", "50", "/usr/bin/python3",
             fake_agent_script(), fifo.string()}))
    throw std::runtime_error("tmux new-session failed");
  // Stored before the wait below, because next_line finds the reader by its session name in
  // agents_.
  agents_.emplace_back(session, std::move(reader));
  if (next_line(session) != "ready") throw std::runtime_error("the stand-in agent did not start");
}

void TmuxServer::start_shell(const std::string& session) {
  if (!tmux({"new-session", "-d", "-s", session, "/bin/sh"}))
    throw std::runtime_error("tmux new-session failed");
}

std::string TmuxServer::next_line(const std::string& session) {
  for (auto& [name, reader] : agents_) {
    if (name != session) continue;
    std::string line;
    if (reader->read_line(line, std::chrono::steady_clock::now() + std::chrono::seconds(30)) !=
        platform::LineReader::Status::line)
      return {};
    if (line.ends_with('\n')) line.pop_back();
    return line;
  }
  // A session without an agent gives the same empty string as a timeout or an ended stream.
  return {};
}

}  // namespace tavrin::testing
