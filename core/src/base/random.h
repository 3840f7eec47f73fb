// Bytes from the operating system's random source, and version-4 UUID texts made from them.
#pragma once

#include <cstddef>
#include <string>

namespace tavrin {

// Fills `out` with `size` bytes from getrandom(2), retrying interrupted and short reads.
// False when the kernel gives no random bytes at all; callers decide whether that is fatal.
bool os_random_bytes(void* out, std::size_t size);

// A random version-4 UUID in its 8-4-4-4-12 form, lower-case hexadecimal unless `upper`.
// Throws std::runtime_error when the random source is unavailable: a guessable id is worse
// than none.
std::string random_uuid_v4(bool upper = false);

}  // namespace tavrin
