// The stored setup notes of the session-connected trails: a frontmatter block, then a brief for
// an agent that helps the user install the command-line tool, sign it in and register the source.
// "{{APP_CLI}}" stands for the service program's command line.
#pragma once

#include <string_view>

namespace tavrin::daemon::breadcrumbs {

inline constexpr std::string_view kWhatsAppSetupNote = R"note(---
id: whatsapp
title: WhatsApp (personal account)
description: Pull WhatsApp messages into the Quobel breadcrumb registry via the `wacli` CLI, which mirrors WhatsApp Web via its scannable QR.
source_type: WhatsApp
seed_version: "0.11.0"
---

You are helping the user wire their personal WhatsApp account into Quobel as a breadcrumb source.

The plan:

1. **Install `wacli`** — `brew install steipete/tap/wacli`. (If the user is on macOS without Homebrew, suggest installing Homebrew first via the script at https://brew.sh — don't try to install wacli from source.)

2. **Pair the device.** Run `wacli pair`. The CLI prints a QR code in the terminal. The user opens WhatsApp on their phone → Settings → Linked Devices → Link a Device, scans the QR. wacli writes a session blob to its default store directory (typically `~/.wacli/`); on subsequent runs the session is reused. Confirm success when `wacli messages list --limit 1 --json` returns at least one message without re-prompting for the QR.

3. **Decide on a store path override (optional).** wacli's default `~/.wacli/` is usually fine. Only override if the user has a non-standard install. If they want to keep the session on an encrypted volume or external disk, capture the absolute path now.

4. **Register the source with the app's tools** (write the JSON below to `.tmp/args-<session>.json`, a name of this session's own because other sessions share `.tmp/`, with the Write tool, then run `{{APP_CLI}} tool update_config '@.tmp/args-<session>.json'`). Use `update_config` to append to `breadcrumb_sources`:

   ```json
   {
     "breadcrumb_sources": [
       {
         "id": "<uuid>",
         "identity_id": "<active>",
         "enabled": true,
         "label": "WhatsApp",
         "source_type": { "type": "WhatsApp", "store_path": null, "filter_chats": [] },
         "last_imported_at": null
       }
     ]
   }
   ```

   `filter_chats` matches chat JIDs (such as `15551234567@s.whatsapp.net`). For now leave empty (= all chats); the user can narrow it later from the app's Settings → Input Sources pane.

5. **Initial sync.** First import pulls everything wacli's session has indexed. Subsequent runs use `--after <last_imported_at>` for incremental fetch. Tell the user the first run can take several minutes if their account has years of history.

6. **Disclose the data path.** Files land at `Registry/{identity}/cloud/icloud/breadcrumbs/whatsapp/YYYY-MM-DD.md` — one file per day, in plain markdown, with full participant + sender attribution. The Quobel app reads them via its own indexer; the Obsidian sync on macOS does NOT carry these to mobile by default (the Notes folder syncs, the Registry folder doesn't).

If pairing fails, the wacli session file gets corrupted, or QR scanning loops, ask the user to `rm -rf ~/.wacli` and re-run `wacli pair`. Don't auto-delete — the user owns that decision.

When done, do a smoke test: ask the user to recall a WhatsApp conversation from this week and confirm the breadcrumb appears via the app's `search_captions` or `query_assets` tool (`{{APP_CLI}} tool …`).
)note";

inline constexpr std::string_view kTelegramSetupNote = R"note(---
id: telegram
title: Telegram (personal account)
description: Stream messages from your personal Telegram account into the Quobel breadcrumb registry — for reconstructing the conversation side of your days.
source_type: Telegram
seed_version: "0.11.0"
---

You are helping the user wire their personal Telegram account into Quobel as a breadcrumb source.

The plan:

1. **Install `kabi-tg-cli`** — a Telegram CLI that ships personal-account read access via the Telegram MTProto library. The standard install path is `uv tool install kabi-tg-cli` (uv picks up the binary under `~/.local/bin/tg`). If `uv` isn't installed, suggest `pipx install kabi-tg-cli` as a fallback.

2. **Authenticate.** Run `tg chats` once interactively — tg-cli prompts for the user's phone number, sends a Telegram login code, and writes a session file to `~/.tg-cli/session.tdata`. Walk the user through the prompts; do **not** automate the phone-number entry. If 2FA is enabled they'll be prompted for the password too. Confirm success when `tg chats` lists their dialog list without error.

3. **Decide what to import.** Ask the user:
   - **All chats**, or
   - **A specific allowlist** (e.g. just family + close friends). If allowlist, get the exact chat names (`tg chats` lists them) and treat them as the `filter_chats` config — partial-match against the chat name field. Empty list means "all".

4. **Register the source with the app's tools** (write the JSON below to `.tmp/args-<session>.json`, a name of this session's own because other sessions share `.tmp/`, with the Write tool, then run `{{APP_CLI}} tool update_config '@.tmp/args-<session>.json'`). Use the `update_config` tool to append to `breadcrumb_sources`:

   ```json
   {
     "breadcrumb_sources": [
       {
         "id": "<uuid>",
         "identity_id": "<active>",
         "enabled": true,
         "label": "Telegram",
         "source_type": { "type": "Telegram", "filter_chats": ["chat1", "chat2"] },
         "last_imported_at": null
       }
     ]
   }
   ```

   (Use `update_config` to merge — don't overwrite the whole `breadcrumb_sources` array; `add_cloud_source` is the wrong tool here. If a generic `update_config` doesn't expose array-append, ask the user to paste the JSON into the app's Settings → Input Sources pane instead.)

5. **Trigger an initial sync.** Ask the service to import the new source now with `POST /breadcrumbs/sync` and the body `{"source_id": "<uuid>"}`, or wait for the next hourly pass. Tell the user the first run pulls the last 168h (one week) of messages; subsequent runs are incremental.

6. **Disclose the data path.** Tell the user where the imports land: `Registry/{identity}/cloud/icloud/breadcrumbs/telegram/YYYY-MM-DD.md` — one file per day, plain markdown, can be deleted to drop history.

If anything fails (tg-cli install error, auth timeout, tg-cli not in PATH, etc.), stop and surface the exact error. Don't fake success.

When done, do a smoke test: ask the user to recall something from a Telegram conversation in the last week and verify that their query through the app's tools returns the relevant breadcrumb file.
)note";

// Ends every served note: this service runs on Linux.
inline constexpr std::string_view kLinuxSentence =
    "This computer runs Linux: install and run the CLI the Linux way, and say so if it has no Linux build.";

}  // namespace tavrin::daemon::breadcrumbs
