// Text carried in the program and written into the vault as a skill file.
#include "services/agent_files/skill_texts.h"

namespace tavrin::services {

// Looking through what the household holds.
const std::string& skill_body_money_research() {
  static const std::string text = R"md(---
name: money-research
description: Research what the household already holds — the funds in a pension or savings account, what those funds own, what they cost each year — from public fund documents, without ever putting anything about the person into a search.
source: ardwyn/quobel@0.1.0
---

# Research into what you hold (Quobel)

## The line, and it does not move

You explain what is held and what it costs. You do not advise: no "switch to", no "you should",
no comparison that ranks their fund against another as a recommendation. If the person asks what
to do, say what the facts are and that the choice is theirs or a licensed adviser's.

## ⛔ Nothing about the person goes into a search

A search holds only the public identity of a product: the fund's name, its ISIN or ticker, the
provider's name. Never the person's name, account number, balance, employer, or the words "my
pension". Read fund documents on the provider's or the exchange's own site.

## The method (the model is a look-through x-ray)

1. List what is held from `Notes/money/ledger.md`: each holding, its balance and the date read.
2. For each fund, find its identifier on the statement and its key facts document and latest
   factsheet on the provider's site. Save what you read to `Notes/money/research/<fund>.md` with
   the address and the date.
3. Look through: the top holdings, the split by region and by kind (shares, bonds, cash), and the
   yearly cost (the ongoing charge plus any platform fee the statements show).
4. Add it up across the household: the same company held through three funds is one exposure.

## Writing the answer

One section in `Notes/money/research/summary.md`: what is held, what it owns in a few lines, what
it costs per year in money (the rate times the dated balance, shown with both), and what is
unknown. Every fact with its source and date. Then answer the person's question in a few
sentences pointing at that section.

## Do not

- Do not recommend, rank or predict.
- Do not use a figure older than a year without saying how old it is.
- Do not fill gaps with typical values; write "not published".
- Do not sign in anywhere for research; public documents only.
)md";
  return text;
}

}  // namespace tavrin::services
