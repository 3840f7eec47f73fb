/*
 * Merges two versions of a note, with their common base when there is one, by fixed rules for each
 * frontmatter key, and answers either the merged text or a conflict with its reason.
 * merge_file_by_rules splits the versions into frontmatter and body, decides the derived-fact
 * groups first, then goes through the keys and last the body; both later steps read the group
 * decisions. Choices between differing sides are added to one shared list, which goes out with the
 * result. Values travel as pointers into the split notes, so those must stay alive and unchanged
 * until the merged mapping is built.
 */
#include "services/vault/merge_driver.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "codec/yaml_read.h"
#include "codec/yaml_value.h"
#include "codec/yaml_write.h"
#include "text/frontmatter_split.h"
#include "text/trim.h"
#include "time/rfc3339.h"

namespace tavrin::services::vault {

namespace {

using codec::YamlEntry;
using codec::YamlMapping;
using codec::YamlSequence;
using codec::YamlValue;

enum class Side { ours, theirs };

std::string_view side_word(Side s) {
  return s == Side::ours ? "ours" : "theirs";
}

// Keys that must all come from one side: a derived fact, its time stamp and its companions.
struct DerivedFactGroup {
  // Also names the group in the recorded decisions. A side has content when this key holds
  // non-blank text or, for the transcription, when the body has such a section.
  std::string_view content_key;
  std::string_view timestamp_key;
  // Contains the two keys above as well, so a change in either of them makes the group differ.
  std::vector<std::string_view> members;
};

// Table order matters: when both groups are decided, the body follows the first one, the caption.
// The array is static because DecidedGroup keeps pointers into it.
const std::array<DerivedFactGroup, 2>& derived_fact_groups() {
  static const std::array<DerivedFactGroup, 2> groups{{
      {"caption",
       "captioned_at",
       {"caption", "captioned_at", "caption_model", "caption_error", "caption_retry_after"}},
      {"transcription",
       "transcribed_at",
       {"transcription", "transcribed_at", "transcription_language", "transcription_translated",
        "transcription_error", "transcription_partial", "transcription_elapsed_secs",
        "transcription_coverage_secs", "transcription_accepted", "duration_secs", "source_file_xxhash",
        "title"}},
  }};
  return groups;
}

using text::trim;

// Value equality as YAML sees it: mappings are equal whatever the order of their keys.
bool same_value(const YamlValue& a, const YamlValue& b);

bool same_mapping(const YamlMapping& a, const YamlMapping& b) {
  if (a.size() != b.size()) return false;
  for (const auto& ea : a.entries()) {
    // Keys are matched by same_value and not by position, so reordered keys, and keys that are
    // themselves mappings, are still found.
    auto it = std::find_if(b.entries().begin(), b.entries().end(),
                           [&](const YamlEntry& eb) { return same_value(ea.key, eb.key); });
    if (it == b.entries().end() || !same_value(ea.value, it->value)) return false;
  }
  return true;
}

bool same_value(const YamlValue& a, const YamlValue& b) {
  const auto *ma = a.get<YamlMapping>(), *mb = b.get<YamlMapping>();
  // A mapping never equals a scalar or a sequence. The plain comparison at the end is reached only
  // when neither value is a mapping or a sequence, so key order is ignored at each depth.
  if (ma || mb) return ma && mb && same_mapping(*ma, *mb);
  const auto *sa = a.get<YamlSequence>(), *sb = b.get<YamlSequence>();
  if (sa || sb) {
    return sa && sb && sa->size() == sb->size() &&
           std::equal(sa->begin(), sa->end(), sb->begin(),
                      [](const auto& x, const auto& y) { return same_value(x, y); });
  }
  return a == b;
}

// Null means that the key is absent, and two absent values do not count as the same;
// merge_frontmatter tests for that case separately.
bool same(const YamlValue* a, const YamlValue* b) {
  return a && b && same_value(*a, *b);
}

// The value of the first key equal to `key`, or null.
const YamlValue* find_key(const YamlMapping& m, const YamlValue& key) {
  for (const auto& e : m.entries())
    if (same_value(e.key, key)) return &e.value;
  return nullptr;
}

bool one_of(std::string_view key, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), key) != set.end();
}

struct SplitNote {
  std::optional<YamlMapping> frontmatter;
  std::string body;
};

// Without a usable frontmatter mapping the whole text becomes the body and frontmatter is none.
// That covers a missing or empty block, YAML that does not parse, and YAML that is a list or a
// single value.
SplitNote split_note_frontmatter(std::string_view text) {
  SplitNote whole{std::nullopt, std::string(text)};
  auto span = text::find_frontmatter(
      text,
      {.byte_order_mark = false, .crlf = false, .close = text::FenceLine::prefix, .close_ends_text = true});
  if (!span || span->frontmatter_end == span->frontmatter_begin) return whole;
  auto parsed = codec::from_yaml<YamlValue>(
      text.substr(span->frontmatter_begin, span->frontmatter_end - span->frontmatter_begin));
  if (!parsed || !parsed->is_mapping()) return whole;
  // What follows "---" on the closing line stays with the body.
  std::string_view body = text.substr(span->close + 3);
  // Only one newline goes, so a blank line after the fence is kept: "---\n\nText" gives the body
  // "\nText". merge_file_by_rules puts the removed newline back with the closing fence.
  if (body.starts_with('\n')) body.remove_prefix(1);
  return {std::move(*parsed->get<YamlMapping>()), std::string(body)};
}

// The text of the first "heading" section of the body, trimmed: up to the next "## " line.
std::string_view body_section(std::string_view body, std::string_view heading) {
  auto at = body.find(heading);
  if (at == std::string_view::npos) return {};
  std::string_view rest = body.substr(at + heading.size());
  std::size_t end = rest.size();
  for (std::size_t line = rest.find('\n'); line != std::string_view::npos; line = rest.find('\n', line + 1)) {
    // A deeper heading such as "### Speaker" stays in the section, because its third character is
    // "#" and not a space.
    if (rest.substr(line + 1).starts_with("## ")) {
      end = line;
      break;
    }
  }
  return trim(rest.substr(0, end));
}

std::optional<std::string_view> string_value(const YamlValue* n) {
  const std::string* s = n ? n->get<std::string>() : nullptr;
  if (!s) return std::nullopt;
  return std::string_view(*s);
}

const YamlValue* lookup(const YamlMapping& map, std::string_view key) {
  return map.find(key);
}

// For the transcription, text under either of two body headings counts too, so a side whose
// frontmatter lacks the value can still have content.
bool has_group_content(std::string_view content_key, const YamlMapping& fm, std::string_view body) {
  auto v = string_value(lookup(fm, content_key));
  if (v && !trim(*v).empty()) return true;
  if (content_key != "transcription") return false;
  if (!body_section(body, "## Transcription").empty()) return true;
  return !body_section(body, "## Audio Transcription").empty();
}

// The higher rank wins in key_rule: with ours "pending" (3) and theirs "done" (5), theirs is kept.
// A missing, non-text or unknown status ranks 0 and loses to each status listed here.
int status_rank(const YamlValue* n) {
  auto v = string_value(n);
  if (!v) return 0;
  if (*v == "done") return 5;
  if (*v == "not_applicable") return 4;
  if (*v == "pending") return 3;
  if (*v == "cancelled") return 2;
  if (*v == "failed") return 1;
  return 0;
}

enum class TimeOrder { later, not_later, side_missing };

// Whether `a` is strictly later than `b`: as instants when both read as RFC 3339, else as bytes.
TimeOrder compare_timestamps(const YamlValue* a, const YamlValue* b) {
  auto sa = string_value(a), sb = string_value(b);
  if (!sa || !sb) return TimeOrder::side_missing;
  auto ia = timefmt::parse_rfc3339(*sa), ib = timefmt::parse_rfc3339(*sb);
  // Instants matter when the offsets differ: 10:00:00+02:00 is 08:00 UTC and so earlier than
  // 09:00:00Z on the same day, while byte order would put it later.
  bool later = ia && ib ? ia->instant() > ib->instant() : *sa > *sb;
  return later ? TimeOrder::later : TimeOrder::not_later;
}

std::size_t trimmed_length(const YamlValue* n) {
  auto v = string_value(n);
  return v ? trim(*v).size() : 0;
}

// The kind is the third of exactly four path parts: "Registry/x/people/y.md" gives "people", while
// one folder more or less gives none. The answer is a view into path and lives no longer than it.
std::optional<std::string_view> entity_kind_of_path(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    auto slash = path.find('/', start);
    parts.push_back(
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (parts.size() != 4 || parts[0] != "Registry" || !parts[3].ends_with(".md")) return std::nullopt;
  if (!one_of(parts[2], {"people", "places", "events", "groups"})) return std::nullopt;
  return parts[2];
}

std::optional<std::string_view> entity_computed_key(std::optional<std::string_view> kind,
                                                    std::string_view key) {
  if (!kind) return std::nullopt;
  // For an event every key counts as computed, so a key that no earlier step of key_rule catches
  // stays as ours has it and cannot become a conflict.
  if (*kind == "events") return kind;
  if (one_of(key, {"members", "date_end", "subtitle", "last_seen", "first_seen", "date_start", "confidence",
                   "photo_count", "co_occurs_with", "memory_category", "source_evidence", "best_photo_uuid"}))
    return kind;
  return std::nullopt;
}

// The items of o's sequence then t's, each kept at its first occurrence only.
YamlValue union_of(const YamlValue* o, const YamlValue* t) {
  // A side that is missing or is no sequence adds nothing, and repeats within one side go as well:
  // [a, b, a] and [b, c] give [a, b, c].
  YamlSequence out;
  for (const YamlValue* side : {o, t}) {
    const YamlSequence* items = side ? side->get<YamlSequence>() : nullptr;
    if (!items) continue;
    for (const auto& item : *items)
      if (std::none_of(out.begin(), out.end(), [&](const YamlValue& v) { return same_value(v, item); }))
        out.push_back(item);
  }
  return out;
}

// A missing or non-numeric value becomes the lowest double, so an ordinary number on the other
// side wins: ours absent and theirs 12.5 gives 12.5 for duration_secs.
double as_number(const YamlValue* n) {
  if (!n) return std::numeric_limits<double>::lowest();
  if (auto* i = n->get<std::int64_t>()) return static_cast<double>(*i);
  if (auto* u = n->get<std::uint64_t>()) return static_cast<double>(*u);
  if (auto* d = n->get<double>()) return *d;
  return std::numeric_limits<double>::lowest();
}

std::string yaml_text(const YamlValue* n) {
  std::string text = n ? codec::to_yaml(*n).value_or("") : "";
  // A YAML writer may end a lone scalar with the document end mark; its three dots and newline
  // have no place in a one-line conflict message.
  if (text.ends_with("...\n")) text.resize(text.size() - 4);
  return std::string(trim(text));
}

void record_decision(std::vector<RuleDecision>& decisions, std::string_view key, std::string label) {
  decisions.push_back({std::string(key), std::move(label)});
}

// What a key rule decided: the value to write (none leaves the key out), or a conflict.
struct KeyOutcome {
  // Borrowed from one of the split notes; merge_frontmatter copies it when it writes the key.
  const YamlValue* value = nullptr;
  std::optional<YamlValue> owned;  // a value made by the rule (the union)
  bool conflict = false;
};

KeyOutcome keep(const YamlValue* v) {
  return {v, std::nullopt, false};
}

// Runs for keys that differ and that neither a decided group nor three_way has settled. The first
// matching rule wins, so the rules for named keys have to stay above the general ones at the end.
// A rule may pick a side that lacks the key, which leaves the key out.
KeyOutcome key_rule(std::string_view key, std::optional<std::string_view> kind, const YamlValue* o,
                    const YamlValue* t, std::vector<RuleDecision>& decisions) {
  auto decide = [&](std::string label, KeyOutcome out) {
    record_decision(decisions, key, std::move(label));
    return out;
  };
  if (key == "lock") return decide("transient, dropped", keep(nullptr));
  // The caption and transcription keys in this list are group members too, so this rule meets them
  // only when their group was left undecided.
  if (one_of(key, {"error", "caption_error", "transcription_error", "transcription_partial"}))
    return decide("diagnostic: this PC's own", keep(o));
  if (one_of(key, {"status", "audio_status", "visual_status"})) {
    // Equal ranks keep ours, also when both texts are unknown and rank 0.
    if (status_rank(o) < status_rank(t)) return decide("status rank: theirs", keep(t));
    return decide("status rank: ours", keep(o));
  }
  if (key == "ocr_text")
    return decide("longer OCR text wins", keep(trimmed_length(o) < trimmed_length(t) ? t : o));
  if (one_of(key, {"photo_uuid", "source_file", "local_identifier"}))
    return decide("per-device: this PC keeps its own", keep(o));
  if (one_of(key, {"captured_at", "md_created_at", "original_captured_at"})) {
    auto order = compare_timestamps(o, t);
    // When the stamps cannot be compared, ours stays if the key is there at all, even with a value
    // that is not text; theirs only fills a gap.
    if (order == TimeOrder::side_missing) return decide("earliest wins", keep(o ? o : t));
    return decide("earliest wins", keep(order == TimeOrder::later ? t : o));
  }
  if (key == "duration_secs") {
    return decide("larger measurement wins", keep(as_number(o) < as_number(t) ? t : o));
  }
  if (one_of(key, {"last_synced_at", "reviewed_at"})) {
    auto order = compare_timestamps(o, t);
    if (order == TimeOrder::side_missing) return decide("newest wins", keep(o ? o : t));
    // Two stamps for the same instant, written with different offsets, are a tie and answer
    // not_later. Here a tie takes theirs, while in the earliest rule above it keeps ours.
    return decide("newest wins", keep(order == TimeOrder::later ? o : t));
  }
  // The union is a new value that neither note holds, so the outcome has to own it instead of
  // pointing to it.
  if (one_of(key, {"people", "albums", "life_domains", "visible_life_assets"}))
    return decide("union of both", {nullptr, union_of(o, t), false});
  // Both names must have the generated form. If only one has it, the key falls through to the
  // general rules, and two different names then end as a conflict.
  if (key == "name" && kind == "groups" && string_value(o) && string_value(t) &&
      is_generated_group_name(*string_value(o)) && is_generated_group_name(*string_value(t)))
    return decide("both are generated group names: this PC's own", keep(o));
  if (auto computed = entity_computed_key(kind, key))
    return decide(fmt::format("computed for the {} entity from this PC's index: this PC's own; the next pass "
                              "writes it again",
                              *computed),
                  keep(o));
  // Reached when one side removed the key and the other changed it: the changed value wins. A
  // removal against an unchanged value never gets here, because three_way has accepted it.
  if (o && !t) return decide("content beats none: ours", keep(o));
  if (!o && t) return decide("content beats none: theirs", keep(t));
  // Both sides hold different values and no rule covers the key. The conflict is not recorded as a
  // decision; merge_frontmatter writes a conflict line for it.
  return {nullptr, std::nullopt, true};
}

RuleMergeOutcome conflict(std::string reason, std::vector<RuleDecision> decisions) {
  return {false, std::move(reason), std::move(decisions)};
}

}  // namespace

bool is_generated_group_name(std::string_view v) {
  // The lambda shortens v itself, so the search below sees the name without these endings.
  auto strip_all = [&](std::string_view suffix) {
    while (v.ends_with(suffix)) v.remove_suffix(suffix.size());
  };
  strip_all(" (family)");
  strip_all(" (colleagues)");
  auto plus = v.find(" + ");
  if (plus == std::string_view::npos) return false;
  std::string_view rest = v.substr(plus + 3);
  constexpr std::string_view others = " others";
  if (rest.size() < 7 || !rest.ends_with(others)) return false;
  std::string_view count = rest.substr(0, rest.size() - others.size());
  // For "A + 3 others (family)" the ending is stripped, the rest after " + " is "3 others", and
  // the count "3" is all digits, so the name is a generated one. "A + B" has no " others" and is
  // not.
  return !count.empty() && count.find_first_not_of("0123456789") == std::string_view::npos;
}

// Gives one line such as "caption: newer captioned_at: ours; body: only theirs changed", in the
// order in which the decisions were made; an empty list gives an empty text.
std::string describe_decisions(const std::vector<RuleDecision>& decisions) {
  std::string out;
  for (const auto& d : decisions) {
    if (!out.empty()) out += "; ";
    out += d.key + ": " + d.label;
  }
  return out;
}

namespace {

// Files the mirror writes from each computer's own index: this PC's copy stands.
bool is_mirror_derived(std::string_view path) {
  return path.starts_with("Notes/status/") || path.starts_with("Notes/transcriptions/") ||
         path.starts_with("Notes/questions/");
}

// Ours' keys, then the keys only theirs has.
std::vector<const YamlValue*> merged_key_order(const YamlMapping& om, const YamlMapping& tm) {
  // The pointers lead into om and tm, which must outlive the list. Ours [a, c] and theirs [a, b,
  // c] give a, c, b: the order of this side's keys is kept, and the new ones go to the end.
  std::vector<const YamlValue*> keys;
  for (const auto& e : om.entries()) keys.push_back(&e.key);
  for (const auto& e : tm.entries())
    if (!find_key(om, e.key)) keys.push_back(&e.key);
  return keys;
}

// A derived-fact group decided as a whole, and the side it comes from.
struct DecidedGroup {
  const DerivedFactGroup* group;
  Side winner;
};

bool group_members_differ(const DerivedFactGroup& group, const YamlMapping& om, const YamlMapping& tm) {
  for (auto member : group.members) {
    const YamlValue *ov = lookup(om, member), *tv = lookup(tm, member);
    // A member present on one side only makes the group differ, as does a different value on both
    // sides. The second test may read tv because the first has made sure that both are there or
    // both are absent.
    if ((ov == nullptr) != (tv == nullptr) || (ov && !same_value(*ov, *tv))) return true;
  }
  return false;
}

// The side a differing group comes from: the newer time stamp, else the longer content, else the
// side with content at all; none when neither side has content.
std::optional<Side> group_winner(const DerivedFactGroup& group, const SplitNote& o, const SplitNote& t,
                                 std::vector<RuleDecision>& decisions) {
  const YamlMapping &om = *o.frontmatter, &tm = *t.frontmatter;
  bool o_has = has_group_content(group.content_key, om, o.body);
  bool t_has = has_group_content(group.content_key, tm, t.body);
  if (o_has && t_has) {
    auto order = compare_timestamps(lookup(om, group.timestamp_key), lookup(tm, group.timestamp_key));
    if (order != TimeOrder::side_missing) {
      // Equal stamps are not later and so go to theirs, while equal lengths in the step below keep
      // ours.
      Side winner = order == TimeOrder::later ? Side::ours : Side::theirs;
      record_decision(decisions, group.content_key,
                      fmt::format("newer {}: {}", group.timestamp_key, side_word(winner)));
      return winner;
    }
    bool ours_longer =
        trimmed_length(lookup(om, group.content_key)) >= trimmed_length(lookup(tm, group.content_key));
    Side winner = ours_longer ? Side::ours : Side::theirs;
    record_decision(decisions, group.content_key,
                    fmt::format("no timestamp; longer content: {}", side_word(winner)));
    return winner;
  }
  // The group then stays undecided, and merge_frontmatter settles its members key by key like
  // other keys.
  if (!o_has && !t_has) return std::nullopt;
  Side winner = o_has ? Side::ours : Side::theirs;
  record_decision(decisions, group.content_key, fmt::format("content beats none: {}", side_word(winner)));
  return winner;
}

// Derived-fact groups whose members differ, decided in table order.
std::vector<DecidedGroup> decide_derived_groups(const SplitNote& o, const SplitNote& t,
                                                std::vector<RuleDecision>& decisions) {
  std::vector<DecidedGroup> decided;
  for (const auto& group : derived_fact_groups()) {
    // A group that is equal on both sides is skipped, so it also has no say in which side the body
    // follows.
    if (!group_members_differ(group, *o.frontmatter, *t.frontmatter)) continue;
    if (auto winner = group_winner(group, o, t, decisions)) decided.push_back({&group, *winner});
  }
  return decided;
}

const DecidedGroup* group_of_key(const std::vector<DecidedGroup>& decided, const std::string& name) {
  // An empty name stands for a key that is not text, which belongs to no group.
  if (name.empty()) return nullptr;
  for (const auto& d : decided)
    if (std::find(d.group->members.begin(), d.group->members.end(), name) != d.group->members.end())
      return &d;
  return nullptr;
}

// Three-way: a side that left the base value alone yields to the other. Answers the value to
// write (null leaves the key out), or none when both sides changed it.
std::optional<const YamlValue*> three_way(const std::string& name, const YamlValue* bv, const YamlValue* ov,
                                          const YamlValue* tv, std::vector<RuleDecision>& decisions) {
  auto decide = [&](std::string_view label, const YamlValue* v) -> std::optional<const YamlValue*> {
    record_decision(decisions, name, std::string(label));
    // A null v still fills the optional: it means decided, with the key left out. Only an empty
    // optional sends the key on to key_rule.
    return v;
  };
  if (ov && !bv && !tv) return decide("only ours changed", ov);
  if (ov && bv) {
    // tv may be null here: theirs removed a key that ours left alone, and the removal is accepted.
    if (same_value(*ov, *bv)) return decide("only theirs changed", tv);
    if (tv && same(tv, bv)) return decide("only ours changed", ov);
  }
  if (!ov) {
    if (!bv) return decide("only theirs changed", tv);
    if (same(tv, bv)) return decide("only ours changed", nullptr);
  }
  // What remains was changed on both sides: two different new values, or a change on one side and
  // a removal on the other.
  return std::nullopt;
}

struct MergedFrontmatter {
  YamlMapping mapping;
  std::vector<std::string> conflict_lines;
};

// Every key in merged order: equal sides, then its derived-fact group, then three-way, then the
// key's own rule; a key no step decides becomes a conflict line.
MergedFrontmatter merge_frontmatter(std::string_view path, const YamlMapping& bm, const YamlMapping& om,
                                    const YamlMapping& tm, const std::vector<DecidedGroup>& decided,
                                    std::vector<RuleDecision>& decisions) {
  const auto kind = entity_kind_of_path(path);
  MergedFrontmatter out;
  for (const YamlValue* key : merged_key_order(om, tm)) {
    // A key that is not text, such as a number, gets an empty name, so no group or named rule
    // matches it. Its values are still found, since find_key compares the key itself.
    const std::string name(string_value(key).value_or(""));
    const YamlValue *bv = find_key(bm, *key), *ov = find_key(om, *key), *tv = find_key(tm, *key);
    auto write = [&](const YamlValue* v) {
      if (v) out.mapping.entries().push_back({*key, *v});
    };
    if (same(ov, tv)) {
      write(ov);
      continue;
    }
    if (!ov && !tv) continue;
    // Groups go before three_way so that their keys come from one side together; otherwise a
    // caption could be taken from one computer and its captioned_at from the other. A member that
    // the winner lacks is left out.
    if (const DecidedGroup* group = group_of_key(decided, name)) {
      write(group->winner == Side::ours ? ov : tv);
      continue;
    }
    if (auto chosen = three_way(name, bv, ov, tv, decisions)) {
      write(*chosen);
      continue;
    }
    KeyOutcome outcome = key_rule(name, kind, ov, tv, decisions);
    // The walk goes on after a conflict, so that the reason names each disputed key at once.
    // merge_file_by_rules then drops the partly filled mapping.
    if (outcome.conflict)
      out.conflict_lines.push_back(fmt::format("`{}` changed on both computers: ours={} theirs={}", name,
                                               yaml_text(ov), yaml_text(tv)));
    else if (outcome.owned)
      out.mapping.entries().push_back({*key, std::move(*outcome.owned)});
    else
      write(outcome.value);
  }
  return out;
}

// The merged body: equal or three-way, else the first decided group's side; none when nothing
// decides it.
std::optional<std::string> merge_body(const SplitNote& b, const SplitNote& o, const SplitNote& t,
                                      const std::vector<DecidedGroup>& decided,
                                      std::vector<RuleDecision>& decisions) {
  if (o.body == t.body) return o.body;
  // Without a base, b.body is empty, so a side with an empty body counts as unchanged and yields
  // to the other.
  if (o.body == b.body) {
    record_decision(decisions, "body", "only theirs changed");
    return t.body;
  }
  if (t.body == b.body) {
    record_decision(decisions, "body", "only ours changed");
    return o.body;
  }
  if (decided.empty()) return std::nullopt;
  // The list is in table order, so with both groups decided the caption's side gives the body,
  // even if the transcription came from the other side.
  const DecidedGroup& first = decided.front();
  record_decision(decisions, "body",
                  fmt::format("follows the {} group: {}", first.group->content_key, side_word(first.winner)));
  return first.winner == Side::ours ? o.body : t.body;
}

}  // namespace

RuleMergeOutcome merge_file_by_rules(std::string_view path, std::optional<std::string_view> base,
                                     std::string_view ours, std::string_view theirs) {
  std::vector<RuleDecision> decisions;
  // Equal texts go back byte for byte and without decisions; the steps below would write the
  // frontmatter anew.
  if (ours == theirs) return {true, std::string(ours), {}};
  if (is_mirror_derived(path)) {
    record_decision(decisions, "file", "mirror-derived: this PC's copy, regenerated within seconds anyway");
    return {true, std::string(ours), std::move(decisions)};
  }

  SplitNote b = base ? split_note_frontmatter(*base) : SplitNote{};
  SplitNote o = split_note_frontmatter(ours);
  SplitNote t = split_note_frontmatter(theirs);
  if (!o.frontmatter || !t.frontmatter)
    return conflict(
        fmt::format("{}: both computers changed the text and git could not merge the lines", path), {});
  const YamlMapping empty_map;
  // With nothing to compare against, a key found on one side only is taken over as new, and a key
  // with two different values goes to its group or to key_rule.
  const YamlMapping& bm = b.frontmatter ? *b.frontmatter : empty_map;

  const auto decided = decide_derived_groups(o, t, decisions);
  auto merged = merge_frontmatter(path, bm, *o.frontmatter, *t.frontmatter, decided, decisions);
  // Key conflicts are answered before the body is looked at, so the reason does not say whether
  // the body could be merged.
  if (!merged.conflict_lines.empty())
    return conflict(fmt::format("{}: {}", path, fmt::join(merged.conflict_lines, "; ")),
                    std::move(decisions));

  auto body = merge_body(b, o, t, decided, decisions);
  if (!body)
    return conflict(
        fmt::format(
            "{}: both computers changed the text below the frontmatter and no derived fact decides it", path),
        std::move(decisions));

  std::string text =
      "---\n" + codec::to_yaml(YamlValue(std::move(merged.mapping))).value_or("") + "---\n" + *body;
  return {true, std::move(text), std::move(decisions)};
}

}  // namespace tavrin::services::vault
