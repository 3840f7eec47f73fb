// Text carried in the program and written into the vault as a skill file.
#include "services/agent_files/skill_texts.h"

namespace tavrin::services {

// Driving the shared Chrome, one tab per session.
const std::string& skill_body_browser_automation() {
  static const std::string text = R"md(---
name: browser-automation
description: Drive the one shared, visible Chrome on this computer through the `browser-automation` command line — open pages, read them, click, type, download — in a tab of your own, with the person's logins kept in a persistent profile. Use it whenever a task needs a website, such as reading a bank's statements in the person's own browser.
allowed-tools: Bash(browser-automation status:*), Bash(browser-automation tabs:*), Bash(browser-automation snapshot:*), Bash(browser-automation text:*), Bash(browser-automation screenshot:*), Bash(browser-automation help:*)
source: ardwyn/browser-automation@0.7.1
---

# Browser automation via `browser-automation`

## The model — read this first

There is **one** Chrome, visible on the person's screen, with **one** persistent profile. Every
agent session shares it and works in **its own tab**. The person can see and use the same window:
it is their browser, lent to you. Three consequences:

- You never start another Chrome or a headless browser. If the command says Chrome is not
  running, `browser-automation start` brings up the shared one.
- You never close tabs you did not open, and never navigate someone else's tab.
- Logins belong to the person. They sign in; you reuse the session they left.

`browser-automation help` prints the exact commands of the installed version. When this file and
that output disagree, the output wins.

## Setup (per machine)

Once per machine, the person installs the tool and lets it create its profile:

    browser-automation setup

It creates the profile folder, checks that Chrome is installed, and opens the window once.
Downloads land in `~/.browser-automation/downloads/`, which this vault's settings let you read.
`browser-automation status` tells whether the shared Chrome is up and which tabs belong to which
session; run it first whenever something looks wrong.

## Commands

The everyday set (every command takes `--tab <id>`; see the next section):

| Command | What it does |
|---|---|
| `open <url>` | opens a new tab for this session and prints its id |
| `go <url>` | navigates your tab |
| `snapshot` | prints the page as an outline with a ref for every control (`e12`) |
| `text` | prints the visible text of the page |
| `click <ref>` | clicks the control with that ref |
| `type <ref> <text>` | types into a field (see `references/input-and-forms.md`) |
| `select <ref> <value>` | chooses an option of a select box |
| `wait <text or ref>` | waits until it appears (default 30 s) |
| `screenshot` | saves a PNG of the tab and prints its path |
| `download <ref>` | clicks and waits for the download, then prints the file's path |
| `tabs` | lists the tabs with their owners |
| `close` | closes your tab |

Take a fresh `snapshot` after every navigation: refs belong to one snapshot and go stale.

## Parallel sessions — one per Claude Code tab

Each agent session passes its own name so its tab is found again:

    browser-automation open https://example.org --session <session>

Later commands take `--tab <id>` from that answer. If you lose the id, `tabs` lists them with
their sessions. Two sessions on the same site are fine; they just must not share a tab.

## Auth-persistence — log in once, reuse forever

The profile keeps cookies and saved logins across runs. When a site asks for a login:

1. Stop. Do not type a password, even one you can see somewhere.
2. Ask the person to sign in in your tab (the app's round does this with a card).
3. Wait for the page after the login with `wait`, then continue.

The next run finds the session still signed in. Two-factor prompts are the person's too.

## Gotchas

- Cookie banners and "new feature" pop-ups cover controls: dismiss them first.
- Many sites open statements in a new tab or a viewer; `tabs` shows where it went.
- Infinite lists load more on scroll: `scroll` and snapshot again until nothing new appears.
- A click that "did nothing" usually hit an overlay; snapshot and look for it.
- Dates in tables are often in the site's locale; keep the text as shown and parse it later.
- Downloads with the same name are numbered, not overwritten; use the path the command prints.

## Network insights — find the API behind a page

Many banking pages fill their tables from a JSON request. `browser-automation network --tab <id>`
lists the requests the page made since it loaded, with their URLs, status and size;
`network show <n>` prints one body. Reading a statement's JSON is more exact than scraping the
table, but only ever read what the page itself fetched for the signed-in person — never call
those endpoints with made-up parameters.

## Escape hatch — raw per-page CDP for pure scraping

For pages that resist the normal commands, `browser-automation eval --tab <id> '<expression>'`
runs a read-only JavaScript expression in the page and prints its JSON result. Use it to read,
never to click or submit: actions go through the commands above, so the person can see them.
`references/page-recipes.md` has tested snippets.

## Hit a shortcoming or bug? Fix it — it's open source

The tool is open source. When a command is missing or wrong, `references/contributing.md` says
how to get the source, test a change against the shared Chrome and propose it. Do not patch the
installed copy in place.

## The browser is yours to REPAIR, not to work around

If Chrome hangs, a tab never paints or commands time out, repair it
(`references/renderer-health.md`): close your wedged tab, restart the shared Chrome with
`browser-automation restart` when no other session is mid-step, and carry on. Do not switch to
another browser, a headless copy or raw HTTP requests with copied cookies.

## Troubleshooting

- `status` says not running: `browser-automation start`.
- "tab not found": your tab was closed; `open` a new one.
- Every command times out: see `references/renderer-health.md`.
- A form does not take your typing: see `references/input-and-forms.md`.
- On Windows the quoting rules differ: see `references/windows.md`.
)md";
  return text;
}

}  // namespace tavrin::services
