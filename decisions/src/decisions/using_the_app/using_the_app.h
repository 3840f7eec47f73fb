// The reference text that tells an agent in a session the app did not start how to find the
// app and drive it through its command line. The vault's skill installer writes it as
// "references/using-the-app.md" of the edition's skill. It holds no vault data: only the
// edition's names, program, download page and round differ.
#pragma once

#include <string>

#include "decisions/using_the_app/edition.h"

namespace tavrin::decisions {

// The Markdown text for `edition`, prose hard-wrapped at 115 characters. Never fails.
std::string using_the_app_text(Edition edition);

}  // namespace tavrin::decisions
