// What the person said about someone on the life map ("she's family", "a colleague"): the
// party record gets a dated log line and, but for "close", the sector and kind that go with it.
// The life map's say request reads the six wire words as its `who`.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "codec/describe.h"

namespace tavrin::decisions {

enum class LifeSayRing { family, close, friend_, colleague, neighbour, acquaintance };

constexpr auto describe_enum(LifeSayRing) {
  using W = codec::EnumWord<LifeSayRing>;
  return std::array{W{LifeSayRing::family, "family"},       W{LifeSayRing::close, "close"},
                    W{LifeSayRing::friend_, "friend"},      W{LifeSayRing::colleague, "colleague"},
                    W{LifeSayRing::neighbour, "neighbour"}, W{LifeSayRing::acquaintance, "acquaintance"}};
}

// "Notes/tavrin/maps/life/parties/<slug>.md"; the slug is used as given, so callers pass a
// checked one.
std::string life_party_path(std::string_view slug);

// The record with `sector` and then `kind` set for `ring` (not for close) and the line
// "- <today> · <event> · <said> — source: said:person <today>" added at the end of its
// "## Log" section, which is made when missing.
std::string place_on_life_ring(std::string_view record, LifeSayRing ring, std::string_view said,
                               std::string_view today);

}  // namespace tavrin::decisions
