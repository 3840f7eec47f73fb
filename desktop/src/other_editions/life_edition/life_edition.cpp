/*
 * Decides at compile time whether the life commands may run: in the Tavrin edition the check
 * succeeds, in another it fails as unavailable, naming the command and the build.
 */
#include "other_editions/life_edition/life_edition.h"

#include <fmt/format.h>

#include "decisions/using_the_app/edition.h"

namespace tavrin::desktop::life {

Result<void> require_life_edition(std::string_view name) {
  using decisions::Edition;
  constexpr Edition edition = decisions::kThisEdition;
  if constexpr (edition == Edition::tavrin) {
    return {};
  } else {
    return fail(ErrorKind::unavailable, fmt::format("{} is a Tavrin command and this is a {} build", name,
                                                    decisions::edition_info(edition).display_name));
  }
}

}  // namespace tavrin::desktop::life
