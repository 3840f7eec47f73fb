// Text carried in the program and written into the vault as a skill file.
#include "services/agent_files/skill_texts.h"

namespace tavrin::services {

// Asking a company for the person's own data.
const std::string& skill_body_money_data_request() {
  static const std::string text = R"md(---
name: money-data-request
description: Ask a company for a copy of the person's own data — the full transaction history a bank keeps but does not show, the records behind a subscription — using the person's right of access, and keep the clock on the answer.
source: ardwyn/quobel@0.1.0
---

# Asking a company for the person's own data (Quobel)

## Kept is not the same as shown

A bank's website often shows only the last months of statements, while the bank keeps years. A
shop shows the last orders, not all of them. The person has a right to a copy of what is kept
about them. Use this skill when the round needs history the website does not show, or when the
person asks what a company holds.

## Where to send it

Use the company's own channel for data requests, in this order: a privacy or data request form
on its website, the data protection contact named in its privacy notice, its secure message
inbox when the person is signed in. Find these on the company's own website, in the person's
browser. Never send to an address found elsewhere.

## What to write

Short and plain, in the person's name:

- that this is a request for a copy of their personal data under their right of access;
- what in particular: the full transaction history of the named account from a given date, in a
  machine-readable form (CSV) if available;
- how to identify them: the name and the detail the company already uses (the account or
  customer number the person gives you), nothing more;
- that the answer is due within one month.

No reasons, no threats, no legal essay. Put the draft in `Notes/money/asks/request-<company>.md`.

## Ask, then send

Show the person the draft and where it will go, and ask with a card whether to send it. Only on a
yes, send it through the channel above, in your tab, with them watching if they want. Save what
the confirmation page or email says.

## Keep the clock: `Notes/money/requests.md`

Add one entry per request: the company, what was asked, the date sent, the channel, the due date
(one month later), and the status (`sent`, `answered`, `late`, `closed`). At each round, check the
open entries: an overdue one gets one short card offering a reminder.

## When the copy arrives

Save it under `Notes/money/raw/<company>/` untouched, mark the request `answered`, and let the
money round read it like any other export.

## Do not

- Do not send anything without the person's yes to this exact draft.
- Do not include documents, copies of IDs or more identifying detail than the company asks for.
- Do not ask for data about anyone else.
- Do not send a second request for the same data while one is open.
)md";
  return text;
}

}  // namespace tavrin::services
