// Where a fresh install puts its data folder: the proposed folder when it is free or already
// one of our vaults, else the first free "<name> N" beside it (N from 2 to 99).
//
// Called by the fresh-install bootstrap with <home>/Quobel.
#pragma once

#include <filesystem>

namespace tavrin::daemon {

enum class VaultFolderKind {
  UseAsIs,        // missing, or an empty folder
  ExistingVault,  // holds a data folder of this product family
  Alternative,    // taken; `chosen` is the free folder beside it
  NoFreeFolder,   // taken, and "<name> 2" to "<name> 99" are all taken as well
};

struct VaultFolderChoice {
  VaultFolderKind kind = VaultFolderKind::UseAsIs;
  std::filesystem::path proposed;
  std::filesystem::path chosen;  // the folder to use; empty for NoFreeFolder
};

// The entry names that mark a data folder of this product family (compared case-sensitively).
bool is_vault_marker_entry(const std::filesystem::path& name);

VaultFolderChoice choose_vault_folder(const std::filesystem::path& proposed);

}  // namespace tavrin::daemon
