// Dotted build versions ("2026.11.06.1605") and how another copy's build compares with this one:
// the window registry and the single-copy check replace a copy only when it is older.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrin::desktop {

// The numbers of a dotted version, trimmed first: every piece between dots is one or more decimal
// digits (one leading "+" allowed) that fit 64 bits. None for a blank text or any other piece.
std::optional<std::vector<std::uint64_t>> parse_dotted_version(std::string_view text);

// Whether `build` is older than this build's stamp: compared number by number, a missing number
// counting as 0. An absent, blank or unparseable build is not older.
bool is_older_than_this_build(std::optional<std::string_view> build);

}  // namespace tavrin::desktop
