// Cutting UTF-8 text without splitting a character. A byte that is not part of valid UTF-8
// counts as one character of its own.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace tavrin::text {

// The first `count` characters (code points), or all of `s` when it has fewer.
std::string_view first_chars(std::string_view s, std::size_t count);

// The longest prefix of whole characters (code points) that fits in `max_bytes`.
std::string_view prefix_within_bytes(std::string_view s, std::size_t max_bytes);

// The longest prefix of whole user-perceived characters (extended grapheme clusters: a letter
// with its combining marks, an emoji sequence, a CR LF pair) that fits in `max_bytes`.
std::string_view truncate_at_bytes(std::string_view s, std::size_t max_bytes);

// The user-perceived characters (extended grapheme clusters) of `s`, in order; without the
// segmentation rules at hand, its code points.
std::vector<std::string_view> grapheme_clusters(std::string_view s);

// The first `count` user-perceived characters (extended grapheme clusters), or all of `s` when it
// has no more; without the segmentation rules at hand, the first `count` code points.
std::string_view first_clusters(std::string_view s, std::size_t count);

// Number of characters (code points).
std::size_t char_count(std::string_view s);

}  // namespace tavrin::text
