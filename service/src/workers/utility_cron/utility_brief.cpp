/*
 * Builds the instruction text for one run of the hourly utility cron by filling four values into a
 * fixed template. The caller supplies the time, the vault path, a ready-made description of the
 * tools and the app's name; nothing is read from disk or checked here. The template tells the run
 * which chores to do, in which order, and when to leave a file alone. Its urgency words and its
 * minimum of three words per task are the same as in the triage response rules, so a change to one
 * usually belongs in the other too.
 */
#include "workers/utility_cron/utility_brief.h"

#include <fmt/format.h>

namespace tavrin::workers {

// All four values go in verbatim, and an empty one simply leaves a gap in the text. Braces inside
// them are harmless, because only the template is parsed for placeholders, not the inserted
// values.
std::string utility_cron_brief(std::string_view now_utc, const std::filesystem::path& vault,
                               std::string_view tools, std::string_view app_name) {
  // Single braces are placeholders and each name needs a matching argument at the end. Braces
  // meant for the reader are doubled: "{{task}}{{urgency_marker}}" comes out as
  // "{task}{urgency_marker}", for the run to fill in per task. In this raw string a closing
  // parenthesis directly followed by a double quote would end the text early.
  return fmt::format(
      R"(It is {now}.

This run is the {app} *utility* cron (hourly cadence), NOT the dreamer. Keep the run tight and boring: no narrative synthesis, no era detection, no relationship mapping, no rewriting of rollups — just the hourly chore list below. When a section has nothing to do, skip it silently; never invent work.

Vault path: {vault}

Discover what needs attention through the app's tools (`query_assets`, `list_recent_items`, `get_pending_items`, `list_open_questions`) rather than by scanning the file system.

{tools}

## Per-run scope

### 1. Batched triage + skill-relevance tagging
Find the items (voice memos or photos) whose transcription or caption exists but whose `triage_status` is empty or `pending`; prefer `get_pending_items` and `query_assets`. Take at most about 25 items per run — the next hourly run takes the rest. Look at a batch together: memos and photos of the same hour give each other context, and one spoken task must not be extracted twice.
Before you start, read `.claude/skills/*/SKILL.md` and note each skill's `name` and `interested_in` frontmatter; skills without `interested_in` take no part.
For each item, write into its frontmatter:
- `relevant_to_skills`: an array of the skill ids whose `interested_in` truly matches the item (it may be empty; the app mirrors it into the `relevant_to_skills` column of `registry_items`);
- `triage_status: done` — or `failed` together with `triage_error`, only when the content cannot be parsed at all;
- `triage_is_task`: false unless the item holds a specific, self-directed, actionable intent;
- for a task, `triage_urgency` (`now`, `soon` or `someday`) and `triage_extracted_task` (a clean action phrase of at least three words).
Do not write the old `life_domains` field any more.

### 2. Task extraction → inbox
For each item you marked as a task in this run, append the task to `Notes/todos/inbox.md` unless the inbox already holds it (a case-insensitive substring match), one line per task:
`- [ ] {{task}}{{urgency_marker}} (from voice memo YYYY-MM-DD)`
where the urgency marker is " 🔴" for now, " 🟡" for soon and nothing otherwise. When the file is missing, create it with the heading `# Inbox`.

### 3. Orientation-board refresh
Make small edits to `Notes/orientation-board.md` only when the new items change what belongs there: a new urgent task, a section stale for 24 hours or more, a thread that closed. Full rewrites belong to the dreamer.

### 4. Current-context refresh
Update the 2-5 sentence synthesis in `Notes/life/current-context.md` only when the last hour changed what is actively going on.

### 5. Open questions (both directions)
Apply the answers given since the last run (`list_open_questions`, `answer_question`). File a genuine ambiguity as a question with `ask_question` rather than guessing; one well-posed question beats five noisy ones.

## When you're done
Write a single-line summary of what you touched to the session, then exit.

Your arguments file for the app's tools is `.tmp/args-utility.json`.)",
      fmt::arg("now", now_utc), fmt::arg("app", app_name), fmt::arg("vault", vault.string()),
      fmt::arg("tools", tools));
}

}  // namespace tavrin::workers
