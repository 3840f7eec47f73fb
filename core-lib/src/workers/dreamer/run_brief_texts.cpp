/*
 * Supplies the prompt texts that tell an unattended agent what to do in its round. Texts that need
 * no values from the run are constants, which cron_body picks by cadence and returns without
 * copying; the others are functions that put the caller's values into a template and return a new
 * string. A month's text is made in two steps: one of the two lead functions words the choice of
 * month, and month_body sets that lead under its heading. Nothing here reads the clock or the
 * vault, so dates, paths and lists arrive as finished text. Braces mean different things in the
 * two groups: the constants keep them as written, while in a template a single brace marks a value
 * and a literal one is doubled.
 */
#include "workers/dreamer/run_brief_texts.h"

#include <fmt/format.h>

namespace tavrin::workers::brief_texts {
namespace {

// The three daily and weekly passes are short and exact, line breaks included.
constexpr std::string_view kNarrativeBody =
    "## Narrative pass (daily)\n\nRead recently-modified entities, rollups, and assets. Weave short "
    "narrative\n"
    "fragments: what seems to be an emerging story, a pattern reasserting itself,\na relationship getting "
    "more "
    "airtime. Update `Notes/life/current-context.md`\nif the active threads have shifted. Write small — "
    "you'll "
    "have another pass\ntomorrow.";

// The pieces are joined with nothing between them, so only a written \n breaks a line and each
// piece must carry its own spaces: "convention, " followed by "or drop\na note" reads "convention,
// or drop" and then a new line. `{identity}` stays in the text as it stands, since cron_body does
// no formatting.
constexpr std::string_view kDetectiveBody =
    "## Detective pass (mid-week)\n\nHunt the quiet signals: missed people, neglected threads, unanswered\n"
    "questions, inconsistencies between what the user said and what the data\nshows. If you find something "
    "worth surfacing, write a question into\n`Registry/{identity}/questions/` using the questions "
    "convention, "
    "or drop\na note into `Notes/life/may-need-attention.md`. Confidence is a feature —\nsay what you don't "
    "know.";

// A break between two pieces leaves no trace in the prompt: "- " and the week file's path come out
// as one list item. Dropping the \n before a dash would run that item into the one before it.
constexpr std::string_view kWeeklyBody =
    "## Weekly pass (Sunday/Monday)\n\nSynthesize the past seven days. Update:\n- "
    "`Notes/life/weeks/YYYY/WXX.md` "
    "(ensure the week rollup reflects the arc, not just a list)\n- `Notes/life/long-horizon-context.md` with "
    "anything that shifted a persistent thread\n- `orientation-board.md` sections that drift on a weekly "
    "cadence\n\nIf a named era is ending or beginning, update `Registry/{identity}/eras/`.";

// A raw literal: line breaks, quotes and backticks reach the agent as typed, and the text ends
// only at a parenthesis followed by md and a quote. In the last line the first closing parenthesis
// therefore still belongs to the prompt and the second ends the literal. The braces in
// `{years,months,weeks}` are plain text here; in a fmt template they would have to be doubled.
// This is the biography text for the whole life, while first_chapter_body writes the one for a
// single chosen era.
constexpr std::string_view kBiographyBody = R"md(## Biography pass (manual)

Write the user's life arc. Two outputs:

1. `Notes/life/eras.md` — the named eras of their life (year-spans), one or two
   sentences each. Detect the boundaries from:
   - moves (location changes lasting >6 months)
   - job or school transitions (time-log clients and projects)
   - relationship inflections (co-occurrence shifts)
   - changes of recurring places
   Use an H2 heading for each era's name and italics for its span. Keep it short: even a
   long life fits in 30 eras. Give each era one line of rationale (what marks its edges).

2. `Notes/life/biography.md` — a narrative over all the eras in chronological order,
   2–3 paragraphs per era under the era's heading. Use the canonical names from the People
   and Places entity files. **Confidence is a feature** — say what you don't know rather
   than smoothing it over.

Both files are drafts the user will edit. When one already exists, refine it rather than
overwrite it, and cite what changed.

Source signals, in priority order:
1. time logs (`item_type='time_entry'`)
2. photo locations by year and locality
3. people co-occurrence per year
4. voice-memo transcriptions
5. existing rollups (`Notes/life/{years,months,weeks}/...`))md";

// The steps depend on their order. Step 2b writes the e-mail before anything is collected, steps 3
// to 6 fill the folder, and step 7 completes the same draft, so a change to how the e-mail is
// built has to be made in both 2b and 7. `{books}` and `{period}` go out as written, for the agent
// to fill in. The text must make sense by itself, because it is also the fallback for when the
// skill file does not exist.
constexpr std::string_view kPeriodCloseBody = R"md(## Period close (Kovrix hero — manual)

Goal: collect everything the accountant needs for the most recent period into one handoff
packet.

When `.claude/skills/period-close/SKILL.md` exists, follow it: the steps below are its
fallback and its contract.

1. **Which period.** Ask only if nobody said. A period named in this prompt, or an existing
   `run.md` under `Notes/bookkeeping/`, wins. Otherwise ask with `ask_question` (urgency
   high), defaulting to the most recent complete calendar month.
2. **Read `Notes/bookkeeping/accountant.md`**: the accountant's e-mail, the billing entity,
   the tax regime, and how private and business spending are split. When it is thin, ask
   once.
2b. **Write the accountant e-mail first.** Seed the checklist with
   `period_close_upsert_deliverable`, one row per source, and write
   `Notes/bookkeeping/[{books}/]{period}/accountant-email-draft.md`: a To line, a Subject
   that names the period, a greeting, one line per checklist row, a sign-off. Keep it
   current as files reach `attachments-to-send/`, and never name a file before it exists.
   One period, one company, one e-mail.
3. **Inventory the period** with `query_assets` (`date_from`/`date_to`), `search_captions`,
   `search_transcriptions` and `parsed-time-logs/`.
4. **Collect** the statements, payouts and invoices with the `browser-automation` plugin in
   the user's Chrome. When a login needs a second factor, ask through `ask_question`. Never
   store a password.
5. **Match** each transaction: amount, date, suggested vendor, category (from earlier
   `Notes/bookkeeping/*/`), confidence. Ask a focused question with `related_assets` for
   every low-confidence item.
6. **Assemble** `Notes/bookkeeping/{period}/` with `index.md`, the receipts, the transcripts
   and the statements.
7. **Finish the e-mail**: a summary paragraph, the numbered list of attachments in date
   order, the link to the folder. Set `status:"review"` and stop. Never send it, and never
   create a mail draft.

**Confidence is a feature** — everything you write is a draft the user reviews.)md";

// Written for the books of the accountant's edition; the run brief adapts three sentences of
// it to this edition's ledger before use.
constexpr std::string_view kAfterCloseBody = R"md(## After the close (Kovrix — the favour ask)

The user has just marked a period's books closed. Your job now is to ask them for **one
favour**, built from what the close took, and to carry it out if they say yes.

When `.claude/skills/after-close/SKILL.md` exists, prefer it.

Read `Notes/bookkeeping/asks.md` first. When it already has an entry for this period, the
round was started again because an answer came back: act on the answer, record the outcome
there, and stop.

1. **Choose one favour.**
2. **Ask it** with `ask_question`, `kind: favour`, stamped with the period. The ask goes in
   `note:` (never `context:`): one or two sentences, under 40 words.
   **RIGHT NOW THE FAVOUR IS FEEDBACK.** When something went wrong, offer to file a report
   with `preview_bug_report` and `submit_bug_report`; otherwise ask how it went, in a few
   spoken sentences. The feedback ask takes no suggested actions. Never ask the same favour
   twice. The second button is *Not this one*. Never promise "once".
3. **Record it** by appending to `Notes/bookkeeping/asks.md`.
4. **Yield** after exactly one question.

Hard rules:
- Every number comes from the fact block you were given, never a figure from their books.
- Never ask a paying customer for money.
- Nothing that asks for their data or costs them money.)md";

// By this text a round that writes nothing has done its job, so an empty result does not by itself
// mean that the round failed. The limit of one question holds for the whole night, even when two
// or three of the conditions are true.
constexpr std::string_view kNightlyCheckBody = R"md(## Nightly check (Kovrix)

**A very simple check, and most nights the right answer is that nothing needs
doing. Say so and stop.**

Do not read the person's life for patterns. Look only at time and periods:
- Has a new period begun since the last close?
- Has a started period gone unfinished for long enough to say so?
- Is something waiting on the person (an unanswered question, a drafted letter never
  sent) that time has made more pressing?

If any of these is true, ask AT MOST ONE question, in `Registry/{identity}/questions/`,
about the books only. The prose goes in `note:` (`context:` never leaves the computer).

If none is true, write nothing. Silence is the expected outcome.)md";

}  // namespace

// The returned view points at constants that last as long as the program, so a caller may keep it
// without copying. An empty view means that the cadence has no fixed text here. The after_close
// text comes back as its constant has it, before the adaptation mentioned there.
std::string_view cron_body(DreamerCadence cadence) {
  switch (cadence) {
    case DreamerCadence::narrative:
      return kNarrativeBody;
    case DreamerCadence::detective:
      return kDetectiveBody;
    case DreamerCadence::weekly:
      return kWeeklyBody;
    case DreamerCadence::biography:
      return kBiographyBody;
    case DreamerCadence::period_close:
      return kPeriodCloseBody;
    case DreamerCadence::after_close:
      return kAfterCloseBody;
    case DreamerCadence::nightly_check:
      return kNightlyCheckBody;
    // monthly, first_run, money_round, growth_round and studio end up here. So would a new
    // enumerator: with a default present, the usual compiler warning about an unhandled value does
    // not appear, and the only sign would be an empty body.
    default:
      return {};
  }
}

// Of the era only the name, start and end are read. Its own lists of places and people are not:
// the caller passes them as ready text in `places` and `people`, and an empty one leaves its
// bullet with nothing after the colon.
std::string first_chapter_body(const SelectedEra& era, std::string_view places, std::string_view people) {
  // The fields are numbered because some values appear more than once: the start stands in the
  // heading, in the span and in the sample question. A name "Harbour years" from 2014 to 2018
  // gives the heading `## First chapter — "Harbour years"  (2014 → 2018)`. `{{identity}}` prints
  // as `{identity}`. Inserted values are not scanned again, so braces in an era's name come out
  // unchanged.
  return fmt::format(
      R"md(## First chapter — "{0}"  ({1} → {2})

The user opened their Life Book and chose to write the chapter for **{0}**. Write one
focused chapter for this era, and nothing else.

### Detected context (your warm start — verify and deepen, don't just trust it)

- Span: {1} to {2}
- Recurring places: {3}
- Recurring people: {4}

Query the span again yourself: `query_assets` (`date_from`/`date_to`), `search_captions`,
`search_transcriptions`, the People and Places entity files, and the time logs
(`item_type='time_entry'`).

### Fold in what the user already told you (do this BEFORE writing)

1. Read `Notes/life/biography-feedback.md`.
2. Read the answered questions in `Registry/{{identity}}/questions/` with
   `asked_by: dreamer:biography` and `status: answered`.
3. When an answer corrects a chapter, fix the chapter and append a dated one-line entry to
   `Notes/life/biography-feedback.md`.

### What to write

- Append one chapter to `Notes/life/biography.md` under an H2 heading that is the era's
  name, with the span in italics and 2–3 paragraphs, in chronological order among the
  chapters already there. When the era has a chapter already, refine it in place.
- Add the era to `Notes/life/eras.md`, or update it there.

### Ask the user (this is what makes it the hero loop)

Raise the **2–4 highest-value** questions with `ask_question` (for example "who is this
person who keeps appearing in the {1} photos?"), each with `urgency`, `context` and 1–3
`related_assets` from the span.

**Do not stall waiting for answers.** Write the best-effort chapter now.)md",
      era.name, era.start, era.end, places, people);
}

// One of the two openings for the `lead` of month_body. This one settles the month outright: the
// agent neither asks which month nor gets leave to skip it.
std::string month_lead_chosen(std::string_view month) {
  return fmt::format("The person chose **{}**. Write that month; do not ask which.", month);
}

// The opening for when nobody picked a month. It puts answered questions first, each into the
// month it is about, which need not be the month named here. It also allows the agent to write
// nothing: when the entry exists and nothing new has arrived, the named month is left as it is.
// Using this lead for a month the person did choose could thus end without an entry.
std::string month_lead_default(std::string_view month) {
  return fmt::format(
      "Nobody chose a month, so this is the pass after a month ended, or an answer coming back. First fold "
      "every "
      "answered month question (`asked_by: dreamer:monthly`, `status: answered`) into the month it is about. "
      "Then "
      "write **{}**, unless its entry already exists and nothing new has arrived for it.",
      month);
}

// The month comes in three forms that must agree, since none is derived from another or checked
// here. `month` has to look like "2031-03", because the span's first day is made by adding "-01"
// to it. With year "2031" and month_number "03" the entry goes to `Notes/life/months/2031/03.md`;
// the number is used as given, so "3" would name the file `3.md`. All five parameters have the
// same type, so arguments in the wrong order still compile. The result holds its own copy of the
// text, so a lead built within the same call expression is fine.
std::string month_body(std::string_view month, std::string_view year, std::string_view month_number,
                       std::string_view lead, std::string_view now) {
  // The doubled braces around the `month_timeline` argument print as single ones, which makes it a
  // JSON object: `{"month": "2031-03"}`. The lead is field 3 and stands directly under the
  // heading, before any instruction that depends on the choice of month. Field 4, `now`, is used
  // only for `entry_written_at`, so its format is the one that ends up in the note.
  return fmt::format(
      R"md(## A month, written as an entry: {0}

{3}

### Lay the month out first

Call `month_timeline {{"month": "{0}"}}` first. It gives every day of the month by hour, one
letter an hour: `p` photo or video, `v` voice memo, `w` work log, `b` breadcrumb, `.`
nothing; with each day's places, its `gaps` of 2 h or more, and `not_connected` (the sources
that are not connected, whose silence means nothing).

### Read every trail before you decide something is unknown

Breadcrumbs (`query_assets` with `item_type: breadcrumb`), the work log, voice memos,
photos, the People entities and the notes. Read message text only for the stretches that
need it.

### Read the month

The span {0}-01 to the month's last day: `query_assets`, `search_transcriptions`,
`search_captions` and the entity files. Use `attach_photo` only when a caption cannot tell
what a photo shows. Read `Notes/life/biography-feedback.md` and the answered questions with
`asked_by: dreamer:monthly`.

### Write `Notes/life/months/{1}/{2}.md`

Frontmatter: `rollup_type: monthly`, and `rollup_status: done` when the file is new. Set
`entry: drafted`, `entry_title`, `entry_written_at: {4}`, `photos:` (up to 3 UUIDs) and
`people:` (at most eight entries, each an object with `name`, `slug` and `role`, plus
`child: true` for the person's children). When `entry_edited: true` is set, do not change
the person's text.

The entry: `# <Month name> {1} · <entry_title>`, then two or three paragraphs in the second
person, then `## Day by day` with one line per day, writing `no trace HH:MM–HH:MM` for the
stretches nothing explains. Keep the file's earlier sections under `## From the archive`.

### Ask the one thing only they can answer

One question with `ask_question` (two at most), with `note`, 1–3 `related_assets` and
`period: {0}`. Corrections they give also go to `Notes/life/biography-feedback.md`.

Then update the era and group entities and `Notes/life/long-horizon-context.md`.

Do not wait for answers: write the best entry you can now.)md",
      month, year, month_number, lead, now);
}

// The text names the setup card but does not contain the person's answer. The agent reads it from
// the vault, and is told to wait when the card has not been written yet, so the round may start
// before the card is there.
std::string first_run_brief(std::string_view now, std::string_view today, std::string_view vault) {
  // The empty fields are filled from left to right, so the argument order now, today, vault must
  // follow the order of the sentences. The angle brackets in the fenced block mean nothing to fmt
  // and go out as typed. The agent is told to copy the headings and bullet prefixes exactly, so
  // rewording one here changes what `Notes/setup.md` contains.
  return fmt::format(
      R"md(## First run — what they told you ({})

Today is {}. The vault is at `{}`.

Their answer to the first screen is a question card with the slug **`setup-business`** under
the active identity's `questions/` folder. Read it first. When it is not there yet, wait: do
not go on without it.

### What to do

Write `Notes/setup.md` with exactly the headings and bullet prefixes of this block:

```markdown
## Archive
- what to remember: <in their words>

## Conventions
- standing instructions: <anything they want always done or never done>
```

### The rules, in order of how badly breaking them hurts

1. Write only what they said. Leave a `people:` line out rather than guess.
2. Their words, not yours.
3. One chapter, and only if they gave one; otherwise no `## First chapter`.
4. Do not ask them anything.
5. Touch no other file.

Then stop. Writing the file IS the whole job.)md",
      now, today, vault);
}

// Like the map scan and studio texts, this opens by telling the agent that nobody is at a terminal
// and that it must ask through the tool and end its turn. Without that a round could put its
// question where no one sees it. The rest is the short form of the method, for when the skill file
// is missing.
std::string money_round_text(std::string_view now, std::string_view today, std::string_view vault) {
  // The escaped pieces and the raw literal join into one format string, so the brace rules apply
  // to the raw part too: `{{YYYY-MM}}` and `{{period}}` print with single braces. The \n\n that
  // ends the escaped part starts the raw part as a new paragraph. With today "2031-01-05" and
  // vault "/v" the second paragraph begins "Today is 2031-01-05. The vault is at `/v`."
  return fmt::format(
      "## Money round ({})\n\nToday is {}. The vault is at `{}`. You are running unattended from the\nQuobel "
      "app; "
      "there is no terminal in front of anyone. **Every question goes\nthrough the `ask_question` tool**, "
      "and when "
      "you\nhave asked one you end your turn and wait.\n\n"
      R"md(Follow `.claude/skills/money-act/SKILL.md`: the whole method. When it is missing, two
things:

1. Start from the card with the slug `setup-business` under the active identity's
   `questions/` folder in `Registry/`. What they called "most interesting" there is the
   report's first section.
2. The laws:
   - Banks are read in a browser the person signs into. Never store, ask for or type a
     password.
   - Ask whether to keep something, never whether it is there.
   - Analyse; never advise.
   - Nothing is changed, cancelled or sent without a yes for that one action, and each is
     verified at the source afterwards.
   - Nothing leaves the computer.
   - Photos, browsing history and messages are read only in context, per payment.

The files are under `Notes/money/`: `round.md` (with `live_row`), `rows/{{YYYY-MM}}.md`,
`reports/{{period}}.md`, `ledger.md`, `items/`, `evidence/`, `lines/` and `actions.md`. Open
items under `asks/` come first. A portal that needs the person gets a card with
`kind: "login"`; a recurring charge gets one with `kind: "judgment"`.)md",
      now, today, vault);
}

// One text serves both the first run and later ones: the agent looks at whether the maps folder is
// empty and follows the matching paragraph, so the caller does not have to know which case it is.
// When maps exist, open asks come before the refresh.
std::string map_scan_text(std::string_view now, std::string_view today, std::string_view vault) {
  // The other texts here stop at their last character, but this one ends with a blank line, so
  // whatever is put after it begins a new paragraph. Names to be filled in by the agent are in
  // angle brackets, which need no doubling.
  return fmt::format(
      "## Map scan ({})\n\nToday is {}. The vault is at `{}`. You are running unattended from the\napp; "
      "there is no "
      "terminal in front of anyone. **Every question goes through the\n`ask_question` tool**, and when you "
      "have "
      "asked one you\nend your turn and wait.\n\n"
      R"md(Read `.claude/skills/growth-laws/SKILL.md` and `.claude/skills/growth-round/SKILL.md`
first. Every move comes from the map's plan (`.claude/skills/growth-plan/SKILL.md`;
`naf_map` gives `plan.todo` and `plan.reviews_due`).

**No maps yet** (`Notes/brimlo/maps/` is empty): this is the first run. Create the map first
with `create_map` (and `shared=` where the team keeps its work).

**Maps exist:** answer the open asks first (`maps/<map>/asks/`, `status: open`), then
refresh each map since its `last_scan`. Check each with `naf_map`. Never write a `ring:`
key. Contact nobody.

Every next step says whose move it is (`next_step_by: person|agent|them`). An `agent` step
you promise for later gets a `due` date; on that day the app wakes the map's round.

**Never end with nothing for the person to do.** Cards carry suggested actions
(`Done|Not yet|Drop it` or `Do it|Not now`); a card about a bet carries `sector` and `bet`.

**Copy is assumed bad until the person shaped it.**
1. Read `.claude/skills/growth-marketing-craft/SKILL.md` first.
2. Ask for the person's own words first.
3. Put `from_the_person:` and `craft:` in the frontmatter.
4. At most two answers on the card; the app adds *Sounds like AI*.

Things to make go to a studio: `studio_brief`, and `create_studio` when none fits.

)md",
      now, today, vault);
}

// Briefs marked `working` are taken up along with the open ones, so a brief that an earlier
// session began and did not finish is picked up again. The size limits act together: four previews
// of just under 1.5 MB already use up the page's 6 MB, so a larger set needs smaller images.
std::string studio_text(std::string_view now, std::string_view today, std::string_view vault) {
  return fmt::format(
      "## Studio session ({})\n\nToday is {}. The vault is at `{}`. You are running unattended from "
      "the\napp; there "
      "is no terminal in front of anyone. **Every question goes through the\n`ask_question` tool**, and when "
      "you "
      "have asked one you end your turn and wait.\n\n"
      R"md(Follow `.claude/skills/growth-laws/SKILL.md`, then `.claude/skills/growth-studio/SKILL.md`
(section *Working as a studio*), its `references/tools.md` and its `references/craft.md`. The
studio's `CHARTER.md` wins over any brief.

For each brief in the studio's `queue/` with `status: open` or `working`, oldest first:
1. Set it `working`.
2. Make the variations.
3. Put them on **one gallery page**, `Media/studios/<studio>/<brief>/gallery.md`: the
   options numbered, JPEG previews under 1.5 MB each, the page under 6 MB.
4. Ask **one card** with `review:`, `studio:`, `books:`, `sector` and `bet`, and record the
   card in the brief.
5. Write the person's picks into `lessons.md` and `house-style-<map>.md`.
6. Set the brief `done`.

**Copy is assumed bad until the person shaped it.** Read
`.claude/skills/growth-marketing-craft/SKILL.md`, and put `from_the_person:` and `craft:` in
the gallery's frontmatter. A charter with `makes: software` is exempt from *Sounds like AI*.

Nothing goes out. With no open brief, say so in `log.md` and finish.)md",
      now, today, vault);
}

}  // namespace tavrin::workers::brief_texts
