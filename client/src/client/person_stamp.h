// The person's stamp: proof that a text (a bill's OK, with the exact values the person saw) was
// made by the person's own app on this machine. An HMAC-SHA256 under a key that only the user's
// programs can read, kept outside the vault, never logged and never sent, so a file written by an
// agent, a sync or another computer cannot carry a valid stamp.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::client {

// <local data>/Quobel/private/person-stamp.key
std::filesystem::path person_stamp_key_path();

// The folder of the key (the app's private folder), made 0700 when missing; refused when it is a
// link or not the user's own. The agents' sandbox covers it from the first session on.
Result<std::filesystem::path> private_folder();

// 64 lower-case hex digits. The key is made (32 random bytes, folder 0700, file 0600, created
// exclusively) by whichever program needs it first. A key file that is a link, is not a plain
// file of ours, can be read by others or has the wrong size is refused, and none is made over it.
Result<std::string> person_stamp(std::string_view text);

// Whether `stamp` is the stamp of `text`, compared in constant time; false when no key can be
// had (a missing key is made, as for person_stamp).
bool person_stamp_matches(std::string_view text, std::string_view stamp);

}  // namespace tavrin::client
