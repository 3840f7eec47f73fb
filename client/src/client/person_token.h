// The person's token: how the service tells the person's app from every other local caller (an
// agent's round above all). 32 bytes from the OS random source, written as 64 lower-case hex
// digits in the app's private folder beside the stamp key (0600 in a 0700 folder, closed to
// rounds by their sandbox); the app sends it on each call, the service compares it in constant
// time. It is never logged, shown to a page or put in an error.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::client {

// The request header that carries it.
inline constexpr std::string_view kPersonTokenHeader = "X-Quobel-Person";

// <private folder>/person-token
std::filesystem::path person_token_path();

// The token, made by whichever program needs it first; refused like the stamp key (a link, a
// file of another user's or open to others, the wrong size).
Result<std::string> person_token();

// Whether `offered` is the token, compared in constant time; false when no token can be had.
bool person_token_matches(std::string_view offered);

}  // namespace tavrin::client
