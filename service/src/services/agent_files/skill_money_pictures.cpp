// Text carried in the program and written into the vault as a skill file.
#include "services/agent_files/skill_texts.h"

namespace tavrin::services {

// Charts of the household's money inside the reports.
const std::string& skill_body_money_pictures() {
  // Made the same way as the money round's text: a static filled on the first call from the text
  // up to the title, the shared paragraph, and the rest. The first literal ends with an empty line
  // after the title and the second begins with one, so the paragraph stands alone in the Markdown
  // whatever its own ending. The sample chart is indented by four spaces, which makes Markdown
  // show it as code with its fence marks visible; moved to the left margin it would itself be a
  // chart block. The JSON needs no escapes because the literal is raw.
  static const std::string text = std::string(R"md(---
name: money-pictures
description: Draw charts of the household's money — where it went, how a month compares, what recurs, what is held — as chart blocks in the Markdown reports that the app renders. Use it when the person asks to see something, or when a report reads better with one picture.
source: ardwyn/quobel@0.1.0
---

# Pictures of the money (Quobel)

)md") + std::string(calling_the_app_paragraph()) +
                                  R"md(

## Where a picture goes

A picture lives in the Markdown file it illustrates: a month's picture in `reports/<month>.md`,
a picture of subscriptions in `ledger.md`, a picture the person asked for in a report under
`reports/views/<short-name>.md`. Put it right under the heading it explains, never at the top of
the file. One picture per question.

## The block

A picture is a fenced block with the language `chart`, holding one JSON object:

    ```chart
    {"type": "bar", "title": "Spending by category, March 2026",
     "unit": "EUR", "labels": ["Housing", "Food", "Transport"],
     "series": [{"name": "March", "values": [1250.00, 612.40, 180.25]}],
     "source": "rows/2026-03.md"}
    ```

`type` is one of `bar`, `line`, `stacked-bar`, `pie` (only for parts of one whole, at most six
slices). `source` names the rows or report the numbers come from. The app draws the block; if it
cannot, it shows the JSON, so keep it tidy.

## Before you draw anything: three steps, every time, recipe or not

1. **Say the question in one sentence.** "Where did March's money go?" If you cannot, do not draw.
2. **Take the numbers from the files.** Add them from `rows/` or copy them from a report; never
   estimate. Check that the parts add up to the total the report states.
3. **Decide what the eye should compare,** then pick the type: categories side by side (bar),
   the same thing over months (line), parts of one month (stacked bar).

## The rules

- Money out is shown as positive amounts in a spending picture; say so in the title.
- Sort bars from largest to smallest, "Other" last. More than eight categories: group the rest.
- Every picture has a title that says what and when, and the unit.
- Never mix currencies in one picture; convert nothing.
- Never put names of people, account numbers or counterparties the person did not see in the
  report into a picture.
- Under the block, one sentence saying what it shows. No second sentence interpreting it.

## What to draw: start from their question

- "Where does the money go?" — bar of categories for the month, or a stacked bar over months.
- "Is it getting worse?" — line of total spending per month, twelve months at most.
- "What are we paying for every month?" — bar of the ledger's items, monthly equivalents.
- "What do we hold?" — bar of balances, each dated; a holding without a date is left out.

## When it does not draw

If the block is not drawn, check that the JSON parses, that `labels` and every `values` list have
the same length, and that the numbers are numbers, not strings. If the person asked for a
picture the data cannot support (one month of data for a trend), say so instead of drawing.
)md";
  // The caller gets a reference that stays good until the program ends, and vault_skills() stores
  // a pointer to it. The name and `source:` in the frontmatter above match the money-pictures
  // entry of that list; change them together, or the entry's accepted source no longer fits the
  // text it installs.
  return text;
}

}  // namespace tavrin::services
