// The stop for a document built into the program that does not read (a translation catalog that
// is not a flat string map, a market document that is not JSON): a fault of the build, not of any
// input, so nothing can go on without the documents it carries.
#pragma once

#include <string>
#include <string_view>

namespace tavrin::decisions {

// The message "data/messages/<locale>/<catalog>.json is not a flat string map: <error>".
std::string catalog_format_failure_message(std::string_view locale, std::string_view catalog,
                                           std::string_view error);

// Writes that message to the log (or standard error when logging is off), then aborts.
[[noreturn]] void catalog_format_failure(std::string_view locale, std::string_view catalog,
                                         std::string_view error);

// Writes `message` to the log (or standard error when logging is off), then aborts.
[[noreturn]] void stop_for_broken_document(std::string_view message);

}  // namespace tavrin::decisions
