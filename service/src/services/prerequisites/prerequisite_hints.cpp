#include "services/prerequisites/prerequisite_hints.h"

#include <fmt/format.h>

#ifndef QUOBEL_CLAUDE_INSTALL_SH
#error "QUOBEL_CLAUDE_INSTALL_SH must be defined by the build"
#endif

namespace tavrin::services {

namespace {

constexpr std::string_view kCodexNote =
    "Installs Codex for this app, with its own copy of Node.js if this computer has none. Then sign in with "
    "`codex login`.";
constexpr std::string_view kClaudeShellScript = QUOBEL_CLAUDE_INSTALL_SH;
constexpr std::string_view kClaudePowerShellScript = QUOBEL_CLAUDE_INSTALL_PS1;

std::string replace_all(std::string_view text, char from, std::string_view to) {
  std::string out;
  for (char c : text) {
    if (c == from)
      out.append(to);
    else
      out += c;
  }
  return out;
}

InstallHint tmux_hint(bool windows, bool has_homebrew, bool is_admin) {
  if (windows)
    return {"",
            "This ships with the app. If it is missing, the installation is damaged — reinstall rather than "
            "trying to install it yourself."};
  if (has_homebrew) {
    if (is_admin) return {"brew install tmux", ""};
    return {"brew install tmux",
            "Homebrew belongs to whoever installed it, so this usually fails from a standard account. Run it "
            "from an "
            "admin account on this PC, or ask whoever administers it."};
  }
  // Linux: the system's package manager, which needs an administrator.
  if (is_admin) return {"sudo apt install tmux", ""};
  return {"",
          "Installing tmux needs an administrator. Ask whoever administers this computer to run: "
          "sudo apt install tmux"};
}

// bubblewrap makes the agents' sandbox: a Linux package, which needs an administrator.
InstallHint bubblewrap_hint(bool windows, bool is_admin) {
  if (windows) return {};
  if (is_admin) return {"sudo apt install bubblewrap", ""};
  return {"",
          "Installing bubblewrap needs an administrator. Ask whoever administers this computer to run: "
          "sudo apt install bubblewrap"};
}

}  // namespace

InstallHint prerequisite_install_hint(std::string_view id, bool windows, bool has_homebrew, bool is_admin,
                                      const std::optional<std::string>& own_program_path) {
  if (id == "codex") {
    if (!own_program_path)
      return {"npm i -g @openai/codex", "This needs Node.js. Then sign in with `codex login`."};
    if (windows)
      return {fmt::format("& '{}' install-engine {}", replace_all(*own_program_path, '\'', "''"), id),
              std::string(kCodexNote)};
    return {fmt::format("'{}' install-engine {}", replace_all(*own_program_path, '\'', "'\\''"), id),
            std::string(kCodexNote)};
  }
  if (id == "claude") {
    if (windows)
      return {
          fmt::format("irm {} | iex", kClaudePowerShellScript),
          "Run this in PowerShell. In CMD the command is different — if you see \"'irm' is not recognized\", "
          "you are in CMD."};
    return {fmt::format("curl -fsSL {} | bash", kClaudeShellScript), ""};
  }
  if (id == "git-bash") {
    if (!windows) return {};
    return {
        "winget install --id Git.Git -e --source winget --accept-source-agreements "
        "--accept-package-agreements",
        "Git for Windows gives the agent a Bash shell. Without it, shell commands the agent runs may not "
        "work."};
  }
  if (id == "tmux") return tmux_hint(windows, has_homebrew, is_admin);
  if (id == "bubblewrap") return bubblewrap_hint(windows, is_admin);
  return {};
}

}  // namespace tavrin::services
