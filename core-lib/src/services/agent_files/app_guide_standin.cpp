// Stand-in for the edition's guide to using the app from an agent session, until the module
// that owns the editions' guides provides `using_the_app_guide`.
#include "services/agent_files/app_guide_standin.h"

namespace tavrin::services {

// Returns the same Markdown text whatever edition is passed. The text instructs an agent: keep the
// command in a shell variable, send prose arguments through a JSON file, and read refusals from
// standard error. The command, tool and argument names in it are plain text that the compiler does
// not check, so renaming one of them means editing it here too.
std::string using_the_app_guide(unsigned edition) {
  (void)edition;  // this build carries only its own edition's guide
  // The raw string keeps quotes, backslashes and $ as typed and ends at the first )md followed by
  // a quote, so the guide must not contain that sequence. The heading follows the opening
  // parenthesis directly, which keeps a blank line from coming first.
  return R"md(# Using Quobel from this session

The app runs a small background service, and its command line is how this session talks to it.
There is no MCP server to connect to: every call is a shell command.

## Set `CLI` once per session

The app's command is `quobeld`. Check that the shell finds it, and keep it in a variable:

    CLI=quobeld
    command -v "$CLI"

If that prints nothing, the app's folder is not on `PATH`; ask the person where the app is
installed and set `CLI` to the full path of `quobeld` there.

## Calling a tool

    $CLI tool                 # lists every tool with a one-line description
    $CLI tool help <name>     # the arguments of one tool
    $CLI tool <name> key=value …

Arguments that carry prose — a note, a question, a description — go in a JSON file rather than
on the command line: write one JSON object to `.tmp/args-<session>.json` (your session's name,
so parallel sessions do not overwrite each other) and pass `'@.tmp/args-<session>.json'`, quoted.
Never put JSON, a here-document or `$` expansions of the person's text on the command line.

A refusal is printed on standard error and the command exits with a non-zero code. Read the
message: it names the argument or the condition that is wrong.

## The tools you will use most

- `round_status`: whether a money round runs now, and what it last did.
- `schedule_round`: hands a request to the app (cadence `money-round`).
- `list_open_questions`, `answer_question`: the cards the round is waiting on.
- `find_vault_files`, `explore_path`: find files in this folder without guessing paths.
- `read_app_logs`: the service's recent log lines, when something looks wrong.
- `vault_sync`: commits this folder's changes and, when set up, syncs them.

## What the app does by itself

The service watches this folder, keeps its index current and commits changes to the folder's git
history. You do not need to run git, rebuild anything or restart the service. If a command says
the service is busy, wait a minute and try again rather than working around it.
)md";
}

}  // namespace tavrin::services
