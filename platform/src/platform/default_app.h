// Handing an address, a document or a folder to the desktop's own handler (`xdg-open`), the way
// a person's click would. Only web and mail addresses and things that exist on this machine are
// handed over: the handler would also run programs and open `file:` or custom-scheme targets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tavrin::platform {

// Why `target` may not be handed over, or none when it may: an "http://", "https://" or
// "mailto:" address (scheme in any case), or an absolute path to an existing file or folder.
// Empty text, a control character (C0, DEL or C1) or anything else is refused.
std::optional<std::string> default_app_refusal(std::string_view target);

// Starts `xdg-open TARGET` (found on PATH; TARGET one argument) in a session of its own with its
// standard streams on /dev/null, and returns without waiting; a thread of its own reaps it.
// Fails with the refusal, or the system's text when the program cannot be started.
Result<> open_with_default_app(std::string_view target);

}  // namespace tavrin::platform
