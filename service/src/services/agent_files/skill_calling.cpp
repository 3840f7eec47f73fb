// The paragraph shared by every skill that calls the app's tools through its command line.
#include "services/agent_files/skill_texts.h"

namespace tavrin::services {

std::string_view calling_the_app_paragraph() {
  return R"md(**Calling the app.** Each of the app's tools named below (`ask_question` and the rest) is a command, not an MCP tool: run `{{APP_CLI}} tool <name> key=value …`. When an argument carries prose, first write all the arguments as one JSON object to `.tmp/args-<session>.json` and pass `'@.tmp/args-<session>.json'` — quoted, because PowerShell reads a bare `@` as splatting. `<session>` is your session's name: it keeps parallel sessions from overwriting each other's file in the vault's shared `.tmp/`. No JSON, here-document or `$` goes on the command line itself. `{{APP_CLI}} tool help <name>` describes a tool and `{{APP_CLI}} tool` lists them. A refusal is printed on standard error with a non-zero exit code; read it, it says what to fix.)md";
}

}  // namespace tavrin::services
