// Text carried in the program and written into the vault as a skill file.
#include "services/agent_files/skill_texts.h"

namespace tavrin::services {

// Fixing the browser tool upstream instead of working around it.
const std::string& browser_ref_contributing() {
  static const std::string text = R"md(# Hit a shortcoming or bug? Fix it — it's open source

When the tool lacks a command or gets something wrong, the right move is a small fix upstream,
not a workaround in your session.

1. `browser-automation version --source` prints where the source lives and the installed version.
2. Clone it into a scratch folder outside this vault.
3. Reproduce the problem with the smallest page you can, and write it down as a test.
4. Make the change; run the tool's own tests and then your reproduction against the shared Chrome
   with the development build (`./bin/browser-automation --dev …`), which never touches the
   installed copy.
5. Describe the change, the reproduction and what you tested, and give the person the branch or
   patch to send. Do not push anywhere yourself.

Until the fix is released, say in your answer which step could not be done and why.
)md";
  return text;
}

// Typing, forms and uploads.
const std::string& browser_ref_input_and_forms() {
  static const std::string text = R"md(# Input, forms and uploads — the hard cases

## Typing

`type <ref> <text>` focuses the field, clears it and types key by key, so sites that listen for
key events see a person typing. Add `--append` to keep what is there. For very long text use
`type <ref> --file <path>`.

## Fields that reformat as you type

Date and amount fields often insert separators. Type the digits only and snapshot to check what
the field shows. If it still disagrees, clear it with `key <ref> ctrl+a` and `key <ref> Delete`.

## Masked and split fields

Some sites split a code over several boxes. Type each box on its own, in order; do not rely on
the page moving the focus for you.

## Selects that are not selects

Styled drop-downs are lists of buttons: `click` the control, snapshot, `click` the option.

## Uploads

`upload <ref> <path>` sets the file of an upload field without opening the system dialog. The file
must be readable; give an absolute path.

## Passwords and codes

Never type a password, a one-time code or a security answer. Ask the person to do it in your tab.
)md";
  return text;
}

// Controls that need more than a click.
const std::string& browser_ref_page_recipes() {
  static const std::string text = R"md(# Page recipes — controls that need more than `click`

## Date ranges on statement pages

Most banks offer a "from/to" pair or a period drop-down. Prefer the drop-down ("last 3 months")
when it covers the range; otherwise type the dates in the site's own format as shown in the
placeholder text.

## "Download as CSV" hidden in a menu

Look for a menu button labelled "More", "…", "Export" or a download icon near the table. Use
`download <ref>` on the final item so the command waits for the file.

## Tables split over pages

Read each page with `text` or the network recipe, then `click` "Next" and `wait` for the first
row to change before reading again. Stop when "Next" is gone or disabled.

## Read-only extraction with `eval`

    browser-automation eval --tab <id> '[...document.querySelectorAll("table tr")].map(r => r.innerText)'

Keep expressions read-only. If one needs more than a line, the page probably has an API worth
finding with `network`.
)md";
  return text;
}

// Repairing stuck tabs and a wedged Chrome.
const std::string& browser_ref_renderer_health() {
  static const std::string text = R"md(# Renderer health — slow tabs, wedged Chrome, tabs that never paint

## Symptoms

- `snapshot` or `text` times out on one tab only: that tab's renderer is stuck.
- Every command times out: Chrome itself is wedged.
- A tab shows a blank page that never loads: often a background tab Chrome put to sleep.

## Repairs, in order

1. `browser-automation focus --tab <id>` brings the tab to the front; sleeping tabs wake up.
2. `browser-automation reload --tab <id>`.
3. Close your tab and `open` a new one at the same address.
4. `browser-automation restart` restarts the shared Chrome with the same profile. Check `tabs`
   first: if another session has a tab mid-step, wait for it. Sign-ins survive a restart.

After a restart take a fresh `snapshot`; all refs and tab ids are new.
)md";
  return text;
}

// Shell quoting on Windows.
const std::string& browser_ref_windows() {
  static const std::string text = R"md(# Driving the CLI on Windows

The commands are the same; the shell is what differs.

- In PowerShell, quote arguments that start with `@` or contain `$`, `;` or backticks with single
  quotes: `browser-automation type e12 'text with $ sign'`.
- JavaScript for `eval` is easiest kept in a file: `browser-automation eval --tab <id> --file x.js`.
- Paths take either slash; quote those with spaces.
- The downloads folder is `%USERPROFILE%\.browser-automation\downloads`.
- If `browser-automation` is not found, the installer's folder is not on `PATH` in this shell;
  open a new terminal after installing.
)md";
  return text;
}

}  // namespace tavrin::services
