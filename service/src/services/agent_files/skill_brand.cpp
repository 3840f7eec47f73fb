// Text carried in the program and written into the vault as a skill file.
#include "services/agent_files/skill_texts.h"

namespace tavrin::services {

// The entry point for money questions in a general session; calls the app through $CLI.
const std::string& brand_skill_body() {
  static const std::string text = R"md(---
name: quobel
description: Start here for any question about this household's money in a general session — what came in and went out, bills, subscriptions, what is held and owed, the monthly reports. Tells you where the answers already are and how to hand new work to the app's money round. Out of scope — bookkeeping for an accountant (closing a company's books, VAT returns, receipts for a tax filing) belongs to another edition of the app, not this one.
source: ardwyn/quobel@0.1.1
---

# Quobel

Quobel keeps one household's money on this computer as plain Markdown under `Notes/money/`. The
work on it — reading the bank statements, naming every transaction, writing the reports, finding
what recurs — happens in the app's **money round**, an agent session the app starts and watches.
This session is not the round. Here you read what the round wrote, answer questions from it, and
hand anything new over to the app.

**Read `references/using-the-app.md` first.** It says how to call the app from this shell: set
`CLI` to the app's command (it shows how to find it), then run `$CLI tool <name> key=value …`.
Every command below is written that way.

## First run: what to help with

If `Notes/money/` is empty or missing, nothing has run yet. Do not start reading bank websites
from this session. Say, in a sentence or two, what the app will do (read the statements in the
person's own browser, name every transaction, write a report per month) and offer to hand the
request over (below). If the person asks something you cannot answer from the files, the honest
answer is "the round has not looked at that yet" plus the offer to ask it.

Good first questions to help the person put into words:

- Where does the money go each month?
- Which subscriptions and standing orders are still running, and which were forgotten?
- What is due in the next few weeks?
- What do we hold and owe, and what does it cost us in fees?

## Reading what is already there

Everything the app knows is on disk. Read it; do not recompute it.

- `Notes/money/round.md`: the current round — what it is doing, what it is waiting for.
- `Notes/money/reports/`: one file per month, quarter and year. Quote their figures as written.
- `Notes/money/rows/`: every transaction, named and sorted, one table per month.
- `Notes/money/ledger.md` and `Notes/money/items/`: every recurring commitment and the running total.
- `Notes/money/actions.md`: what the person approved and what was verified afterwards.
- `Notes/money/evidence/` and `Notes/money/lines/`: what proved a name, what was fetched behind it.

`$CLI tool round_status` says whether a round is running now and what it last did. When a file
and the person's memory disagree, say what the file says and where; do not edit it to match.

## Handing the request to the app

New work goes to the round, never into this session. Write down what the person asked in their
own words, then schedule it:

    $CLI tool schedule_round '@.tmp/args-<session>.json'

with the arguments file holding the cadence `money-round` and the request as the note. Tell the
person the round will pick it up, and that the app shows its progress. One request per hand-over;
if they ask three things, put all three in one note rather than starting three rounds.

## The round's cards

When the round needs the person — to sign in to a bank, to say whether to keep a subscription,
to confirm a month — it asks with a card in the app. `$CLI tool list_open_questions` lists the
open ones. If the person asks what the app wants from them, read the cards back plainly. If they
answer in this session, pass the answer on with `answer_question`, word for word, with the card's
id; do not answer a card on their behalf, and do not dismiss one they have not seen.

## Rules that hold from here too

- Nothing leaves this computer except to the AI provider the person signed in to. Never paste
  account numbers, statements or names into a web search or any other service.
- Never sign in to a bank, move money, cancel or change anything from this session. Those are
  actions the round proposes and the person approves in the app.
- Never edit files under `Notes/money/` by hand; the round owns them and will overwrite them.
- Figures come from the files. If a number is not written down, say so instead of estimating.
- Say which file an answer came from, so the person can check it.
)md";
  return text;
}

}  // namespace tavrin::services
