// Small secrets of the user's programs, kept in the app's private folder (which the agents'
// sandbox covers): read whole, or made from the OS random source by whichever program needs
// one first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::client {

// The private folder, made 0700 when missing and opened; refused when it is a link or not the
// user's own. The caller closes the descriptor.
Result<int> open_private_folder_fd();

// The contents of `<private folder>/<name>` (`what` names it in errors), exactly `size` bytes. A missing file
// is made (folder 0700, file 0600, created exclusively) holding what `make` gives for `size` random bytes;
// when another program made it first, theirs is read. A file that is a link, is not a plain file of the
// user's own, can be read by others or has the wrong size is refused, and none is made over it. Nothing of
// the contents is ever put in an error.
using PrivateFileMaker = std::string (*)(std::string_view random_bytes);
Result<std::string> private_secret(std::string_view name, std::string_view what, std::size_t size,
                                   PrivateFileMaker make);

}  // namespace tavrin::client
