// The parameter records of the growth-map, studio and company tools and of the tools that start,
// message and schedule agent rounds. Every optional field is also defaulted, so its schema says
// "default": null. `naf_companies` carries the company query's fields beside its `action`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "codec/describe.h"
#include "codec/json_sink.h"
#include "services/other_editions/naf_companies/company_search.h"

namespace tavrin::mcp {

// Declared only, because the functions below take it by reference; code that builds a schema needs
// the full type.
class SchemaGenerator;

// With no required field, an empty arguments object is a valid call. An omitted `past_days`
// arrives as nullopt, not as 14: the defaults are only told in the field texts, and the code that
// uses the record has to apply them.
struct NafMapParams {
  std::optional<std::string> map;
  std::optional<std::string> as_of;
  std::optional<std::int64_t> past_days;
  std::optional<std::string> graph_from;
};

// V is the visitor that walks the record, so one description can serve different uses. The quoted
// name is the JSON key: renaming the C++ member leaves callers alone, while changing the quoted
// name changes what they must send. A field left out here is unknown to the visitor.
template <class V>
void describe(V& v, NafMapParams& r) {
  using codec::field;
  v.record("NafMapParams");
  v(field("map", r.map)
        .or_default()
        .doc("The map's slug (its folder under Notes/brimlo/maps/). Omit to list\nevery map in the vault."));
  v(field("as_of", r.as_of).or_default().doc("YYYY-MM-DD to compute the map as of. Defaults to today."));
  v(field("past_days", r.past_days)
        .or_default()
        .doc("How many days back the \"what moved\" list reaches. Defaults to 14."));
  v(field("graph_from", r.graph_from)
        .or_default()
        .doc("YYYY-MM-DD: return the GRAPH from this date to `as_of` instead (assets,\n"
             "links with counts, touched and brought edges from `via`, sign-ups per\n"
             "week, the Network and Lifelines headlines), to check what you wrote."));
}

// `name` is the one field that is neither optional nor defaulted. An omitted `slug` stays nullopt
// here, so deriving it from the name is left to the code that creates the map.
struct CreateMapParams {
  std::string name;
  std::optional<std::string> site;
  std::optional<std::string> about;
  std::optional<std::string> shared;
  std::optional<std::string> slug;
};

template <class V>
void describe(V& v, CreateMapParams& r) {
  using codec::field;
  v.record("CreateMapParams");
  v(field("name", r.name).doc("What the map is for: the product, brand or service, e.g. \"Driftwood\"."));
  v(field("site", r.site)
        .or_default()
        .doc("Where to read about it: its site (a link), or a product name or file\n"
             "path. The first map scan reads it before asking anything. Optional: with\n"
             "only a name, the first scan looks the product up itself."));
  // Adjacent literals join into one string, so the space that ends the first one is what parts
  // "map)." from "Optional."; a piece without a closing space or \n would run into the next.
  v(field("about", r.about)
        .or_default()
        .doc("Anything else the person said about it (who it is for, what they\nwant from the map). "
             "Optional."));
  v(field("shared", r.shared)
        .or_default()
        .doc("Where the team keeps its work, when known: a repo or a shared folder\n"
             "(several separated by commas), written as the map's `shared:` so no\n"
             "round asks the person to confirm it. Leave it out when nobody said."));
  v(field("slug", r.slug)
        .or_default()
        .doc("The map's folder name under Notes/brimlo/maps/. Defaults to the\n"
             "name as a slug (lowercase ASCII words joined by `-`)."));
}

// Even `name` is optional, because a call without it asks for the list. The record ties no field
// to another, so a `purpose` without a `name` still reads without error.
struct CreateStudioParams {
  std::optional<std::string> name;
  std::optional<std::string> purpose;
  std::optional<std::string> title;
  std::optional<std::string> makes;
};

template <class V>
void describe(V& v, CreateStudioParams& r) {
  using codec::field;
  v.record("CreateStudioParams");
  v(field("name", r.name)
        .or_default()
        .doc("The studio's name, its folder under Notes/brimlo/studios/: lowercase\n"
             "letters, digits and dashes (`content`, `analytics`, `product`). Leave it\n"
             "out to list the vault's studios and their queues."));
  v(field("purpose", r.purpose)
        .or_default()
        .doc("What it is for, in one or two sentences: its remit, written into its charter."));
  v(field("title", r.title).or_default().doc("Its title, shown in the app (defaults to \"<Name> studio\")."));
  // Plain text, not an enumeration: a value other than `words` or `software` reads without error,
  // and telling them apart falls to the code that uses the record.
  v(field("makes", r.makes)
        .or_default()
        .doc("What it makes: `words` (default: posts, pages, clips, anything people read; its galleries "
             "follow the copy\n"
             "rule, built from the person's own words with a critique answer on the card) or `software` (it "
             "builds an app)."));
}

// The three plain strings have to be in the call, and the three optional ones may be left out.
// Required means present, not filled: an empty `brief` is still a string, and neither this record
// nor extract_tool_params turns it down.
struct StudioBriefParams {
  std::string studio;
  std::string title;
  std::string brief;
  std::optional<std::string> map;
  std::optional<std::string> sector;
  std::optional<std::string> bet;
};

// `studio`, `title` and `brief` carry no or_default(), in step with their plain string types. A
// field made optional in the struct needs the mark here too, to keep the header's rule.
template <class V>
void describe(V& v, StudioBriefParams& r) {
  using codec::field;
  v.record("StudioBriefParams");
  v(field("studio", r.studio)
        .doc("The studio this brief is for (its folder name). `create_studio` with no name lists them."));
  v(field("title", r.title).doc("The brief's title: what is to be made, in a few words."));
  v(field("brief", r.brief)
        .doc("The brief itself, Markdown: the bet and the next step it should cause and how that is\n"
             "measured, the reader, the one message, the proof available, the voice, the channel and its\n"
             "format, what to make, and what to hand back."));
  v(field("map", r.map)
        .or_default()
        .doc("The map this serves (its slug). The studio's card about it shows under that map."));
  v(field("sector", r.sector).or_default().doc("The sector the bet is in."));
  v(field("bet", r.bet)
        .or_default()
        .doc("The bet it moves on (its file name in the map's bets/ without `.md`)."));
}

// `restore` has three states: unset, false and true. Test its value and not just its presence,
// since an explicit false is present as well and must not bring a map back.
struct ArchiveMapParams {
  std::optional<std::string> map;
  std::optional<bool> restore;
};

// The meaning of `map` depends on `restore`: the same slug names a folder among the live maps or
// one in the archive, so the two fields have to be read together.
template <class V>
void describe(V& v, ArchiveMapParams& r) {
  using codec::field;
  v.record("ArchiveMapParams");
  v(field("map", r.map)
        .or_default()
        .doc("The map's slug (its folder name under Notes/brimlo/maps/, or\n"
             "under archived-maps/ with `restore`). Leave it out to list the archive."));
  v(field("restore", r.restore).or_default().doc("true brings an archived map back."));
}

// `path` is the only required field. As with `restore` above, an explicit false in `send_check`
// differs from an unset one, so look at the value.
struct NafReviewParams {
  std::string path;
  std::optional<bool> send_check;
};

template <class V>
void describe(V& v, NafReviewParams& r) {
  using codec::field;
  v.record("NafReviewParams");
  v(field("path", r.path)
        .doc("The record, vault-relative: Notes/brimlo/maps/<map>/drafts/…,\nbookings/… or crm-writes/…."));
  v(field("send_check", r.send_check)
        .or_default()
        .doc("True at send time: only say whether the record may be sent now (its\n"
             "review still holds), without running a review."));
}

// `action` is read here; every other member of the arguments is set aside and read as the
// company query once the object has been read to its end.
struct NafCompaniesParams {
  // Unset means `find`, but only the field's text says so; here it stays nullopt.
  std::optional<std::string> action;
  // Not named in describe() below: naf_companies_params_from_value fills it from the members that
  // are not `action`.
  services::CompanyQuery query;
};

// Names `action` alone. The query's fields reach the schema through merged_schema and reach the
// record through the JsonCodec specialization at the end of this header, so a reader that went by
// this description alone would leave `query` at its defaults.
template <class V>
void describe(V& v, NafCompaniesParams& r) {
  v.record("NafCompaniesParams");
  v(codec::field("action", r.action)
        .or_default()
        .doc("`find` (default): companies matching the query. `changes`: what changed\n"
             "for the companies you followed. `sources`: each database source's licence\n"
             "and attribution text."));
}

// The company query's fields and description, as the `naf_companies` document merges them.
nlohmann::json company_query_schema(SchemaGenerator& gen);
// An overload chosen by the record's type, for a record whose schema takes in fields that its own
// description does not list.
nlohmann::json merged_schema(const NafCompaniesParams&, SchemaGenerator& gen);

// Defined in the .cpp file, which keeps the JSON reader and the company query's argument reader
// out of this header. Fails when the value is not an object, when `action` can't be read, or when
// the query's reader refuses the rest.
Result<NafCompaniesParams> naf_companies_params_from_value(const nlohmann::json& value);

// An empty object reads as four unset fields. `cadence` and `period` are kept as plain text, so an
// unfamiliar cadence or a period not shaped like "2026-05" gets through the reading and is for the
// code that starts the round to judge.
struct TriggerDreamerParams {
  std::optional<std::string> cadence;
  std::optional<std::string> period;
  std::optional<std::string> note;
  std::optional<std::string> map;
};

template <class V>
void describe(V& v, TriggerDreamerParams& r) {
  using codec::field;
  v.record("TriggerDreamerParams");
  v(field("cadence", r.cadence)
        .or_default()
        .doc("Which workflow to run — the SAME cadence values the app's buttons use:\n"
             "`\"period-close\"` (the \"Collect this period's books\" hero), `\"narrative\"`,\n"
             "`\"detective\"`, `\"weekly\"`, `\"monthly\"`. Defaults to `\"narrative\"`."));
  v(field("period", r.period)
        .or_default()
        .doc("For `\"period-close\"`: the period to close (e.g. \"2026-05\"). When set, the\n"
             "run closes that period instead of asking which one."));
  v(field("note", r.note)
        .or_default()
        .doc("**The person's request, in their own words** (rulings C and B of the\n"
             "brand-skills plan, 2026-10-17: work asked for from any Claude Code\n"
             "session is handed to the app in one step). When a matching round is\n"
             "already running, the note is delivered into it; otherwise the new round\n"
             "opens with it, as the app's talk box does."));
  v(field("map", r.map)
        .or_default()
        .doc("For `\"growth-round\"` (Brimlo, The Nestora): the map's slug,\n"
             "its folder under `Notes/brimlo/maps/`. Each map has its own round:\n"
             "the note goes to that map's running round, or starts one, and never into\n"
             "a round for another map. Create a new map with `create_map` first."));
}

// One flat record serves `add`, `list` and `cancel`. Which fields are needed depends on `action`,
// so none can be marked as required: a `cancel` without an `id` reads without error, and the check
// has to follow once the action is known.
struct ScheduleRoundParams {
  std::optional<std::string> action;
  std::optional<std::string> at;
  std::optional<std::string> repeat;
  std::optional<std::string> cadence;
  std::optional<std::string> map;
  std::optional<std::string> instruction;
  std::optional<std::string> created_by;
  std::optional<std::string> id;
};

template <class V>
void describe(V& v, ScheduleRoundParams& r) {
  using codec::field;
  v.record("ScheduleRoundParams");
  v(field("action", r.action).or_default().doc("`add` (the default), `list` or `cancel`."));
  // Kept as text because two forms are allowed: by this description `2026-11-02` and
  // `2026-11-02T09:00` name the same start, so the parser behind it must accept both.
  v(field("at", r.at)
        .or_default()
        .doc("When the round starts, local time: `2026-11-02T09:00`, or a date alone for 09:00. A time "
             "already\n"
             "past starts it within a minute."));
  v(field("repeat", r.repeat).or_default().doc("`once` (the default), `daily`, `weekly` or `monthly`."));
  v(field("cadence", r.cadence)
        .or_default()
        .doc(
            "The round to start; leave it out for this app's own round (a map scan, the money round, ...)."));
  v(field("map", r.map)
        .or_default()
        .doc("A map brand: the map the round works (its slug). Leave it out for every map."));
  // The 2000-character limit is told to the caller here but is not part of the field, so a longer
  // text still fills the record.
  v(field("instruction", r.instruction)
        .or_default()
        .doc("The words the round wakes up to: what to do and why, as you would tell it. Up to 2000 "
             "characters;\nfor more, write it into the vault and say where."));
  v(field("created_by", r.created_by)
        .or_default()
        .doc("Who asked for it: `the person` when they did, else your round."));
  v(field("id", r.id).or_default().doc("`cancel`: the wake-up's id, from `list`."));
}

// Only `text` is required. `cadence` and `map` each narrow the choice of session, and the record
// allows one, both or neither.
struct SendDreamerMessageParams {
  std::string text;
  std::optional<std::string> cadence;
  std::optional<std::string> map;
};

template <class V>
void describe(V& v, SendDreamerMessageParams& r) {
  using codec::field;
  v.record("SendDreamerMessageParams");
  v(field("text", r.text)
        .doc("Free-form note to inject into the running session as a new user turn —\n"
             "for telling it something it didn't ask about (no decision card needed)."));
  // This edition's round sessions are named "qbl-dreamer-<cadence>-…".
  v(field("cadence", r.cadence)
        .or_default()
        .doc("Target the newest `qbl-dreamer-<cadence>-*` session (e.g. \"period-close\").\n"
             "Omit to target the newest dreamer session of any cadence."));
  v(field("map", r.map)
        .or_default()
        .doc("On a map brand, the map the words are about: only that map's round (or a\n"
             "round over every map) takes them, never another map's."));
}

}  // namespace tavrin::mcp

namespace tavrin::codec {
// The specialization must be declared before the first use that would instantiate the codec for
// this record, so it sits in the same header as the record. It belongs to the codec's namespace,
// which is why the one above is closed first. The reading it forwards to is what lets members
// other than `action` reach the query.
template <>
struct JsonCodec<mcp::NafCompaniesParams> {
  static Result<mcp::NafCompaniesParams> from_json(const nlohmann::json& value) {
    return mcp::naf_companies_params_from_value(value);
  }
};
}  // namespace tavrin::codec
