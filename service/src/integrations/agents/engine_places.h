// The engines' own folders and files, which a round writes inside its sandbox (sign-in,
// settings, sessions): a link a round leaves there must never carry the service's reads or
// writes elsewhere, so the service guards them as it guards the vault (utils/files/beneath.h).
#pragma once

#include <filesystem>
#include <vector>

namespace tavrin::integrations::agents {

struct EnginePlaces {
  std::vector<std::filesystem::path>
      folders;  // the app's engine homes, Claude Code's configuration folder, Codex's home
  std::vector<std::filesystem::path> files;  // Claude Code's own file in the home folder
};

// Where they are for this process; empty parts without a home folder.
EnginePlaces engine_places();

// Guards them from now on with the vault's folders (services/vault_guard.h), as the service does
// at its start: what it reads or rewrites there passes through no link a round left.
void guard_engine_places();

}  // namespace tavrin::integrations::agents
