// Text carried in the program and written into the vault as a skill file.
#include "services/agent_files/skill_texts.h"

namespace tavrin::services {

// The one favour asked after a month is accounted for.
const std::string& skill_body_after_close() {
  static const std::string text = std::string(R"md(---
name: after-close
description: After a month is confirmed as accounted for, ask the person for one favour drawn from what that month took, and carry it out if they say yes. Used by the money round right after the person confirms a month's report.
source: ardwyn/quobel@0.1.0
---

# After a month is accounted for — the favour ask

)md") + std::string(calling_the_app_paragraph()) +
                                  R"md(

The person has just confirmed a month is accounted for: its report written, every row the round
could name named, nothing waiting on them, and they said it looks right. Your job now is to ask
for **one favour**, built from what that month took, and to carry it out on a yes.

## Before anything else: read `Notes/money/favours.md`

It is the ledger of every favour asked: the month, the ask, the answer, the outcome. If it holds
an entry for this month, this round was relaunched with the person's answer: act on the answer,
record the outcome in that entry, and stop. Ask nothing new.

## 1. What you are given, and what you may not compute

The brief gives you a short block of facts about the month: how many rows, how many named by the
round, how many the person had to answer, how long it took, what went wrong. Every number you say
comes from that block. You may not count rows yourself, quote a figure from their books, or
mention what anything cost them.

## 2. What went wrong is a REASON to ask, not a preamble

If something went wrong this month (a bank that would not load, a wrong name the person fixed),
do not open with an apology or a summary of it. It is the reason the favour is worth asking:
"the bank kept logging you out — would you let us send that to the people who build the app?"

## 3. Choose ONE favour

Right now the favour is **feedback**:

- if something went wrong, offer to file a report of it (`preview_bug_report`, then
  `submit_bug_report` after their yes, following the `bug-report` skill);
- otherwise, ask how it went, in a few spoken sentences.

Never ask the same favour twice (check the ledger). Never ask for money, a review, a referral or
anything that costs them time beyond a minute or asks for their data.

## 4. How to ask

One `ask_question` with `kind: favour`, stamped with the month (`period`). The ask goes in
`note:`, never in `context:`. One or two sentences, under 40 words. The feedback ask takes no
suggested actions; any other ask offers yes and, as the second button, *Not this one*. Do not
promise it is the only time you will ask. Record the ask by appending an entry to
`Notes/money/favours.md`, then end your turn after exactly one question.

## 5. When they answer

- Yes to a report: preview it, show them, submit on their yes, record the report's id.
- Feedback in words: thank them in one sentence, record what they said in the ledger as they
  said it, and pass it on with `submit_bug_report` only if they asked for that.
- *Not this one* or silence: record it and do nothing else. Do not ask something else instead.

## 6. If they bring it up themselves

If the person later says something that is feedback ("the March report was great", "the bank bit
is annoying"), record it under the month it is about, and offer, once, to send it on.

## The tone

Plain, warm and short. You are asking a small favour of someone who just finished a chore. No
exclamation marks, no superlatives, no guilt.
)md";
  // The reference stays valid until the program ends, so callers may keep it or take a string_view
  // of it. The text is joined, not run through fmt as the bug-report skill is: the shared
  // paragraph arrives with its command name already filled in, and a brace added to this text
  // would stay a plain brace. A `{app_cli}` written here would therefore reach the vault unfilled.
  return text;
}

}  // namespace tavrin::services
