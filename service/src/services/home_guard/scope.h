// Which of the person's home folders are closed to the AI agents working in the vault, and which
// roots they may read.
//
// The closed folders come from "closed-folders.json" in the app's private folder (where no agent
// session reaches it; client/closed_folders.h), a JSON array of folder texts ("~/" stands for the home
// folder) that the person may edit. Without that file the guard closes the secret-bearing folders of
// `default_closed_folders`. A closed folder reached through a symbolic link is closed under its link-free
// path as well.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "decisions/naf_home_guard/naf_home_guard.h"

namespace tavrin::services {

struct GuardScope {
  std::vector<decisions::ProtectedFolder> closed_folders;
  std::vector<std::string> allowed_roots;  // gathered for agents' instructions; no check reads them
};

// The person's home folder as text; empty when the system names none.
std::string home_folder_text();

// The folders closed when the person has not written a list of their own.
const std::vector<std::string>& default_closed_folders();

// Where the service kept the list before: "closed-folders.json" in the configuration directory.
std::filesystem::path former_closed_folders_file();

// Where the person's list lives, taken over from the former one when it is not there yet.
std::filesystem::path closed_folders_file();

// The closed folders named by `list_file` (the defaults when it does not exist), with "~/"
// expanded against `home`, made canonical, without duplicates, each followed by its link-free
// form when that differs. Entries that are not absolute, or name the root, are skipped with a
// warning. A file that cannot be read or is not a JSON array of texts gives the defaults, so a
// damaged list never opens the folders.
std::vector<decisions::ProtectedFolder> load_closed_folders(const std::filesystem::path& list_file,
                                                            std::string_view home);

// The scope for an agent working in `root`: the closed folders of `closed_folders_file()` (with
// the private folder and the login keyring's files whatever it says) and the
// allowed roots (the root, the browser-automation downloads folder, the logs folder, then the
// folders named by the maps under "Notes/brimlo/maps", each once).
GuardScope guard_scope(const std::filesystem::path& root);

}  // namespace tavrin::services
