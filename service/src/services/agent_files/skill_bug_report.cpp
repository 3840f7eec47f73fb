// Text carried in the program and written into the vault as a skill file.
#include "services/agent_files/skill_texts.h"

namespace tavrin::services {

// Sending a problem report to the maker, only with the person's approval.
const std::string& skill_body_bug_report() {
  static const std::string text = std::string(R"md(---
name: bug-report
description: Send a bug report about the app to its maker through the local service, when the person asks for one ("report this", "tell them it's broken", "send feedback"). Shows the exact payload first, sends only after the person approves. Never use it on your own initiative for a problem you could describe to the person instead.
source: ardwyn/tavrin@0.11.0
---

# Bug Report (Tavrin / Sorvel)

)md") + std::string(calling_the_app_paragraph()) +
                                  R"md(

The app can send a report of a problem to the company that makes it. Two tools do it:
`preview_bug_report` builds the report and shows it without sending anything, and
`submit_bug_report` builds the same report, signs it and sends it.

## Data-leaving-device disclosure (read before invoking)

A report is the one thing in this app that leaves the computer for the maker. Before anything is
sent the person must know what goes with it:

- the description you write (in their words or yours, as they agreed);
- the app's version, build and the operating system, with the machine's memory and graphics facts;
- the tail of the app's logs, with file paths and configuration values cleaned of secrets;
- counts from the app's index (how many notes, how many pending), never the notes' contents;
- the email address, only when the person gives one for a reply.

Say this in plain words, short, before the first call. If the person hesitates, do not send.

## The two-step submission flow

1. **Preview.** Write the arguments file with `description` (and `reporter_email` if they gave
   one) and run `{{APP_CLI}} tool preview_bug_report '@.tmp/args-<session>.json'`. Show the
   person the description and a summary of the rest; offer the full payload if they want it.
2. **Submit.** Only after the person says yes to that preview, run
   `{{APP_CLI}} tool submit_bug_report '@.tmp/args-<session>.json'` with the same arguments plus
   `user_approved: true`. If they asked for changes, preview again first.

When the person is adding to a report sent earlier in the conversation, pass that report's id as
`follows_report` so the maker sees the two together.

## Description hygiene

- Say what happened, what was expected, and the steps that led there, in that order.
- Quote error messages exactly, in a code block.
- Leave out amounts, account numbers, names of people and companies, and anything from the notes
  that the person did not ask you to include. "A transaction from March" is enough.
- One problem per report. Two problems are two reports.
- Keep it under a screen. The logs travel with it; do not paste them into the description.

## Dreamer-context rule

Background rounds (`asked_by` beginning with `dreamer:`) may not send a report on their own. A
round that finds a problem asks the person with `ask_question` first, waits for the answer through
`answer_question`, and only then submits with `user_approved: true` and its own `asked_by`. The
tool refuses an unapproved submission from a round and sends nothing; do not retry it without the
person's yes.

## When NOT to use this tool

- The person asked a question, not for a report. Answer it.
- The "problem" is the person's data: a wrong category, a missing bank export. Fix or explain it.
- A bank website changed or refused a sign-in. That is not the app's fault; say what happened.
- You are unsure whether anything is wrong. Look at `read_app_logs` first and tell the person.
- The same problem was reported earlier today; add to it with `follows_report` instead.

## Common pitfalls

- Sending without the preview, or treating "sure, whatever" to a different question as approval.
- Putting the description on the command line instead of in the arguments file.
- Writing the report about yourself ("I could not…") instead of about the app.
- Including a whole transaction table to "help them reproduce it".
- Retrying a refused submission with the flag set when the person never said yes.

## Result shape

Both tools answer with a JSON object printed as text. The preview holds the payload exactly as it
would be sent. The submission answers with whether it was accepted and the report's id; tell the
person the id, and that the maker may reply to their email if they gave one. A failure to send
(offline, rejected) is printed on standard error: tell the person nothing was sent, and offer to
try again later.
)md";
  return text;
}

}  // namespace tavrin::services
