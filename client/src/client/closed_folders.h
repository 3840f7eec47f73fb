// The person's folders that agents are closed out of: "closed-folders.json" in the app's private
// folder (beside the person's stamp key, which every agent session is closed out of, so that no
// rename or replacement inside a session reaches it), a JSON array of folder texts ("~/" stands
// for the home folder) that the person may edit, else the secret-bearing folders of
// `default_closed_folders`. The service's never-read hook and both programs' agent sandbox read
// the same list.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::client {

// The folders closed when the person has not written a list of their own.
const std::vector<std::string>& default_closed_folders();

// <local data>/Quobel/private/closed-folders.json
std::filesystem::path closed_folders_file();

// The list's file, made first when it does not exist yet (0600, once, whichever program comes
// first): the defaults and the entries of `former_list`, where the programs kept the list before
// (the service's configuration folder, the vault's ".quobel" for the app), so that a former list
// an agent may have rewritten closes no fewer folders than the defaults. The former list is not
// read again. Where the private folder cannot be written, the missing list (the defaults).
std::filesystem::path settled_closed_folders_file(const std::filesystem::path& former_list);

// The list's entries as written; the defaults when the file does not exist or is empty (as the
// agents' sandbox once made a missing list, to bind it read-only). A file that cannot be
// read (not a regular file, too large) or is not a JSON array of texts gives the defaults, with
// a warning, so a damaged list never opens the folders.
std::vector<std::string> closed_folder_entries(const std::filesystem::path& list_file);

// An entry with "~" or a leading "~/" put on `home`; empty when it needs a home and there is none.
std::string expand_home_entry(std::string_view entry, std::string_view home);

}  // namespace tavrin::client
