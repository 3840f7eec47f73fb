/*
 * Reads a YAML mapping and refuses it, with a reason, where readers would not agree on it.
 * read_yaml_mapping_alike() parses the text, walks the tree with Checker for tags, keys and plain
 * values, scans the raw text with source_problem() for tabs and line breaks that the tree does not
 * show, and only then fills the entries. Lookups afterwards go through value_of() and same_node(),
 * which work on node ids in the document the mapping owns. yaml_plain_texts_alike_problem() is a
 * separate check that looks only at plain scalars.
 */
#include "codec/yaml_alike.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/format.h>

#include "codec/debug_text.h"
#include "codec/yaml_scalar.h"

namespace tavrin::codec {
namespace {

constexpr std::string_view kStrTag = "tag:yaml.org,2002:str";

// Follows an alias to the node it names. The reference points into doc; an alias without a target
// comes back as itself.
const YamlNode& resolved(const YamlDocument& doc, std::uint32_t id) {
  const YamlNode* node = &doc.node(id);
  if (node->kind == YamlNodeKind::alias && node->first != kNoNode) node = &doc.node(node->first);
  return *node;
}

bool standard_tag(std::string_view tag) {
  return tag.empty() || tag == kStrTag || tag == "tag:yaml.org,2002:seq" || tag == "tag:yaml.org,2002:map";
}

std::string line_of(const YamlNode& node) {
  return fmt::format("line {}", node.line + 1);
}

YamlAlikeValue value_of(const YamlDocument& doc, std::uint32_t id) {
  using Kind = YamlAlikeValue::Kind;
  if (id == kNoNode) return {};
  const YamlNode& node = resolved(doc, id);
  if (node.kind != YamlNodeKind::scalar) return {Kind::other, {}};
  const std::string_view tag = doc.tag(node);
  const std::string_view text = doc.text(node);
  // The tag is looked at before the style: a plain 1 tagged !!str is text, while an untagged one
  // goes on to the plain reading.
  if (tag == kStrTag) return {Kind::text, std::string(text)};
  if (!tag.empty()) return {Kind::other, {}};
  if (node.style != YamlStyle::plain) return {Kind::text, std::string(text)};
  if (text.empty()) return {Kind::empty, {}};
  const YamlPlainReading reading = yaml_plain_reading(text);
  if (reading == YamlPlainReading::text || reading == YamlPlainReading::timestamp)
    return {Kind::text, std::string(text)};
  if (yaml_plain_decimal(text)) return {Kind::number, std::string(text)};
  return {Kind::other, {}};
}

// The same value to every reader: a scalar's text and whether it is plain (a plain text is
// typed, a quoted one is text), a collection's items in order.
bool same_node(const YamlDocument& a, std::uint32_t ia, const YamlDocument& b, std::uint32_t ib) {
  if (ia == kNoNode || ib == kNoNode) return ia == ib;
  const YamlNode& x = resolved(a, ia);
  const YamlNode& y = resolved(b, ib);
  if (x.kind != y.kind || a.tag(x) != b.tag(y)) return false;
  if (x.kind == YamlNodeKind::scalar)
    return a.text(x) == b.text(y) && (x.style == YamlStyle::plain) == (y.style == YamlStyle::plain);
  // Equal sizes are needed before the loop, which tests only i for the end. Mappings go through it
  // as key, value, key, value, so the same pairs in another order are not the same.
  if (x.size != y.size) return false;
  for (std::uint32_t i = x.first, j = y.first; i != kNoNode; i = a.node(i).next, j = b.node(j).next)
    if (!same_node(a, i, b, j)) return false;
  return true;
}

struct Checker {
  const YamlDocument& doc;
  std::optional<std::string> problem;

  void refuse(std::string why) {
    if (!problem) problem = std::move(why);
  }

  // Runs for collections as well, since their tags count too. The plain reading is only for
  // untagged plain scalars, as quotes or a tag settle the type.
  void scalar(const YamlNode& node) {
    const std::string_view tag = doc.tag(node);
    if (!standard_tag(tag))
      refuse(fmt::format("the tag `{}` at {} is one YAML readers do not share", tag, line_of(node)));
    if (node.kind == YamlNodeKind::scalar && node.style == YamlStyle::plain && tag.empty() &&
        yaml_plain_reading(doc.text(node)) == YamlPlainReading::refused)
      refuse(
          fmt::format("{} at {} is a value YAML 1.1 or 1.2 readers refuse (a date or time not on the "
                      "calendar or clock, a number without digits, `=` or `<<`)",
                      debug_quoted(doc.text(node)), line_of(node)));
  }

  // Walks the tree depth first. A mapping's children are one linked list of key, value, key,
  // value, so the next of a value is the following key.
  void visit(std::uint32_t id) {
    const YamlNode& node = doc.node(id);
    if (node.kind == YamlNodeKind::alias) return;  // checked where it stands
    scalar(node);
    if (node.kind == YamlNodeKind::sequence) {
      for (std::uint32_t child = node.first; child != kNoNode; child = doc.node(child).next) visit(child);
      return;
    }
    if (node.kind != YamlNodeKind::mapping) return;
    // One table per mapping, so a nested mapping may use its parent's keys again. The views point
    // into doc, which outlives the walk.
    std::unordered_map<std::string_view, const YamlNode*> keys;
    for (std::uint32_t key_id = node.first; key_id != kNoNode;) {
      const std::uint32_t value_id = doc.node(key_id).next;
      visit(key_id);
      // An alias used as a key is judged by its target's text, but messages give the line of the
      // alias itself. With an anchor on the key x, a later alias key to it counts as x written
      // twice.
      const YamlNode& key = resolved(doc, key_id);
      if (key.kind != YamlNodeKind::scalar) {
        refuse(fmt::format("the key at {} is a list or mapping, which YAML readers do not take as a key",
                           line_of(doc.node(key_id))));
      } else {
        // Only keys of kind text pass, so a plain 1 or an empty key is refused, while a quoted "1"
        // is taken.
        const YamlAlikeValue read = value_of(doc, key_id);
        const std::string_view text = doc.text(key);
        if (read.kind != YamlAlikeValue::Kind::text)
          refuse(
              fmt::format("the key {} at {} reads as another value than its text to YAML 1.1 or 1.2 readers",
                          debug_quoted(text), line_of(doc.node(key_id))));
        else if (auto [at, added] = keys.emplace(text, &doc.node(key_id)); !added)
          refuse(
              fmt::format("`{}` is written twice (at line {} and {}), which YAML readers refuse or read "
                          "as its last value",
                          text, at->second->line + 1, doc.node(key_id).line + 1));
      }
      if (value_id == kNoNode) break;
      visit(value_id);
      key_id = doc.node(value_id).next;
    }
  }
};

// Where a tab or a line break of YAML 1.1 alone stands where the readers part ways: outside
// quoted text, a tab only inside a comment or a block's own text.
std::optional<std::string> source_problem(const YamlDocument& doc, std::string_view text) {
  std::vector<const YamlNode*> scalars;
  for (std::size_t i = 0; i < doc.node_count(); ++i)
    if (doc.node(static_cast<std::uint32_t>(i)).kind == YamlNodeKind::scalar)
      scalars.push_back(&doc.node(static_cast<std::uint32_t>(i)));
  // next only moves forward below, so the scalars must stand in source order.
  std::ranges::sort(scalars, {}, &YamlNode::source_begin);
  std::size_t line = 1;
  const auto at_line = [&](std::string_view what) {
    return fmt::format("{} at line {} stands where YAML 1.1 and 1.2 readers part ways or refuse the file",
                       what, line);
  };
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size();) {
    while (next < scalars.size() && scalars[next]->source_end <= i) ++next;
    const YamlNode* inside =
        next < scalars.size() && scalars[next]->source_begin <= i && i < scalars[next]->source_end
            ? scalars[next]
            : nullptr;
    if (inside) {
      const std::string_view span = text.substr(i, inside->source_end - i);
      const bool quoted =
          inside->style == YamlStyle::single_quoted || inside->style == YamlStyle::double_quoted;
      const bool block = inside->style == YamlStyle::literal || inside->style == YamlStyle::folded;
      if (!quoted) {
        // line still stands at the start of the span; the breaks before the mark are added so that
        // the message names the mark's own line.
        const auto lines_before = [&](std::size_t at) {
          line += static_cast<std::size_t>(
              std::count(span.begin(), span.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        };
        for (std::string_view mark : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"})
          if (const auto at = span.find(mark); at != std::string_view::npos) {
            lines_before(at);
            return at_line("a NEL, U+2028 or U+2029");
          }
        const auto tabs = std::ranges::count(span, '\t');
        // Any tab in a plain scalar is refused. In a block, the tabs of the source must all turn
        // up in the parsed text: two in the source and one in the text means that one stood
        // outside the content.
        if (tabs != 0 && (!block || tabs != std::ranges::count(doc.text(*inside), '\t'))) {
          lines_before(span.find('\t'));
          return at_line("a tab");
        }
      }
      line += static_cast<std::size_t>(std::ranges::count(span, '\n'));
      // Jumps past the whole scalar, so a # or a tab inside quotes is not looked at as structure.
      // source_end is beyond i here, so the loop moves on.
      i = inside->source_end;
      continue;
    }
    const char c = text[i];
    if (c == '\n') ++line;
    if (c == '\t') return at_line("a tab");
    if (text.substr(i).starts_with("\xC2\x85") || text.substr(i).starts_with("\xE2\x80\xA8") ||
        text.substr(i).starts_with("\xE2\x80\xA9"))
      return at_line("a NEL, U+2028 or U+2029");
    if (c == '#') {
      // A comment, to the end of its line.
      std::size_t end = text.find('\n', i);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view comment = text.substr(i, end - i);
      for (std::string_view mark : {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"})
        if (comment.find(mark) != std::string_view::npos) return at_line("a NEL, U+2028 or U+2029");
      // Stops on the line break, not after it, so that the loop counts the line. Tabs in the
      // comment are passed over.
      i = end;
      continue;
    }
    ++i;
  }
  return std::nullopt;
}

}  // namespace

const YamlAlikeMapping::Entry* YamlAlikeMapping::find(std::string_view key) const {
  const auto at = std::ranges::find(entries_, key, &Entry::key);
  return at == entries_.end() ? nullptr : &*at;
}

YamlAlikeValue YamlAlikeMapping::value(std::string_view key) const {
  const Entry* entry = find(key);
  if (!entry) return {};
  return value_of(document_, entry->value);
}

bool YamlAlikeMapping::same_value(std::string_view key, const YamlAlikeMapping& other) const {
  const Entry* mine = find(key);
  const Entry* theirs = other.find(key);
  if (!mine || !theirs) return !mine && !theirs;
  return same_node(document_, mine->value, other.document_, theirs->value);
}

Result<YamlAlikeMapping> read_yaml_mapping_alike(std::string_view text) {
  auto document = YamlDocument::parse(text);
  if (!document) return fail("it does not read as YAML (" + std::string(document.error().outermost()) + ")");
  YamlAlikeMapping out;
  // The document moves into out before Checker takes a reference to it. Entries hold copied keys
  // and node ids, not pointers into the document, so they stay right when out is moved into the
  // Result.
  out.document_ = std::move(*document);
  const YamlDocument& doc = out.document_;
  if (!doc.has_root()) return out;
  if (doc.node(doc.root()).kind != YamlNodeKind::mapping) return fail("it is not one YAML mapping");
  Checker checker{doc, std::nullopt};
  checker.visit(doc.root());
  if (checker.problem) return fail(std::move(*checker.problem));
  if (auto problem = source_problem(doc, text)) return fail(std::move(*problem));
  const YamlNode& root = doc.node(doc.root());
  for (std::uint32_t key_id = root.first; key_id != kNoNode;) {
    const std::uint32_t value_id = doc.node(key_id).next;
    out.entries_.push_back({std::string(doc.text(resolved(doc, key_id))), value_id});
    if (value_id == kNoNode) break;
    key_id = doc.node(value_id).next;
  }
  return out;
}

// Goes through all nodes of the document, not only a root mapping, so keys and nested items are
// checked too and the text need not be a mapping.
std::optional<std::string> yaml_plain_texts_alike_problem(std::string_view text) {
  auto document = YamlDocument::parse(text);
  if (!document) return "it does not read as YAML (" + std::string(document.error().outermost()) + ")";
  for (std::size_t i = 0; i < document->node_count(); ++i) {
    const YamlNode& node = document->node(static_cast<std::uint32_t>(i));
    if (node.kind != YamlNodeKind::scalar || node.style != YamlStyle::plain || !document->tag(node).empty())
      continue;
    const std::string_view scalar = document->text(node);
    // A plain true is no text to this codec either, so it passes; the problem is a text here that
    // others type differently, as with NO.
    const bool text_here = type_plain_scalar(scalar).kind == YamlScalarKind::string;
    if (text_here && yaml_text_needs_quotes(scalar))
      return fmt::format(
          "the text {} at {} is written plain, which YAML 1.1 or 1.2 readers read as another "
          "value",
          debug_quoted(scalar), line_of(node));
  }
  return std::nullopt;
}

}  // namespace tavrin::codec
