// A folder of this user's alone, opened one way for every program: made 0700 when missing,
// opened without following a link at its last part, and kept only when it is a folder of the
// user's own that others cannot enter. The app's private folder and the doors' folders stand
// on it and add their own words.
#pragma once

#include <filesystem>

#include "platform/owned_fd.h"

namespace tavrin::platform {

// Why a private folder was not had; each but `not_own` and `open_to_others` carries the errno.
enum class FolderFault : unsigned char {
  none,
  cannot_make,
  cannot_open,     // a link at its place is refused here too (ELOOP, ENOTDIR)
  not_own,         // not a folder of the user's own
  open_to_others,  // others may enter it and it was not to be closed
  cannot_close,    // it could not be closed to others
};

struct PrivateFolderOpen {
  OwnedFd fd;
  FolderFault fault = FolderFault::none;
  int err = 0;
};

// `folder` as above. One that others may enter is closed to them (`close_to_others`: a folder of
// the app's own data, which only a mistake opened) or refused (a folder in a shared place, which
// someone else may have made first).
PrivateFolderOpen open_private_folder(const std::filesystem::path& folder, bool close_to_others);

}  // namespace tavrin::platform
