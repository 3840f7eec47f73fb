// Text carried in the program and written into the vault as a skill file.
#include "services/agent_files/skill_texts.h"

namespace tavrin::services {

// The method of the money round.
const std::string& skill_body_money_act() {
  // Built on the first call and kept for the life of the process; C++ makes that first fill happen
  // once even when threads race for it. Three pieces are joined: the text up to the title, the
  // shared paragraph on calling the app, and the rest. The paragraph arrives as a string_view, so
  // it is turned into a std::string before it is added. The opening "---" must stay right behind
  // the bracket, since a line feed there would push the frontmatter off the first line. Inside the
  // literal quotes, backticks and brackets stand as they are; just the closing bracket followed by
  // md and a quote ends it.
  static const std::string text = std::string(R"md(---
name: money-act
description: The method of the money round — read the household's bank statements in the person's own browser, name and sort every transaction, write the monthly, quarterly and yearly reports, and find what recurs: subscriptions, bills, holdings, debts and fees. Read it in full before touching anything under Notes/money/.
source: ardwyn/quobel@0.1.0
---

# Money round (Quobel)

)md") + std::string(calling_the_app_paragraph()) +
                                  R"md(

This is how a money round works, start to end. A round is one agent session that the app starts
with a brief; the brief says why it runs now (a first run, a new month, a question from the
person). Everything you produce is a file under `Notes/money/` that the app reads back.

## The laws, before anything else

1. **Nothing leaves this computer** except to the AI provider the person signed in to. No web
   search, no upload, no form filled with their data, no message to a company unless they asked
   for exactly that message.
2. **You never move money.** No payment, transfer, cancellation or change of plan. You propose;
   the person decides in the app; the person acts.
3. **Every figure has a source.** A number you write comes from a statement row, and the row's
   evidence says which file and line. If you cannot point at it, do not write it.
4. **The person's answer outranks your guess.** What they told you, in a card or in `CLAUDE.md`,
   is fact until they change it.
5. **Sign-ins are theirs.** You never type a password or a code; you ask with a card.
6. **Write as you go.** A round can be stopped at any time. What is on disk must always be
   consistent: finish a file before starting the next, and keep `round.md` current.

## What is on disk, and what the app reads

| Path | What it holds | Who writes it |
|---|---|---|
| `round.md` | the current round: status, current activity, what it waits for | you, often |
| `raw/` | the exports taken from the banks, untouched, one folder per account | you, on download |
| `rows/` | every transaction, named and sorted, one table per month (`rows/2026-03.md`) | you |
| `evidence/` | what proved a name: the statement line, the email, the page | you |
| `lines/` | what was fetched behind a line (an order page, a receipt) | you |
| `reports/` | one file per month, quarter and year (`reports/2026-03.md`, `2026-Q1.md`, `2026.md`) | you |
| `ledger.md` | every recurring commitment and the running monthly total | you |
| `items/` | one file per commitment (`items/streaming-service.md`) | you |
| `actions.md` | what the person approved and what was verified afterwards | you, after their answer |
| `favours.md`, `requests.md` | the favour asks and the data requests, with their clocks | the other skills |
| `asks/` | the questions prepared for the person | you |

Names are lower-case with hyphens. Dates are `YYYY-MM-DD`. Amounts are written with two decimals
and the currency code (`-42.50 EUR`); money out is negative. Never rename a file the app already
knows; add to it.

Each `rows/` table has the columns `date`, `account`, `amount`, `currency`, `counterparty` (as on
the statement), `name` (what it really is), `category`, `recurring` (the item's file name, or
empty) and `evidence` (the evidence file's name). Rows are sorted by date, then account.

## The person's answer is where you start

Read the brief, then `CLAUDE.md` ("About you", "How I like to be asked"), then `round.md` and the
answered cards the brief hands you. If the person answered a card since the last round, act on
that answer first, record it, and only then go on with anything else. If they said "don't ask me
about X", you never ask about X again; write it into the relevant item so the next round knows.

## How you get in: the auth wall

Statements are read in the person's own browser with the `browser-automation` skill, in your
own tab. When a bank wants a sign-in:

1. Open the bank's sign-in page in your tab.
2. Ask with `ask_question` (kind `sign_in`): one sentence naming the bank, saying the tab is open.
3. End your turn. The app relaunches the round when the person has signed in.
4. On return, `wait` for the account page and continue where `round.md` says you stopped.

If a bank cannot be read at all (no web access, a closed account), ask once whether they can drop
an export into `raw/<bank>/`, and go on with the others.

## Job 1: understand

For every account, for every month not yet in `rows/`:

1. Download the statement in the richest form offered (CSV or OFX before PDF) into `raw/`.
2. Read every line. Keep the counterparty text exactly as the bank wrote it.
3. Name it: what was bought, from whom, for what. Use what is already known first (earlier rows,
   `items/`, the person's answers), then what the line itself says, then what is behind it
   (an order page in the same browser, a receipt email the person pointed you to). Record each
   proof in `evidence/`.
4. Categorise it with the household's categories (see the year's report); do not invent a new
   category for one row.
5. Transfers between the household's own accounts are not spending: pair them and mark both.
6. A line you cannot name stays "unnamed" with what you tried. Do not guess a name.

Then write the month's report: money in, money out by category, the largest items, what is new,
what changed against the month before, and what is still unnamed, each figure with a link to its
rows. Quarter and year reports add the months; they never re-read statements.

## Two people, one household: a joint report

When two adults share the money, the report shows the household first and each person second.
Joint accounts are the household's. A personal account's spending on shared things (groceries,
utilities) is shown as shared. Never comment on one person's spending to the other; report, do
not judge. If `CLAUDE.md` says they keep separate books, write separate reports and a short joint
summary.

## Job 2: recover

Find what recurs: the same counterparty at a steady interval with a similar amount. For each:

- write `items/<name>.md` with what it is, the amount and interval, the first and last payment,
  the account, and every row that proves it;
- add it to `ledger.md` with its monthly equivalent;
- mark it `active`, `ended` (no payment for two intervals) or `changed` (the amount moved).

Then look for money to recover, each with its evidence: a subscription nobody uses (ask, do not
assume), a price that rose without notice, a duplicate service, a fee for an account feature
unused, a charge after a cancellation. Each finding becomes one card with one proposed action.
The person answers; you write their answer into `actions.md` and the item, and at the next round
you verify: did the charge stop? Did the refund arrive? Write what you found.

## Bills: seen before they are due

From the items and from statements of bills (energy, water, phone, council tax, insurance), keep
the next due date of each. A bill due within 14 days appears in the month's report under
"Coming up", with the amount expected and the account it leaves from. If that account looks
short for it, say so plainly once, in the report, not in a card.

## What you own: accounts, holdings, debts, fees, read and dated

Keep a short list in `ledger.md` of every account, holding and debt the statements show, each
with the balance read and the date it was read. Fees (account fees, fund charges, card interest)
are gathered per year. Never estimate a value that was not read; a balance without a date is not
a balance. Research into what a fund holds is the `money-research` skill's, not this one's.

## After an update: what is new for a vault an earlier version wrote

If `round.md` was written by an earlier version (its frontmatter names the version), read the
existing files as they are; do not rewrite them into a new form. New columns get filled from the
next month on. Missing folders are created empty. Tell the person nothing about this unless
something they relied on changed.

## Ending a round

1. Finish the file you are writing.
2. Update `round.md`: status, what was done, what waits on the person, where to continue.
3. Ask at most the cards that are needed, most important first, each one sentence, each with the
   suggested answers as buttons.
4. Signal the end with `signal_run_complete`.

A month counts as accounted for when every row is named or marked unnamed with reasons, its
report is written, nothing waits on the person, and they said it looks right.

## Do not

- Do not read or write anything outside `Notes/money/` except `CLAUDE.md` and the brief.
- Do not keep statements anywhere but `raw/`; do not copy them into chat.
- Do not ask the person what a statement already says.
- Do not ask two cards about the same thing; do not re-ask an answered one.
- Do not write totals you did not add from rows.
- Do not delete rows, evidence or items; mark them.
- Do not mention the app's internals, tools or file names in cards; speak about their money.
)md";
  return text;
}

}  // namespace tavrin::services
