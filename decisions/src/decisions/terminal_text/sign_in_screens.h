// Whether a captured pane shows the agent's own sign-in screen, read by its layout rather than
// by a phrase anywhere on it: a note the person typed, or a tool's output that quotes "not
// logged in" or a 401, is not the agent asking to be signed in. Pure: no state, no failure.
//
// Claude Code asks in one of two ways:
//  - its login screen: a "Select login method" heading with its numbered menu under it, the
//    lowest thing on the screen (no input prompt and no busy line below it);
//  - its own refusal of a request, the "⎿ " line it prints under a message it could not send,
//    beginning with a credential notice ("Invalid API key", "API Error: 401 …", "Please run
//    /login", "OAuth token has expired", …), followed only by blank lines and then its input
//    box. A "⎿ " line under a tool call ("⏺ Bash(…)") is the tool's output, never the notice.
// The Codex CLI likewise:
//  - its sign-in screen: "Sign in with ChatGPT to use Codex" with its menu under it, nothing
//    but the menu and its hints below;
//  - its own error line ("■ …") with a credential refusal (a 401 from the OpenAI API, an
//    invalid key, a refresh token invalidated), followed only by blank lines and its "›" prompt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::decisions {

// The line that asks for the sign-in (trimmed, borders removed), or none.
std::optional<std::string> claude_sign_in_screen(std::string_view screen);
std::optional<std::string> codex_sign_in_screen(std::string_view screen);

}  // namespace tavrin::decisions
