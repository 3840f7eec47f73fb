#include "platform/agent_sandbox.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/child_process.h"

namespace tavrin::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBubblewrap = "/usr/bin/bwrap";

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// The link-free path of what exists at `path`; none when nothing is there.
std::optional<fs::path> existing(const fs::path& path) {
  if (!path.is_absolute()) return std::nullopt;
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return real;
}

bool holds(const fs::path& folder, const fs::path& path) {
  const std::string f = folder.string();
  const std::string p = path.string();
  return p == f || (p.size() > f.size() && p.starts_with(f) && (f.ends_with('/') || p[f.size()] == '/'));
}

// The value of `key` in one D-Bus address ("unix:path=/run/user/1000/bus,guid=…"), its %-escapes
// undone; none when the address has no such key.
std::optional<std::string> bus_address_value(std::string_view address, std::string_view key) {
  const auto colon = address.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view pairs = address.substr(colon + 1);
  while (!pairs.empty()) {
    const auto comma = pairs.find(',');
    const std::string_view pair = pairs.substr(0, comma);
    pairs = comma == std::string_view::npos ? std::string_view() : pairs.substr(comma + 1);
    const auto eq = pair.find('=');
    if (eq == std::string_view::npos || pair.substr(0, eq) != key) continue;
    std::string value;
    const std::string_view raw = pair.substr(eq + 1);
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '%' && i + 2 < raw.size()) {
        const std::string hex(raw.substr(i + 1, 2));
        char* end = nullptr;
        const long byte = std::strtol(hex.c_str(), &end, 16);
        if (hex.size() == 2 && end == hex.c_str() + 2) {
          value += static_cast<char>(byte);
          i += 2;
          continue;
        }
      }
      value += raw[i];
    }
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::string bubblewrap_program() {
  return env_text("QUOBEL_BWRAP").value_or(std::string(kBubblewrap));
}

void close_login_secrets(AgentSandbox& sandbox) {
  if (const auto runtime = env_text("XDG_RUNTIME_DIR")) {
    sandbox.empty_folders.push_back(fs::path(*runtime) / "keyring");
    sandbox.closed_files.push_back(fs::path(*runtime) / "bus");
  }
  if (const auto keyring = env_text("GNOME_KEYRING_CONTROL")) sandbox.empty_folders.emplace_back(*keyring);
  if (const auto bus = env_text("DBUS_SESSION_BUS_ADDRESS")) {
    std::string_view addresses = *bus;
    while (!addresses.empty()) {
      const auto semicolon = addresses.find(';');
      const std::string_view address = addresses.substr(0, semicolon);
      addresses = semicolon == std::string_view::npos ? std::string_view() : addresses.substr(semicolon + 1);
      if (!address.starts_with("unix:")) continue;
      if (const auto path = bus_address_value(address, "path")) sandbox.closed_files.emplace_back(*path);
    }
  }
  const fs::path tmux_base(env_text("TMUX_TMPDIR").value_or("/tmp"));
  sandbox.empty_folders.push_back(tmux_base / fmt::format("tmux-{}", ::getuid()));
  for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "GNOME_KEYRING_CONTROL", "TMUX", "TMUX_PANE"})
    if (std::find(sandbox.unset_env.begin(), sandbox.unset_env.end(), name) == sandbox.unset_env.end())
      sandbox.unset_env.emplace_back(name);
}

std::vector<std::string> sandboxed_argv(const AgentSandbox& sandbox, const fs::path& working_folder,
                                        const std::vector<std::string>& command) {
  std::vector<std::string> argv = {
      sandbox.program, "--bind",        "/",      "/",     "--dev-bind",       "/dev",
      "/dev",          "--unshare-pid", "--proc", "/proc", "--die-with-parent"};
  const fs::path work = existing(working_folder).value_or(working_folder);
  std::vector<fs::path> covered;
  auto once = [&](const fs::path& path) {
    if (std::find(covered.begin(), covered.end(), path) != covered.end()) return false;
    covered.push_back(path);
    return true;
  };
  for (const fs::path& folder : sandbox.empty_folders) {
    const auto real = existing(folder);
    std::error_code ec;
    if (!real || !fs::is_directory(*real, ec) || *real == "/" || holds(*real, work) || !once(*real)) continue;
    argv.insert(argv.end(), {"--tmpfs", real->string()});
  }
  for (const fs::path& file : sandbox.closed_files) {
    const auto real = existing(file);
    std::error_code ec;
    if (!real || fs::is_directory(*real, ec) || !once(*real)) continue;
    argv.insert(argv.end(), {"--ro-bind", "/dev/null", real->string()});
  }
  for (const fs::path& file : sandbox.read_only_files) {
    const auto real = existing(file);
    std::error_code ec;
    if (!real || fs::is_directory(*real, ec) || !once(*real)) continue;
    const bool hidden = std::any_of(covered.begin(), covered.end(), [&](const fs::path& c) {
      return c != *real && holds(c, *real) && fs::is_directory(c, ec);
    });
    if (!hidden) argv.insert(argv.end(), {"--ro-bind", real->string(), real->string()});
  }
  for (const std::string& name : sandbox.unset_env) argv.insert(argv.end(), {"--unsetenv", name});
  argv.insert(argv.end(), {"--chdir", work.string(), "--"});
  argv.insert(argv.end(), command.begin(), command.end());
  return argv;
}

Result<void> make_read_only_files(const AgentSandbox& sandbox) {
  for (const fs::path& file : sandbox.read_only_files) {
    if (!file.is_absolute()) continue;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(file, ec))) {
      // A link to nothing would let its target be made from inside, where no bind covers it.
      if (!fs::exists(fs::status(file, ec)))
        return fail(ErrorKind::io, fmt::format("{} is a link to nothing", file.string()));
      continue;
    }
    // The folders first, each made alone so that a new one gets 0700 whatever the umask.
    fs::path folder;
    for (const fs::path& part : file.parent_path()) {
      folder /= part;
      if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return fail(ErrorKind::io, fmt::format("could not make {}: {}", folder.string(),
                                               std::generic_category().message(errno)));
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST)
      return fail(ErrorKind::io, fmt::format("could not make {}: {}", file.string(),
                                             std::generic_category().message(errno)));
    if (fd >= 0) ::close(fd);
  }
  return {};
}

Result<void> probe_agent_sandbox(const AgentSandbox& sandbox, const fs::path& working_folder) {
  if (::access(sandbox.program.c_str(), X_OK) != 0)
    return fail(ErrorKind::unavailable,
                fmt::format("bubblewrap is not installed ({} is missing): install the Debian package "
                            "bubblewrap (sudo apt install bubblewrap)",
                            sandbox.program));
  ChildSpec spec;
  spec.argv = sandboxed_argv(sandbox, working_folder, {"/bin/true"});
  spec.time_limit = std::chrono::seconds(20);
  auto ran = run_child(spec);
  if (!ran)
    return fail(std::move(ran.error())
                    .set_kind(ErrorKind::unavailable)
                    .context(fmt::format("bubblewrap ({}) could not be started", sandbox.program)));
  if (ran->success()) return {};
  std::string said(ran->err);
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' ')) said.pop_back();
  if (said.empty())
    said = ran->timed_out
               ? std::string("it did not finish within 20 s")
               : fmt::format("it ended with {}", ran->exit_code ? fmt::format("exit code {}", *ran->exit_code)
                                                                : fmt::format("signal {}", ran->signal));
  return fail(ErrorKind::unavailable,
              fmt::format("bubblewrap ({}) cannot make the agents' sandbox on this machine: {}",
                          sandbox.program, said));
}

}  // namespace tavrin::platform
