// The parameter records of the tools that read and edit entity notes, raise, answer, dismiss
// and list question cards, switch and send favour asks, and preview and submit bug reports.
// `ask_question`'s descriptions are the rules agents follow when they write a card for the
// person, so they say more than the reading needs.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "codec/describe.h"
#include "mcp/suggested_action.h"

namespace tavrin::mcp {

// Shared by the three entity records, so one edit changes the wording in all of them.
inline constexpr std::string_view kEntitySlugDoc =
    "Entity slug (e.g., \"anna-lindqvist\", \"stockholm-sweden\")";
// The member it describes is a plain string, so this list informs the caller and does not narrow
// what the record can hold.
inline constexpr std::string_view kEntityTypeDoc =
    "Entity type: \"people\", \"places\", \"sources\", \"events\", \"eras\", or \"narratives\"";

// A slug alone is enough to read an entity, whereas the two update records below also ask for the
// entity type.
struct GetEntityParams {
  std::string slug;
};

// Each record here pairs a plain struct with a describe template that hands its fields to a
// visitor. The record is passed by mutable reference, so the same description can serve a visitor
// that fills the members and one that only lists them. A member without a line in describe is
// unknown to every visitor.
template <class V>
void describe(V& v, GetEntityParams& r) {
  v.record("GetEntityParams");
  // The first argument is the key callers write in their JSON. Renaming the C++ member is
  // harmless, but changing this string changes the tool's interface.
  v(codec::field("slug", r.slug).doc(kEntitySlugDoc));
}

// Changes one frontmatter field per call. All four members are plain strings, so none has an unset
// state.
struct UpdateEntityFieldParams {
  std::string entity_type;
  std::string slug;
  std::string field;
  // Text for every kind of field: a flag travels as "true", and two aliases as one string such as
  // "Anna,Annie". An empty string is an instruction to clear, so it must not be taken to mean that
  // the value is missing.
  std::string value;
};

template <class V>
void describe(V& v, UpdateEntityFieldParams& r) {
  using codec::field;
  v.record("UpdateEntityFieldParams");
  v(field("entity_type", r.entity_type).doc(kEntityTypeDoc));
  v(field("slug", r.slug).doc(kEntitySlugDoc));
  // These four names are the ones offered to agents. The list has to stay in step with the fields
  // that the update accepts.
  v(field("field", r.field)
        .doc("Frontmatter field to update. Allowed: \"relationship_to_user\", \"is_me\", \"aliases\", "
             "\"groups\""));
  v(field("value", r.value)
        .doc("New value for the field. Empty string clears the field.\n"
             "For aliases/groups: comma-separated list. For is_me: \"true\" or \"false\"."));
}

// The new body takes the place of the old one, so a caller who wants to add a line has to send the
// existing notes along with it.
struct UpdateEntityNotesParams {
  std::string entity_type;
  std::string slug;
  std::string body;
};

template <class V>
void describe(V& v, UpdateEntityNotesParams& r) {
  using codec::field;
  v.record("UpdateEntityNotesParams");
  v(field("entity_type", r.entity_type).doc(kEntityTypeDoc));
  v(field("slug", r.slug).doc(kEntitySlugDoc));
  v(field("body", r.body)
        .doc("New body text (markdown notes). Replaces existing body, preserves frontmatter."));
}

// Only the question is a plain required value; the smallest call is an object with that one key.
// The optionals keep "not given" apart from an empty string, which matters for members whose
// absence has a meaning of its own, such as books, talk and studio.
struct AskQuestionParams {
  std::string question;
  // Starts empty. The default "claude" appears only in the description, so whoever consumes the
  // record has to apply it.
  std::optional<std::string> asked_by;
  std::optional<std::string> urgency;
  // Kept apart from note because the two have different readers: this one holds the agent's
  // reasoning, the other is prose for the person. Swapping them would show working notes on the
  // phone and hide the explanation.
  std::optional<std::string> context;
  std::optional<std::string> note;
  // A plain list has no unset state: no entities given and an empty list look the same to the
  // consumer.
  std::vector<std::string> related_entities;
  std::vector<std::string> related_assets;
  // Unset means that the card belongs to no named set of books. Filling in the first set as a
  // fallback would attribute it wrongly.
  std::optional<std::string> books;
  std::optional<std::string> about;
  // Three states held in a string: "yes", "no" and unset. Unset says that the card proposes no
  // move, so it must not be folded into "no".
  std::optional<std::string> talk;
  std::optional<std::string> sector;
  std::optional<std::string> bet;
  // Decides where the answer is delivered: to the named studio's session when set, otherwise to a
  // map's round.
  std::optional<std::string> studio;
  // Holds a path to a single Markdown file, never the draft's text.
  std::optional<std::string> review;
  // Ties the card to the life of a period. With "2026-05" it shows in that period's view and is
  // dismissed when the period closes; without a value it shows in every period.
  std::optional<std::string> period;
  // More than a label: "login" is what turns on the companion's "Needs your Mac" screen, so a
  // login card sent without it leaves the person on the phone with no such hint.
  std::optional<std::string> kind;
  // Order carries meaning, since the first action is drawn as the filled button. The limit of
  // three is stated in the description; the vector itself has no bound.
  std::vector<SuggestedActionParam> suggested_actions;
};

// These texts are instructions that agents act on, so rewording one can change which cards get
// written. The line breaks inside the strings are part of the published text.
template <class V>
void describe(V& v, AskQuestionParams& r) {
  using codec::field;
  v.record("AskQuestionParams");
  v(field("question", r.question).doc("The question text (one sentence)."));
  v(field("asked_by", r.asked_by)
        .doc("Who/what is asking: \"utility-cron\", \"dreamer:detective\",\n"
             "\"dreamer:narrative\", \"user\", etc. Defaults to \"claude\"."));
  v(field("urgency", r.urgency).doc("Urgency: \"low\" | \"medium\" | \"high\" (default \"medium\")."));
  v(field("context", r.context)
        .doc("Human-readable paragraph explaining what triggered the question.\n\n"
             "**Working notes, addressed to nobody** — the agent's reasoning about a\n"
             "transaction the question already names. Nothing renders it on an\n"
             "ordinary card and nothing sends it to the phone, deliberately: see\n"
             "`note` for the field that is read BY the person."));
  // The text names things that live elsewhere, the `name` column and the `.questionNote` block, so
  // renaming either means editing it here too.
  v(field("note", r.note)
        .doc("**Prose addressed to the PERSON, shown under the question.** Write one\n"
             "only when you hold something the person cannot get to from where they\n"
             "are standing: what the answer will be used for, the figure you are\n"
             "looking at, the two choices as you see them. Absence is the ordinary case.\n\n"
             "**The test: could somebody answer this card WITHOUT being at the Mac?**\n"
             "The phone shows the question and its buttons. It does not show your\n"
             "screen, and it does not show the conversation the question came out of,\n"
             "so a question that only makes sense in that context arrives on the phone\n"
             "as a riddle. One person, handed a first-run card that said only \"Which\n"
             "folder should I use?\", wrote back: \"What folder? For what? I was just\n"
             "installing the app.\"\n\n"
             "**Setup questions need one most**: one line of note fixes them, what the\n"
             "answer will be used for, or an example of a good answer (\"the folder your\n"
             "scanner saves to, e.g. ~/Documents/Scans\").\n\n"
             "This is no licence to explain every card. A question that names its own\n"
             "subject (\"Was the €29.99 Hallo Mobilfunk charge business?\") can be\n"
             "answered from a phone as it stands and needs nothing here.\n\n"
             "**This is also where a favour ask goes.** The card's `question:` has to\n"
             "stay a one-line headline (it becomes the SQLite `name` column), so the ask\n"
             "itself goes in the note. `context` never leaves the Mac; `note` is carried\n"
             "to the phone as a `.questionNote` block, which the companion already renders."));
  // The member is a vector and not an optional, so or_default() is what marks the key as one that
  // a call may leave out.
  v(field("related_entities", r.related_entities)
        .or_default()
        .doc("Related entity slugs (e.g. person/place slugs)."));
  v(field("related_assets", r.related_assets).or_default().doc("Related asset file paths."));
  v(field("books", r.books)
        .doc("Which set of books this question is about — the books SLUG (e.g.\n"
             "\"lindqvist-design\"), as in `bookkeeping/books/{slug}.md` and in the\n"
             "period's directory path.\n\n"
             "Set it on every question raised while closing a NAMED set of books.\n"
             "The phone's inbox spans every vault and every set of books inside them,\n"
             "so an unattributed card is a question with no owner: \"Hallo Mobilfunk\n"
             "charged €29.99\" says nothing about whose books are being asked about.\n"
             "Leave it unset for a sole trader's implicit set — absence means \"not\n"
             "attributed\", never \"the first set\"."));
  // Adjacent literals are joined with nothing between them. The first one here ends in a comma and
  // a space instead of a line break, and without that space two words would run together.
  v(field("about", r.about)
        .doc("Brimlo: the party or asset slug this card is about (`anna-lindqvist`, `pricing-page`), "
             "so focusing on someone or something\n"
             "narrows *Needs you* to their cards. Set it whenever a card is about one\n"
             "person, organisation or asset; leave it unset for a card about the map."));
  v(field("talk", r.talk)
        .doc("Brimlo / The Nestora: on a card that proposes a move,\n"
             "`yes` when the move means a live conversation (a call, a video call, a\n"
             "meeting, a demo, a visit, an event, or a message asking for one) and `no`\n"
             "for everything written (a page, a listing, an integration, a mail or a\n"
             "follow-up in writing, a reply, a chat, a support answer, a community post).\n"
             "Leave it unset on a card that proposes no move. The app draws a mark from it."));
  v(field("sector", r.sector)
        .or_default()
        .doc("Brimlo / The Nestora: the map sector this card serves\n"
             "(`organic`, `audience`, `team`, `referrals`, `partner_sales`, `paid`), so\n"
             "the map can show where it belongs. Set it on every card about a bet."));
  // For the file `bets/accountancy-firms.md` the value is "accountancy-firms": no folder and no
  // extension.
  v(field("bet", r.bet)
        .or_default()
        .doc("Brimlo / The Nestora: the bet this card moves on, its\n"
             "file name in the map's `bets/` without `.md` (`accountancy-firms`)."));
  v(field("studio", r.studio)
        .or_default()
        .doc("Brimlo / The Nestora: the studio asking (`content`), on\n"
             "every card a studio's session raises, so the person's answer goes back to\n"
             "that studio's session and not to a map's round. A round leaves it unset."));
  v(field("review", r.review)
        .doc("A draft for the person to look at before answering (a page, a post, a\n"
             "letter, a plan, a campaign): the path of ONE Markdown file, absolute or\n"
             "relative to the vault. The card stays short, the question and its\n"
             "buttons; it gains an *Open review* button that opens the draft rendered\n"
             "in its own window, with a box to say what to change. Whatever the person\n"
             "says there is this card's answer, delivered like any other. Revise the\n"
             "draft and ask again with a new card for the next version. Use it instead\n"
             "of putting the draft's text in `note`.\n\n"
             "The page may hold the draft itself, screenshots and images saved beside\n"
             "it, a mermaid diagram in a fenced block, a table of what changed,\n"
             "`> [!warning] Title` callouts and `[[other draft]]` links. Write it as\n"
             "Markdown, name the `.md` here and never render it yourself:\n"
             "the app draws it with review-md, on the Mac, Windows and the phone alike.\n"
             "Nothing in the page runs: scripts and raw-HTML handlers are taken out."));
  v(field("period", r.period)
        .doc("Period-close period this question belongs to (\"2026-05\", \"2026-Q2\").\n"
             "Set it on every question asked while closing a period: the app scopes\n"
             "each period's view to its own cards (period-less cards show\n"
             "everywhere), and marking a period closed dismisses its open cards."));
  // Seven values are named, and the paragraphs after the list explain the four with special
  // handling: photos, payment, allocation and login. A new kind needs its name in the list, and a
  // paragraph if agents must treat it differently.
  v(field("kind", r.kind)
        .doc("What KIND of interruption this is: \"login\" | \"judgment\" | \"setup\" |\n"
             "\"missing-doc\" | \"allocation\" | \"payment\" | \"photos\". Optional, but set\n"
             "it whenever it is obvious.\n\n"
             "\"photos\" (the map brands) asks to read the photo library: business cards\n"
             "or badges the person photographed. Put the grant FIRST in\n"
             "`suggested_actions` (\"Let me look at Photos => Photos is allowed, go\n"
             "ahead\"): on the Mac that press raises the system's Photos prompt and\n"
             "turns photo reading on before the answer arrives. It needs the Mac.\n\n"
             "\"payment\" (Quobel) is one bill to approve: the bill, the checks you\n"
             "made, and pay / not yet / don't pay. It can be answered on the phone;\n"
             "the bank's own confirmation afterwards is a separate \"login\" card.\n\n"
             "\"allocation\" means \"which set of books was this for\". The answer\n"
             "generalises (one named company, and a shop that always belongs to it),\n"
             "so record what it teaches, not only the one item.\n\n"
             "\"login\" is the load-bearing one: answering needs a browser session on\n"
             "the Mac (strong authentication, a bank re-login), so the phone companion\n"
             "cannot action it. It is the only signal that turns the companion's\n"
             "\"Needs your Mac\" screen on.\n\n"
             "It also lets the app count how many interruptions were just logins."));
  // A pressed button counts as a typed answer, so the consumer needs no separate path for it. That
  // is why the wording insists on answers and rules out navigation.
  v(field("suggested_actions", r.suggested_actions)
        .or_default()
        .doc("Up to three one-press answers to offer beneath the question. Each must\n"
             "be an ANSWER, not a navigation: \"Show me\", \"Done, carry on\",\n"
             "\"I'll photograph it\", \"Send it without\". Pressing one submits it exactly\n"
             "as if the person had typed it. Put the likeliest first: the first is drawn\n"
             "as the filled button. Leave buttons off where you cannot name the likely\n"
             "answers; zero actions is the normal\ncase for a `setup` card.\n\n"
             "The free-text field is always present regardless; these are\n"
             "shortcuts over it, never the only path."));
}

// The slug is that of a question card, not of an entity, which is why its description does not
// reuse kEntitySlugDoc.
struct AnswerQuestionParams {
  std::string slug;
  std::string answer;
  // The stated default is "user", while asked_by on a question defaults to "claude". An agent that
  // answers by itself therefore has to name itself, or the answer is credited to the person.
  std::optional<std::string> answered_by;
};

template <class V>
void describe(V& v, AnswerQuestionParams& r) {
  using codec::field;
  v.record("AnswerQuestionParams");
  v(field("slug", r.slug).doc("Slug of the question to answer."));
  v(field("answer", r.answer).doc("The answer text (freeform). Written into the frontmatter and body."));
  v(field("answered_by", r.answered_by)
        .doc("Who/what is answering: \"user\" | \"claude\" | etc. Defaults to \"user\"."));
}

// Closes a card without an answer. Only the slug is needed, and a reason, if given, is added to
// the card's body.
struct DismissQuestionParams {
  std::string slug;
  std::optional<std::string> reason;
};

template <class V>
void describe(V& v, DismissQuestionParams& r) {
  using codec::field;
  v.record("DismissQuestionParams");
  v(field("slug", r.slug).doc("Slug of the question to dismiss."));
  v(field("reason", r.reason).doc("Optional reason (appended to the body)."));
}

// Both members may be left out, and an empty call then asks for the open questions, up to 50 of
// them.
struct ListQuestionsParams {
  std::optional<std::string> status;
  // Unset and 0 are different values: the default of 50 belongs to the unset case only. The type
  // is unsigned, so it cannot hold a negative limit.
  std::optional<std::uint32_t> limit;
};

template <class V>
void describe(V& v, ListQuestionsParams& r) {
  using codec::field;
  v.record("ListQuestionsParams");
  v(field("status", r.status)
        .doc("Status filter: \"open\" (default) | \"answered\" | \"dismissed\" | \"all\"."));
  v(field("limit", r.limit).doc("Max results (default 50)."));
}

struct SetFavourAsksParams {
  // The initialiser gives a freshly built record a definite value. The field is neither optional
  // nor marked or_default(), so a call is expected to state it.
  bool enabled = false;
  // Holds who made the decision, "user" or "agent", and not an explanation of why.
  std::optional<std::string> reason;
};

template <class V>
void describe(V& v, SetFavourAsksParams& r) {
  using codec::field;
  v.record("SetFavourAsksParams");
  v(field("enabled", r.enabled).doc("`false` to stop asking, `true` to allow it again."));
  v(field("reason", r.reason)
        .doc("Who decided. Defaults to \"user\" — use \"agent\" only when you inferred it\n"
             "rather than being told."));
}

// Carries words that the user has already approved, so the text has to be passed on exactly as it
// stands.
struct SendFavourParams {
  std::string kind;
  std::string text;
  // Optional in the type because only a testimonial needs it. The record cannot express that
  // condition: a testimonial without attribution still fits the struct, and the description tells
  // the agent that it cannot be published.
  std::optional<std::string> attribution;
  std::optional<std::string> reply_to;
};

template <class V>
void describe(V& v, SendFavourParams& r) {
  using codec::field;
  v.record("SendFavourParams");
  // The list is open-ended, as its closing "other" says, so consumers have to expect kinds that
  // are not named here.
  v(field("kind", r.kind)
        .doc("What this is: \"testimonial\" | \"feedback\" | \"interview\" | \"intro\" | other."));
  v(field("text", r.text).doc("The words themselves, exactly as the user approved them."));
  v(field("attribution", r.attribution)
        .doc("For a testimonial, how they want to be credited: \"full\" (name and\n"
             "business) | \"first-name\" | \"anonymous\". Required for a testimonial;\n"
             "omitting it means we cannot publish it."));
  v(field("reply_to", r.reply_to).doc("Optional reply-to address, if they offered one."));
}

// Both members are optional, so an empty call is valid and shows the shape of the payload before
// any text has been written. Submitting, by contrast, requires the description.
struct PreviewBugReportParams {
  std::optional<std::string> description;
  std::optional<std::string> reporter_email;
};

template <class V>
void describe(V& v, PreviewBugReportParams& r) {
  using codec::field;
  v.record("PreviewBugReportParams");
  v(field("description", r.description)
        .or_default()
        .doc("Optional draft description so the preview reflects the text that\n"
             "would actually be submitted. Leave empty to see the payload shape\n"
             "before composing the body."));
  v(field("reporter_email", r.reporter_email)
        .or_default()
        .doc("Optional reporter email (the user's, not the agent's). Nullable, the\n"
             "same as in the app's bug-report preview pane."));
}

// asked_by and user_approved work as a pair: an identity that starts with "dreamer:" needs the
// approval flag. The struct holds the two side by side without checking them, so the rule has to
// be applied by the code that receives the record.
struct SubmitBugReportParams {
  std::string description;
  std::optional<std::string> reporter_email;
  std::optional<std::string> asked_by;
  // For asked_by "dreamer:detective" an unset flag means that the report is rejected. With
  // asked_by unset the identity is "claude", which lacks the "dreamer:" prefix, so the flag is not
  // required.
  std::optional<bool> user_approved;
  std::optional<std::string> follows_report;
};

template <class V>
void describe(V& v, SubmitBugReportParams& r) {
  using codec::field;
  v.record("SubmitBugReportParams");
  // Tells the agent what is attached anyway, so that it does not paste logs or private text into
  // the one field it writes freely.
  v(field("description", r.description)
        .doc("One-paragraph technical description of the issue. **Do not paste\n"
             "personal/journal/dream content here** — the daemon already attaches\n"
             "log tails, sanitized config, and registry stats; the description\n"
             "should be a short factual summary of the bug."));
  v(field("reporter_email", r.reporter_email)
        .or_default()
        .doc("Optional reporter email (the user's, not the agent's). Leave null\n"
             "unless the user explicitly provided one in this turn."));
  // The values and the default match those of ask_question, so a change to that convention has to
  // be made in both descriptions.
  v(field("asked_by", r.asked_by)
        .or_default()
        .doc("Caller identity, same convention as ask_question: \"user\",\n"
             "\"claude\", \"dreamer:detective\", \"dreamer:narrative\", etc. Defaults\n"
             "to \"claude\". Dreamer contexts are gated below."));
  v(field("user_approved", r.user_approved)
        .or_default()
        .doc("Required when `asked_by` starts with \"dreamer:\" — set to true only\n"
             "after the user has explicitly approved this submission via\n"
             "`ask_question` + `answer_question`. Submitting from a dreamer\n"
             "session without this flag is rejected so personal context from\n"
             "background passes can't leave the device autonomously."));
  // Links two reports by reference. It stays null for an ordinary report, since any value claims
  // that an earlier one exists.
  v(field("follows_report", r.follows_report)
        .or_default()
        .doc("The reference of an earlier report this one follows up — set by the\n"
             "follow-up diagnosis session a person asks for on the report sheet, so\n"
             "the two reports join at the receiving end. Leave null otherwise."));
}

// Whether `<folder>/<name>.md` exists; any failure to look counts as no.
bool joined_path_exists(const std::filesystem::path& folder, std::string_view name);

// The distinct words of the fully lower-cased text: runs of Unicode alphabetic or numeric
// characters, everything else separating them.
std::set<std::string> string_set_from_text(std::string_view text);

}  // namespace tavrin::mcp
