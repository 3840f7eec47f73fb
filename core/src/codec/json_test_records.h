// Small described records for the JSON codec tests: one of each shape the readers handle.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "codec/describe.h"
#include "codec/json_sink.h"

namespace jt {

using tavrin::codec::EnumWord;
using tavrin::codec::field;

// The unnamed parameter of describe_enum only selects the overload by type, so the value passed
// does not matter. The words returned there are the spellings paired with these enumerators.
enum class Harness { claude, codex };
constexpr auto describe_enum(Harness) {
  return std::array{EnumWord<Harness>{Harness::claude, "claude"}, EnumWord<Harness>{Harness::codex, "codex"}};
}

// The array length in describe_enum is deduced from the words listed, so an enumerator added here
// has no word until one is added there too.
enum class Power { always, high_power_only, ac_only, manual };
constexpr auto describe_enum(Power) {
  return std::array{EnumWord<Power>{Power::always, "always"},
                    EnumWord<Power>{Power::high_power_only, "high_power_only"},
                    EnumWord<Power>{Power::ac_only, "ac_only"}, EnumWord<Power>{Power::manual, "manual"}};
}

// limit is optional by type, yet its field carries no or_default, unlike books in Mark. Keep that
// difference: the two are separate shapes for a reader.
struct Search {
  std::string query;
  std::optional<std::uint32_t> limit;
};
// The record is taken by mutable reference, so a visitor can fill the members as well as look at
// them. record comes first, then the fields in member order.
template <class V>
void describe(V& v, Search& r) {
  v.record("Search");
  v(field("query", r.query));
  v(field("limit", r.limit));
}

struct Lang {
  std::string language;
  std::vector<std::string> countries;
};
template <class V>
void describe(V& v, Lang& r) {
  v.record("Lang");
  v(field("language", r.language));
  v(field("countries", r.countries).or_default());
}

// Plain strings alternate with optional ones marked or_default, so a defaulted field stands both
// between others and at the end.
struct Mark {
  std::string period;
  std::optional<std::string> books;
  std::string evidence;
  std::optional<std::string> activity;
};
template <class V>
void describe(V& v, Mark& r) {
  v.record("Mark");
  v(field("period", r.period));
  v(field("books", r.books).or_default());
  v(field("evidence", r.evidence));
  v(field("activity", r.activity).or_default());
}

struct Partition {
  std::string name;
  std::optional<std::string> mount_point;
  std::optional<std::string> volume_uuid;
  // Conf compares a vector of these, so its own defaulted comparison would be deleted without this
  // one.
  friend bool operator==(const Partition&, const Partition&) = default;
};
template <class V>
void describe(V& v, Partition& r) {
  v.record("Partition");
  v(field("name", r.name));
  v(field("mount_point", r.mount_point));
  v(field("volume_uuid", r.volume_uuid));
}

struct GitRepo {
  std::string path;
  std::optional<std::string> author_email;
  friend bool operator==(const GitRepo&, const GitRepo&) = default;
};
template <class V>
void describe(V& v, GitRepo& r) {
  v.record("GitRepo");
  v(field("path", r.path));
  v(field("author_email", r.author_email));
}

struct Telegram {
  std::vector<std::string> filter_chats;
  friend bool operator==(const Telegram&, const Telegram&) = default;
};
template <class V>
void describe(V& v, Telegram& r) {
  v.record("Telegram");
  v(field("filter_chats", r.filter_chats).or_default());
}

struct WhatsApp {
  std::optional<std::string> store_path;
  std::vector<std::string> filter_chats;
  friend bool operator==(const WhatsApp&, const WhatsApp&) = default;
};
template <class V>
void describe(V& v, WhatsApp& r) {
  v.record("WhatsApp");
  v(field("store_path", r.store_path));
  v(field("filter_chats", r.filter_chats).or_default());
}

// A default-constructed SourceType holds a GitRepo with an empty path, because a variant starts
// with its first alternative.
struct SourceType {
  std::variant<GitRepo, Telegram, WhatsApp> kind;
  friend bool operator==(const SourceType&, const SourceType&) = default;
};
template <class V>
void describe(V& v, SourceType& r) {
  // Calls tagged in place of record and passes the variant itself, together with the key "type".
  v.tagged("SourceType", "type", r.kind);
}

// The defaulted comparison includes weight as an exact double, so values must match after a round
// trip, and a NaN weight makes a Source unequal to itself.
struct Source {
  std::string id;
  bool enabled = false;
  SourceType source_type;
  std::string label;
  double weight = 0;
  std::optional<std::string> note;
  friend bool operator==(const Source&, const Source&) = default;
};
template <class V>
void describe(V& v, Source& r) {
  v.record("Source");
  v(field("id", r.id));
  v(field("enabled", r.enabled));
  v(field("source_type", r.source_type));
  v(field("label", r.label));
  v(field("weight", r.weight).or_default());
  v(field("note", r.note).or_default().skip_if_none());
}

// The initialisers of power and hour repeat the or_default callbacks in describe, so change both
// together. model differs: Conf{} leaves it empty while its callback yields "gpt".
struct Conf {
  bool done = false;
  std::int32_t step = 0;
  std::string model;
  Harness harness = Harness::claude;
  Power power = Power::manual;
  std::uint32_t hour = 23;
  std::vector<Source> sources;
  std::vector<Partition> partitions;
  std::optional<std::string> locale;
  friend bool operator==(const Conf&, const Conf&) = default;
};
template <class V>
void describe(V& v, Conf& r) {
  v.record("Conf");
  v(field("done", r.done));
  v(field("step", r.step));
  // The callback builds a std::string, the type of the member, rather than returning a character
  // pointer.
  v(field("model", r.model).alias("ollama_model").or_default([] { return std::string("gpt"); }));
  v(field("harness", r.harness).or_default());
  // Power{} would be always, the enumerator with value zero, so manual has to come from a
  // callback. Harness{} is already claude.
  v(field("power", r.power).or_default([] { return Power::manual; }));
  v(field("hour", r.hour).or_default([] { return 23u; }));
  v(field("sources", r.sources).or_default());
  v(field("partitions", r.partitions).or_default());
  v(field("locale", r.locale).or_default().skip_if_none());
}

// An entry given as a bare label or as {label, answer} / [label, answer].
struct Action {
  std::string label;
  std::optional<std::string> answer;
};

}  // namespace jt

// The primary template is only declared, so this specialisation must be visible before
// JsonCodec<jt::Action> is first used. Action has no describe overload in this header.
template <>
struct tavrin::codec::JsonCodec<jt::Action> {
  static tavrin::Result<jt::Action> from_json(const nlohmann::json& value);
  static void to_json(JsonSink& out, const jt::Action& value);
};
