// Content hashes of files, read in chunks so that a large recording never sits in memory whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::utils {

// XXH3 64-bit (seed 0) of `bytes`, and the same as 16 lower-case hexadecimal digits, zero-padded.
std::uint64_t xxh3_64(std::string_view bytes);
std::string xxh3_hex(std::string_view bytes);

// The same hash of the whole file's content; the read error (os error text) on failure.
Result<std::string> hash_file_xxh3(const std::filesystem::path& path);
// The same of a file the caller opened, read from its start (its offset untouched).
Result<std::string> hash_opened_file_xxh3(int fd);

}  // namespace tavrin::utils
