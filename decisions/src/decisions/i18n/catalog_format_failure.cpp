/*
 * Ends the process when a built-in document does not read. catalog_format_failure composes the
 * text and passes it to stop_for_broken_document, which logs it, or prints it when error logging
 * is off, and then aborts.
 */
#include "decisions/i18n/catalog_format_failure.h"

#include <fmt/core.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/log.h"

namespace tavrin::decisions {

std::string catalog_format_failure_message(std::string_view locale, std::string_view catalog,
                                           std::string_view error) {
  return fmt::format("data/messages/{}/{}.json is not a flat string map: {}", locale, catalog, error);
}

void catalog_format_failure(std::string_view locale, std::string_view catalog, std::string_view error) {
  stop_for_broken_document(catalog_format_failure_message(locale, catalog, error));
}

void stop_for_broken_document(std::string_view message) {
  constexpr std::string_view kLog = "tavrin::decisions::i18n";
  // Log lines go to standard error as well, so write the message once either way.
  if (log::enabled(log::Level::error, kLog)) {
    log::write(log::Level::error, kLog, message);
  } else {
    // A string_view need not end in a null byte, so its length goes along as the precision.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  }
  // abort does not promise to flush open streams.
  std::fflush(stderr);
  std::abort();
}

}  // namespace tavrin::decisions
