// Zip access for the Apple Health reader, through libzip. Entries that cannot be opened (an
// encrypted one, an unsupported compression) are passed over as if absent. Entries are read as
// streams with their inflated size bounded, so neither a large export nor a small archive that
// inflates to gigabytes is ever held in memory or on disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::services::importers {

// How far one entry may inflate: at most `max_bytes`, and at most `max_ratio` times its
// compressed size plus `allowance` (small entries compress poorly or not at all).
struct InflateLimits {
  std::uint64_t max_bytes;
  std::uint64_t max_ratio;
  std::uint64_t allowance;
};

// The first entry, in archive order, whose name ends with a suffix and that opens.
class ZipEntryStream {
 public:
  // Errors: "Failed to open zip: ..." (the file's kind), "Failed to read zip: ..." (malformed),
  // or `missing` (not_found) when no entry matches.
  static Result<ZipEntryStream> open(const std::filesystem::path& archive, std::string_view suffix,
                                     InflateLimits limits, std::string_view missing);
  ZipEntryStream(ZipEntryStream&&) noexcept;
  ZipEntryStream& operator=(ZipEntryStream&&) noexcept;
  ~ZipEntryStream();

  // Up to `size` further bytes, 0 at the end (its checksum then checked). Errors: the damage
  // libzip reports (malformed), or "inflates beyond its limit" (invalid_input) once the entry
  // passes its limits.
  Result<std::size_t> read(char* buffer, std::size_t size);

 private:
  struct State;
  explicit ZipEntryStream(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tavrin::services::importers
