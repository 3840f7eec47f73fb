// The parameter records of the period-close tools (run header, round header, material ledger,
// deliverables checklist, the period's thread, marking a period sent), of creating a set of
// books, and of `round_status`. Their descriptions are the close's working rules: which keys
// must stay stable, which fields drive the app's view, what must not be guessed. Every optional
// field is also defaulted, so its schema says "default": null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "codec/describe.h"

namespace tavrin::mcp {

// Only `period` is mandatory. The optional members keep "not given" apart from an empty string, so
// code that uses the record can tell a field to leave alone from one that was sent blank.
struct PeriodCloseSetPhaseParams {
  std::string period;
  // Plain text, although the description lists fixed phases: the schema publishes no "enum", so a
  // value outside the list still reads without error. The same holds for the other status-like
  // fields below.
  std::optional<std::string> phase;
  std::optional<std::string> steps;  // JSON kept as text, never parsed here
  std::optional<std::string> current_activity;
  std::optional<std::string> status;
  std::optional<std::string> accountant;
};

// One description serves both the argument reader and the schema generator, which is why the
// visitor is a template parameter. It is found by argument-dependent lookup and must stay in the
// record's namespace. A member that is not listed here is neither read nor published.
template <class V>
void describe(V& v, PeriodCloseSetPhaseParams& r) {
  using codec::field;
  // This name becomes the title of the published document, so renaming it changes what clients
  // see.
  v.record("PeriodCloseSetPhaseParams");
  // Not optional and without or_default(), so "period" goes into "required". The pieces of a
  // description are joined with nothing between them, so each piece must bring its own blank or
  // line break.
  v(field("period", r.period)
        .doc("Period slug being closed, e.g. \"2026-05\", \"2026-Q2\", \"2026\". Same slug\n"
             "you use for the `Notes/bookkeeping/{period}/` folder."));
  // An optional text with or_default() is published as type "string" with "nullable": true and
  // "default": null. The same pattern repeats for the optional fields of the records below.
  v(field("phase", r.phase)
        .or_default()
        .doc("Current phase: confirm | collect | receipts | match | assemble | draft | done."));
  // The member is a string, so the array has to be sent as quoted JSON text; a real JSON array
  // does not match the published type.
  v(field("steps", r.steps)
        .or_default()
        .doc("JSON array of step states for the tracker, e.g.\n"
             "`[{\"key\":\"collect\",\"label\":\"Collect "
             "transactions\",\"state\":\"running\",\"detail\":\"2/4\"}]`.\n"
             "state ∈ pending|running|done|waiting|error."));
  v(field("current_activity", r.current_activity)
        .or_default()
        .doc("One short line describing what you're doing RIGHT NOW (shown as the live\n"
             "activity line), e.g. \"Opening the bank login — waiting for approval\"."));
  v(field("status", r.status).or_default().doc("Run status: running | paused | done | error."));
  v(field("accountant", r.accountant)
        .or_default()
        .doc("Display label for the accountant in the table header (e.g. \"Maria · KLB\")\n"
             "Item count + totals are computed by the UI from the materials ledger."));
}

// Two mandatory fields among four: "required" comes out as period, evidence in declaration order,
// while the properties themselves are sorted by name.
struct PeriodCloseMarkSentParams {
  std::string period;
  std::optional<std::string> books;
  // Mandatory, so a period cannot be marked sent without the key. Reading does not refuse an empty
  // string, though, so presence is not proof of content.
  std::string evidence;
  std::optional<std::string> current_activity;
};

template <class V>
void describe(V& v, PeriodCloseMarkSentParams& r) {
  using codec::field;
  v.record("PeriodCloseMarkSentParams");
  v(field("period", r.period).doc("Period slug, e.g. \"2026-09\"."));
  // Absence has a meaning of its own here, the single unnamed set of books, and should not be
  // turned into an empty slug on the way.
  v(field("books", r.books)
        .or_default()
        .doc("The books slug (\"halvetic\") when this vault has named books, as\n"
             "in the period's directory path. Leave it out for a vault with one\n"
             "unnamed set of books."));
  v(field("evidence", r.evidence)
        .doc("How you KNOW it went, in the user's interface language: where you saw\n"
             "it after sending, and when. Open with a one-line `>` gloss, e.g.\n"
             "\"> Sent from your Gmail at 14:32, as a reply in Maria's thread; it is in Sent.\"\n"
             "The app shows it as how the period was sent."));
  v(field("current_activity", r.current_activity)
        .or_default()
        .doc(
            "The header's activity line after sending, e.g. \"Sent — waiting for Maria at KLB\". Optional."));
}

// With no mandatory field, an empty object is a valid call, and the schema has no "required" key
// at all.
struct PeriodCloseRoundParams {
  std::optional<std::string> status;
  std::optional<std::string> current_activity;
  // Both ends of the range are plain text. Their date format and their order are not checked when
  // the record is read, and one may be given without the other.
  std::optional<std::string> swept_from;
  std::optional<std::string> swept_to;
  std::optional<std::string> scanned;
  std::optional<std::string> produced;
};

template <class V>
void describe(V& v, PeriodCloseRoundParams& r) {
  using codec::field;
  v.record("PeriodCloseRoundParams");
  // This list of states has no "error", unlike the run status of PeriodCloseSetPhaseParams, so the
  // two vocabularies are not interchangeable.
  v(field("status", r.status).or_default().doc("running | paused | done."));
  v(field("current_activity", r.current_activity)
        .or_default()
        .doc("One short line — what you are doing right now across the whole sweep."));
  v(field("swept_from", r.swept_from)
        .or_default()
        .doc("First date of the MATERIAL this round covers (e.g. \"2026-04-01\")."));
  v(field("swept_to", r.swept_to).or_default().doc("Last date of the material (e.g. \"2026-05-31\")."));
  v(field("scanned", r.scanned).or_default().doc("What you looked through, in your own words."));
  v(field("produced", r.produced).or_default().doc("What it produced, in your own words."));
}

// Only the name is mandatory, and there is no member for a slug: the folder name is derived from
// `name` and cannot be passed in.
struct PeriodCloseCreateBooksParams {
  std::string name;
  std::optional<std::string> prose;
  std::optional<std::string> recipient;
  // Independent of `name` as far as reading goes: `name` is for the new set, this one is for the
  // set that already exists.
  std::optional<std::string> promote_existing_as;
};

template <class V>
void describe(V& v, PeriodCloseCreateBooksParams& r) {
  using codec::field;
  v.record("PeriodCloseCreateBooksParams");
  v(field("name", r.name)
        .doc("What the user calls this entity — \"Lindqvist Design AB\". The folder\n"
             "name is derived from it; you never pick a slug."));
  v(field("prose", r.prose)
        .or_default()
        .doc("Everything else you understood from what they said, as prose: the\n"
             "accountant, the cadence, the jurisdiction, which accounts and cards\n"
             "belong to it. Free text — this file is read by you, not parsed."));
  // The fallback word is not part of the schema, whose default is null. An absent value has to
  // stay distinguishable, or the fallback could not be chosen later.
  v(field("recipient", r.recipient)
        .or_default()
        .doc("What this entity calls whoever RECEIVES the finished material, if the\n"
             "user said — \"accountant\", \"bookkeeper\", \"Kassenprüfer\", \"treasurer\".\n"
             "The ROLE, not the person's name (that goes in `prose`).\n\n"
             "The app prints this word: \"Sent — awaiting your Kassenprüfer's reply\".\n"
             "**Leave it out unless the user's own words gave it to you** — omitted\n"
             "falls back to the brand's word, which is right for almost everyone, and\n"
             "a guess here is a guess the user reads back as fact."));
  v(field("promote_existing_as", r.promote_existing_as)
        .or_default()
        .doc("When this is the vault's SECOND set of books, the name to give the\n"
             "existing one (e.g. \"Household\") so it stops being the unnamed default.\n"
             "Ask the user what to call it; do not invent it."));
}

// The same fields and reading as PeriodCloseCreateBooksParams, told the household's way.
struct CreateSetParams {
  // Nothing in the code ties these four members to those of PeriodCloseCreateBooksParams. A field
  // added, renamed or made mandatory in one record has to be changed in the other by hand for the
  // two to keep reading alike.
  std::string name;
  std::optional<std::string> prose;
  std::optional<std::string> recipient;
  std::optional<std::string> promote_existing_as;
};

template <class V>
void describe(V& v, CreateSetParams& r) {
  using codec::field;
  v.record("CreateSetParams");
  v(field("name", r.name)
        .doc("What the person calls this set — \"Lindqvist Design AB\", \"the summer house\". The\n"
             "folder name is derived from it; you never pick a slug."));
  v(field("prose", r.prose)
        .or_default()
        .doc("Everything else you understood, as prose: which accounts, cards and\n"
             "portals belong to it, what it is. Free text, read back by you."));
  // The field is read the same way in either case; ignoring it is left to the code that uses the
  // record. The same goes for `promote_existing_as`.
  v(field("recipient", r.recipient)
        .or_default()
        .doc("Kovrix only: the ROLE that receives the finished material\n"
             "(\"bookkeeper\", \"Kassenprüfer\"), when the person's own words gave it.\n"
             "Ignored for Quobel."));
  v(field("promote_existing_as", r.promote_existing_as)
        .or_default()
        .doc("Kovrix only: when this is the vault's SECOND set of books, the name to\n"
             "give the existing unnamed one. Ignored for Quobel, whose\n"
             "household (`Notes/money/`) stays as it is beside any named set."));
}

// Three mandatory texts, so a call without `kind` or `text` is refused at reading with a
// missing-field error.
struct PeriodCloseRecordParams {
  std::string period;
  // An open label, unlike `question_kind`, whose description offers a fixed set. Neither is
  // checked against a list at reading.
  std::string kind;
  std::string text;
  std::optional<std::string> question_kind;
};

template <class V>
void describe(V& v, PeriodCloseRecordParams& r) {
  using codec::field;
  v.record("PeriodCloseRecordParams");
  v(field("period", r.period).doc("Period slug this belongs to, e.g. \"2026-05\", \"2026-Q2\"."));
  v(field("kind", r.kind)
        .doc("Short label for the row: \"Sent to accountant\", \"Accountant reply\",\n"
             "\"Question answered\", \"Matched receipts\", \"Decision\". Free text — pick\n"
             "something a person re-reading the period would recognise."));
  v(field("text", r.text).doc("What happened, in the user's terms. A few sentences at most."));
  v(field("question_kind", r.question_kind)
        .or_default()
        .doc("When this entry is about a question card, its kind: login | judgment |\n"
             "setup | missing-doc | allocation | payment. Renders as a tag on the row."));
}

// One line of the material ledger. Five plain facts of the line carry no description.
struct PeriodCloseUpsertMaterialParams {
  // The one mandatory member, so a row can be opened with its key alone and its facts supplied by
  // later calls under the same key. A key that changes between calls would make a second row.
  std::string line_key;
  std::optional<std::string> period;
  std::optional<std::string> kind;
  // Signed 64-bit, so negative positions are accepted, and the schema gives format "int64" without
  // a minimum.
  std::optional<std::int64_t> sort_order;
  std::optional<std::string> date;
  std::optional<std::string> vendor;
  // A double holds an amount such as 19.99 only approximately, so compare or total amounts with
  // rounding in mind. Absent is not the same as 0.0: the first is an unknown amount, the second a
  // known zero.
  std::optional<double> amount;
  // Separate from the amount and also optional, so an amount can arrive without its currency.
  std::optional<std::string> currency;
  std::optional<std::string> category;
  std::optional<std::string> receipt_path;
  // Differs from `receipt_path`, which is a path to where the document was found. Reading does not
  // check that this one is a bare filename.
  std::optional<std::string> staged_as;
  std::optional<std::string> confidence;
  std::optional<std::string> status;
  std::optional<std::string> question_slug;
  std::optional<std::string> why;
  std::optional<std::string> photo_uuid;
  std::optional<std::string> source;
  std::optional<std::string> instrument;
  // One text carries three states: absent for not known, "personal" for a private cost, and
  // otherwise a books slug. Filling an absent value with "" or "personal" would lose the rows that
  // still need the user.
  std::optional<std::string> allocation;
};

template <class V>
void describe(V& v, PeriodCloseUpsertMaterialParams& r) {
  using codec::field;
  v.record("PeriodCloseUpsertMaterialParams");
  // This description has to make the key's scope clear, since the schema cannot express
  // uniqueness: a bare counter such as "1" would meet the same key in another period.
  v(field("line_key", r.line_key)
        .doc("Globally-unique stable key for this line item so repeated calls UPDATE\n"
             "the same row rather than duplicate. Must be unique across ALL periods\n"
             "(the ledger is continuous) — use the bank txn id, or encode the period,\n"
             "e.g. \"2026-05:seb:txn-8841\" or a receipt file hash."));
  v(field("period", r.period)
        .or_default()
        .doc("Grouping label for the close-in-progress (e.g. \"2026-05\"). Lets a\n"
             "skeleton row show under the active period before its real `date` is\n"
             "known. The UI mainly filters on `date`."));
  v(field("kind", r.kind).or_default().doc("transaction | statement | receipt | invoice."));
  v(field("sort_order", r.sort_order).or_default().doc("Display order (ascending). Optional."));
  // Without .doc() the property has no "description" key at all, rather than an empty one. Type,
  // "nullable" and "default" are published as usual.
  v(field("date", r.date).or_default());
  v(field("vendor", r.vendor).or_default());
  v(field("amount", r.amount).or_default());
  v(field("currency", r.currency).or_default());
  v(field("category", r.category).or_default());
  v(field("receipt_path", r.receipt_path)
        .or_default()
        .doc("Path to the matched receipt/invoice/statement file, if any."));
  // The line breaks inside the literals are part of the published text, and a doubled one starts a
  // new paragraph. They need not fall where the source lines end.
  v(field("staged_as", r.staged_as)
        .or_default()
        .doc("**The filename you copied this row's document to in the period's flat\n"
             "`attachments-to-send/` folder** — e.g. \"2026-06-02-porkbun-invoice.pdf\".\n"
             "A bare filename, not a path (the folder is flat).\n\n"
             "Set it in the SAME call in which you make the copy, and only then: that\n"
             "is the one moment both names exist (`receipt_path` is where the document\n"
             "was FOUND, this is what the accountant will see). The letter's attachment\n"
             "list uses it to show each staged file's provenance (\"your\nphotos\", \"from your bank\")\n"
             "beside it; a file that cannot be traced back to a row simply\n"
             "says nothing, so a name that does not match what is on disk is invisible\n"
             "rather than an error. Leave it unset for a row that has not\nbeen staged."));
  v(field("confidence", r.confidence).or_default().doc("high | medium | low."));
  v(field("status", r.status)
        .or_default()
        .doc("Row status: candidate | skeleton | collecting | downloaded | matched |\n"
             "ask | included | excluded | done. Use `candidate` for a discovered-but-\n"
             "unconfirmed item awaiting the user's include/exclude in the Material panel."));
  // Links the row to a question by its slug only. The record does not demand that `status` is
  // "ask" when a slug is given, or the other way round.
  v(field("question_slug", r.question_slug)
        .or_default()
        .doc("Slug of the decision question this row is waiting on (from ask_question),\n"
             "if it needs a judgment call."));
  v(field("why", r.why)
        .or_default()
        .doc("Short reason discovery flagged this as material — shown on candidate rows\n"
             "(\"matched 'kvitto' + €\", \"trip: Berlin 3 days\", \"bank line: ACME 14 May\")."));
  v(field("photo_uuid", r.photo_uuid)
        .or_default()
        .doc("PhotoKit local identifier (the `photo_uuid` from query_assets/search_ocr)\n"
             "when this row is a photo receipt — lets the app show a thumbnail and is\n"
             "the key on-demand VLM enrichment targets. Set it on candidate receipts."));
  v(field("source", r.source)
        .or_default()
        .doc("How you learned about THIS transaction — shown in the ledger's Source\n"
             "column so the user can tell a bank-verified line from a guess. Use a\n"
             "short, consistent label: \"OP statement\", \"Revolut CSV\", \"Stripe payout\",\n"
             "\"Gmail receipt\", \"Photo receipt\" (VLM/OCR), or \"Manual\" if the user told\n"
             "you directly. Set it whenever you have it — don't leave rows unlabeled."));
  v(field("instrument", r.instrument)
        .or_default()
        .doc("**How the money moved** — the account, card or portal login it was paid\n"
             "from, in the words the user uses: \"Anna's Visa\", \"Erik's Mastercard\",\n"
             "\"Your own card\". Set it on every transaction and receipt.\n\n"
             "This is the single highest-leverage field in the whole close. The app\n"
             "groups the haul by it, and for anything paid on a company's own\n"
             "instrument the instrument settles which books it belongs to — so the\n"
             "human is only asked about what was paid personally. Thirty-one receipts\n"
             "become three questions, not thirty-one."));
  v(field("allocation", r.allocation)
        .or_default()
        .doc("**Where it landed**: a books slug (from `period_close_list_books`), or\n"
             "the literal `\"personal\"`.\n\n"
             "Leave it unset when you genuinely do not know — that is what makes the\n"
             "row show as needing the user, and it is better than a guess. `\"personal\"`\n"
             "is a real answer, not a failure: with several companies it is the most\n"
             "common one. When an allocation card comes back, apply what it teaches\n"
             "you to every row it covers, not only the one you asked about."));
}

// `period`, `key` and `label` are mandatory, so even a repeated call that only changes the status
// has to send the label again.
struct PeriodCloseUpsertDeliverableParams {
  std::string period;
  std::string key;
  std::string label;
  std::optional<std::string> source;
  // "skeleton" as the default appears only in the description. The schema says null and the member
  // stays unset, so the code that stores the row has to supply the word.
  std::optional<std::string> status;
  std::optional<std::string> detail;
  std::optional<std::int64_t> sort_order;
};

template <class V>
void describe(V& v, PeriodCloseUpsertDeliverableParams& r) {
  using codec::field;
  v.record("PeriodCloseUpsertDeliverableParams");
  v(field("period", r.period)
        .doc("Period slug, e.g. \"2026-05\" — the `Notes/bookkeeping/{period}/` folder."));
  v(field("key", r.key)
        .doc("Stable key for this deliverable row so repeated calls UPDATE it rather\n"
             "than duplicate, e.g. \"2026-05:deliverable:bank-statement\"."));
  v(field("label", r.label)
        .doc("Human label for the checklist row, e.g. \"Bank statement\", \"Stripe payouts\",\n"
             "\"Vendor invoices\", \"Receipts\". Derive from the user's actual sources."));
  v(field("source", r.source)
        .or_default()
        .doc("Where it comes from, shown in the Source column, e.g. \"Nordea\", \"Stripe\",\n"
             "\"Gmail\", \"Photos\". Optional."));
  v(field("status", r.status)
        .or_default()
        .doc("Checklist status: pending | collecting | done (also accepts the material\n"
             "statuses skeleton | downloaded | matched | ask). Defaults to skeleton."));
  v(field("detail", r.detail)
        .or_default()
        .doc("Short progress detail shown on the row, e.g. \"12 payouts, file attached\",\n"
             "\"3 invoices found\", \"waiting for BankID\". Optional."));
  v(field("sort_order", r.sort_order)
        .or_default()
        .doc("Display order (ascending) within the checklist. Optional."));
}

// A type of its own even without fields, so the tool gets its schema and reader in the same way as
// the others. The document then has a title and "type": "object" but no "properties".
struct RoundStatusParams {};

// The record parameter is unnamed because there is no member to bind; the signature must still
// match for the visitors to find it.
template <class V>
void describe(V& v, RoundStatusParams&) {
  v.record("RoundStatusParams");
}

// Any object (its members are passed over) or an empty array; anything else is refused.
Result<RoundStatusParams> round_status_params_from_value(const nlohmann::json& value);

}  // namespace tavrin::mcp
