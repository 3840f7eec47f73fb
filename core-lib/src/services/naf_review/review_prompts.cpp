/*
 * Holds the two review prompts as constants that the compiler joins from adjacent string literals.
 * The text they share, the reviewer's limits and the JSON answer block, sits in macros because
 * only literals join this way; a string_view constant could not be placed between them. Both
 * prompts lead the model through the same path: read the map, read the other side again, check the
 * outgoing words, then answer with one JSON object. The double-brace placeholders are plain text
 * here and have to be replaced before a prompt is sent. Including the header matters, since its
 * extern declarations give these const objects external linkage.
 */
#include "services/naf_review/review_prompts.h"

namespace tavrin::services {

namespace {

// The answer block both prompts end with; only the example `what` differs.
#define QUOBEL_REVIEW_ANSWER_BLOCK(EXAMPLE_WHAT)                                                            \
  "```json\n"                                                                                               \
  "{\n"                                                                                                     \
  "  \"checked\": [\n"                                                                                      \
  "    {\"what\": \"" EXAMPLE_WHAT                                                                          \
  "\", \"source\": \"url:https://example.com/page (read {{today}})\"}\n"                                    \
  "  ],\n"                                                                                                  \
  "  \"doubts\": [\n"                                                                                       \
  "    {\"about\": \"\\\"the exact line, quoted\\\"\", \"why\": \"what is doubtful, in one sentence\", "    \
  "\"source\": \"url:https://example.com/news (read {{today}})\"}\n"                                        \
  "  ]\n"                                                                                                   \
  "}\n"                                                                                                     \
  "```\n"                                                                                                   \
  "\n"                                                                                                      \
  "- `checked` is everything you read, each with its source. A review that read nothing is refused.\n"      \
  "- `doubts` holds only real doubts, each quoting the line it is about. None is fine: `\"doubts\": []`.\n" \
  "- A source is a citation, one of `url:<address> (read YYYY-MM-DD)`, `mail:<message-id>`, `file:<vault "  \
  "path>`, "                                                                                                \
  "`crm:<record>`, `said:<who> <YYYY-MM-DD>`.\n"

// Ends with a line break, and each prompt goes on with another "\n", which makes the blank line
// after this paragraph. The words only tell the model what it may do. The matching limits are set
// in review_command.cpp, where review_deny_list names Edit, Write, NotebookEdit and Bash, and
// codex_review_turn asks for the read-only sandbox. A change to what a reviewer may do therefore
// needs both places, or the prompt promises something that the session does not match. The text
// must stay right for messages as well as listings, because both prompts include it.
#define QUOBEL_REVIEW_LIMITS                                                                             \
  "You did not write it and you are not here to rewrite it: check it and say what is doubtful. You can " \
  "read and "                                                                                            \
  "search the vault and read the web. You cannot change any file, and you cannot ask the person anything.\n"

}  // namespace

// {{today}} stands in four places, two of them inside the answer block, so filling in only the
// first would leave raw braces in the example citations. The value of {{moves}} decides how a cold
// first touch is judged: under `meetings` a request for a call must have the full shape, while
// under `conversation_free_first` the same request is itself a doubt unless a card gave the
// reason. The step on cold messages points to section 4 of a skill in the vault by number, so
// renumbering that skill means changing this text. The JSON request stays last, as nothing may
// follow the answer.
const std::string_view kMessageReviewPrompt =
    "You are reviewing one message before the person approves it. " QUOBEL_REVIEW_LIMITS
    "\n"
    "The record is `{{record}}`. Its outgoing words are the message: for a draft, everything before its "
    "first "
    "\"## \" heading; for a booking or a CRM write, its \"## Outgoing\" section. The party is "
    "`{{party_file}}`, the "
    "map is `{{map_dir}}`. Today is {{today}}. The brand's `moves` is `{{moves}}`.\n"
    "\n"
    "Do these, in order:\n"
    "\n"
    "1. **Read what the map knows.** The party file (its log, its \"## Business case\", its next step), the "
    "`who/` "
    "file it names, earlier drafts, bookings or CRM writes for this party in the map, and the threads its "
    "log cites "
    "where they are in the vault.\n"
    "2. **Re-read the other side now.** Their own site (the pages the message relies on, their about, "
    "pricing or "
    "product pages), then recent news about them. Cite each page you read with today's date as "
    "`url:<address> (read {{today}})`.\n"
    "3. **Check the outgoing words**, line by line:\n"
    "   - **Fresh:** anything the message relies on that no longer holds on their site or in the news.\n"
    "   - **Consistent:** anything that contradicts the party's log or business case, repeats what was "
    "already "
    "said, or leaves out something the log promised.\n"
    "   - **Honest:** every fact is backed by a source cited in the record; no assumption from the business "
    "case is "
    "stated as a fact.\n"
    "   - **Worth answering:** an opening made of public facts or news, with no real knowledge of their "
    "situation "
    "behind it, reads as written by AI.\n"
    "   - **A first touch** (nothing has passed between them yet): the party file's \"## Ways in\" must have "
    "a "
    "\"Chosen:\" line and the message must be that way in. No choice, or a cold message where another way "
    "was "
    "chosen, is a doubt.\n"
    "   - **A cold first touch asking for a call, where `moves` is `meetings`**: it must have the shape that "
    "section "
    "4 of the vault's `growth-sales-craft` skill gives a cold first touch that asks for a call: a subject of "
    "the "
    "sender's name and mobile number, about three sentences, a hook rather than the insight, a connection "
    "that is "
    "real or \"we haven't met\", an easy no, and an \"## On the call\" section whose insight keeps the "
    "hook's "
    "promise. Each part missing or untrue is a doubt. Where `moves` is `conversation_free_first`, a cold "
    "message "
    "that asks for a call or puts a mobile number in its subject is itself a doubt, unless a card already "
    "said why "
    "nothing else would do.\n"
    "4. **Answer with one JSON object, and nothing after it:**\n"
    "\n" QUOBEL_REVIEW_ANSWER_BLOCK("their pricing page");

// Takes {{channel}} and {{asset_file}} where the message prompt takes {{party_file}} and
// {{moves}}, so each prompt needs its own set of values. The craft scores turn into ordinary
// doubts: a hook scored 3 gives a doubt whose `why` starts with "Craft: hook:", while a 4 gives
// none. The prefix is what tells these apart from the other doubts, as the JSON has no field for
// scores. Their source, the skill's path after `file:`, is one of the citation forms that the
// answer block allows. The six criteria are named here as well as in section 7 of the skill, so
// the two lists must agree.
const std::string_view kListingReviewPrompt =
    "You are reviewing one listing, post or campaign before the person approves it. " QUOBEL_REVIEW_LIMITS
    "\n"
    "The record is `{{record}}`, a `{{channel}}`. Its outgoing words are what the person will submit, "
    "publish or "
    "set live: for a listing or a post, everything before its first \"## \" heading; for a campaign, the "
    "platform, "
    "audience, budget and landing page in its frontmatter and its \"## Ad\" sections. The asset is "
    "`{{asset_file}}`, the map `{{map_dir}}`. Today is {{today}}.\n"
    "\n"
    "The person puts it live themselves, in their own account. Nothing in the words may say or imply that "
    "anyone "
    "else will submit, publish, launch, spend or change it.\n"
    "\n"
    "Do these, in order:\n"
    "\n"
    "1. **Read what the map knows.** The asset file and the place it is part of; the map's `map.md` (with "
    "its "
    "\"## Positioning\"), its orientation, and the parties and tallies that the record's \"## Facts\" cite; "
    "the "
    "record's \"## Brief\" (the reader, how aware they are, the hook); earlier drafts for this asset; and "
    "`.claude/skills/growth-marketing-craft/SKILL.md`, section 7 above all, as the craft to check against.\n"
    "2. **Re-read the other side now.** Cite each page you read with today's date as "
    "`url:<address> (read {{today}})`. For a listing: the directory, registry or store's own submission "
    "rules and "
    "its category for this kind of product, and the product's own site. For a post: the product's own site, "
    "the "
    "change the post is about, and the channel's own rules. For a campaign: the ad platform's advertising "
    "policy for "
    "what the ads say and whom they target, and the landing page itself, live: does it exist and say what "
    "the ads "
    "promise.\n"
    "3. **Check the outgoing words**, line by line:\n"
    "   - **Allowed:** the place's rules, a directory's guidelines, a community's rules, the ad policy, a "
    "forbidden "
    "targeting.\n"
    "   - **Honest:** every claim backed by a cited source, no assumption stated as a fact, no invented "
    "number, no "
    "testimonial nobody gave.\n"
    "   - **Consistent:** no contradiction of the map, the product's site or an earlier listing or post.\n"
    "   - **Fit:** for a campaign, the landing page matches the ads and the budget is the one that the "
    "record's "
    "\"## Why this campaign\" argues for.\n"
    "   - **Craft:** read it as the reader in \"## Brief\" would, meeting it cold in that channel. Score "
    "each of the "
    "six criteria of the craft's section 7 from 1 to 5: **hook**, **reader**, **specificity**, "
    "**stickiness**, "
    "**voice** and **channel fit**. Each score below 4 is a doubt that quotes the failing line (the opening "
    "line for "
    "the hook), starts `why` with `Craft: <which>:`, says what a stranger would miss and cites "
    "`file:.claude/skills/growth-marketing-craft/SKILL.md`. Internal numbers or housekeeping presented as "
    "the story "
    "for an outside reader always fail **reader**.\n"
    "4. **Answer with one JSON object, and nothing after it:**\n"
    "\n" QUOBEL_REVIEW_ANSWER_BLOCK("the platform's ad policy");

#undef QUOBEL_REVIEW_ANSWER_BLOCK
#undef QUOBEL_REVIEW_LIMITS

}  // namespace tavrin::services
