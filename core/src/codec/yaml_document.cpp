/*
 * Turns libyaml's events into the flat node array and shared text arena of a YamlDocument. The
 * builder pulls events in a loop: `add` appends a node and links it to the innermost open
 * collection, while start and end events push and pop a stack of those collections. Nodes refer to
 * each other by index and to their text by arena offset, so both stores may grow while building. A
 * failed parse discards the half-built document.
 */
#include "codec/yaml_document.h"

#include "codec/yaml_events.h"

#include <yaml.h>

#include <fmt/core.h>

#include <algorithm>
#include <unordered_map>

namespace tavrin::codec {

std::string yaml_position_suffix(std::uint32_t line, std::uint32_t column) {
  if (line == 0 && column == 0) return {};
  return fmt::format(" at line {} column {}", line + 1, column + 1);
}

namespace {

std::string libyaml_error_text(const yaml_parser_t& p) {
  std::string out = p.problem ? p.problem : "unknown YAML error";
  const auto& pm = p.problem_mark;
  // A mark of 0, 0 looks the same as one never set, so the text then falls back to the offset, if
  // there is one.
  if (pm.line != 0 || pm.column != 0) {
    out += yaml_position_suffix(static_cast<std::uint32_t>(pm.line), static_cast<std::uint32_t>(pm.column));
  } else if (p.problem_offset != 0) {
    out += fmt::format(" at position {}", p.problem_offset);
  }
  if (p.context) {
    out += ", ";
    out += p.context;
    const auto& cm = p.context_mark;
    if ((cm.line != 0 || cm.column != 0) && (cm.line != pm.line || cm.column != pm.column))
      out += yaml_position_suffix(static_cast<std::uint32_t>(cm.line), static_cast<std::uint32_t>(cm.column));
  }
  return out;
}

struct Event {
  yaml_event_t e;
  // Set only after a successful parse call, so the destructor frees an event exactly when one was
  // filled in.
  bool live = false;
  ~Event() {
    if (live) yaml_event_delete(&e);
  }
};

}  // namespace

class YamlDocumentBuilder {
 public:
  explicit YamlDocumentBuilder(YamlDocument& doc) : doc_(doc) {}

  Result<> run(std::string_view text) {
    yaml_parser_t parser;
    if (!yaml_parser_initialize(&parser)) return fail("could not start the YAML parser");
    struct Closer {
      yaml_parser_t* p;
      ~Closer() { yaml_parser_delete(p); }
    } closer{&parser};
    // libyaml reads from this memory without copying it, so `text` must stay alive for the whole
    // loop.
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    doc_.arena_.reserve(text.size());
    text_ = text;
    // libyaml counts from after a byte-order mark.
    first_byte_ = byte_at_ = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    int documents = 0;
    for (;;) {
      Event ev;
      if (!yaml_parser_parse(&parser, &ev.e)) return fail(libyaml_error_text(parser));
      ev.live = true;
      const auto& e = ev.e;
      const auto line = static_cast<std::uint32_t>(e.start_mark.line);
      const auto column = static_cast<std::uint32_t>(e.start_mark.column);
      switch (e.type) {
        case YAML_STREAM_END_EVENT:
          return {};
        case YAML_DOCUMENT_START_EVENT:
          if (++documents > 1)
            return fail("deserializing from YAML containing more than one document is not supported");
          break;
        case YAML_SCALAR_EVENT: {
          auto id = add(YamlNodeKind::scalar, libyaml_scalar_style(e.data.scalar.style), line, column,
                        reinterpret_cast<const char*>(e.data.scalar.tag));
          auto& n = doc_.nodes_[id];
          n.source_begin = byte_at(e.start_mark.index);
          n.source_end = byte_at(e.end_mark.index);
          // Read after `add`, which may have put the tag into the same arena: with an empty arena,
          // the tag `!t` takes bytes 0 and 1 and the text begins at 2.
          n.text_begin = static_cast<std::uint32_t>(doc_.arena_.size());
          n.text_size = static_cast<std::uint32_t>(e.data.scalar.length);
          doc_.arena_.append(reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length);
          // An anchor name used again replaces the earlier entry, so an alias means the latest
          // completed node of that name.
          if (e.data.scalar.anchor) anchors_[reinterpret_cast<const char*>(e.data.scalar.anchor)] = id;
          break;
        }
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT: {
          const bool seq = e.type == YAML_SEQUENCE_START_EVENT;
          // Counts the collections already open: the 128th nested one is accepted with 127 open,
          // the 129th is refused.
          if (open_.size() >= static_cast<std::size_t>(kYamlRecursionLimit))
            return fail("recursion limit exceeded" + yaml_position_suffix(line, column));
          const bool flow = seq ? e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE
                                : e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE;
          const auto* tag = seq ? e.data.sequence_start.tag : e.data.mapping_start.tag;
          const auto* anchor = seq ? e.data.sequence_start.anchor : e.data.mapping_start.anchor;
          auto id = add(seq ? YamlNodeKind::sequence : YamlNodeKind::mapping,
                        flow ? YamlStyle::flow : YamlStyle::block, line, column,
                        reinterpret_cast<const char*>(tag));
          doc_.nodes_[id].source_begin = byte_at(e.start_mark.index);
          // Pushed only after `add`, which would otherwise link the node to itself as its own
          // child. The anchor is copied because the event is freed at the end of this pass.
          open_.push_back({id, kNoNode, anchor ? reinterpret_cast<const char*>(anchor) : std::string()});
          break;
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT: {
          auto done = std::move(open_.back());
          open_.pop_back();
          doc_.nodes_[done.id].source_end = byte_at(e.end_mark.index);
          // Anchors become usable once their node is complete, so an alias never names its
          // own ancestor and no cycle can form.
          if (!done.anchor.empty()) anchors_[done.anchor] = done.id;
          break;
        }
        case YAML_ALIAS_EVENT: {
          auto it = anchors_.find(reinterpret_cast<const char*>(e.data.alias.anchor));
          if (it == anchors_.end()) return fail("unknown anchor" + yaml_position_suffix(line, column));
          auto id = add(YamlNodeKind::alias, YamlStyle::plain, line, column, nullptr);
          // `first` holds the target's index here, not a child; the target was added earlier, so
          // its index is lower than the alias's.
          doc_.nodes_[id].first = it->second;
          doc_.nodes_[id].source_begin = byte_at(e.start_mark.index);
          doc_.nodes_[id].source_end = byte_at(e.end_mark.index);
          break;
        }
        default:
          break;
      }
    }
  }

 private:
  struct Open {
    std::uint32_t id;
    std::uint32_t last_child;
    std::string anchor;
  };

  // Appends a node and hooks it on as the last child of the innermost open collection, without
  // walking the siblings, thanks to `last_child`. For `[a, b]` the sequence is 0, a becomes 1 and
  // the sequence's `first`, b becomes 2 and a's `next`, and `size` ends at 2. The first node added
  // gets index 0, which `root` relies on.
  std::uint32_t add(YamlNodeKind kind, YamlStyle style, std::uint32_t line, std::uint32_t column,
                    const char* tag) {
    auto id = static_cast<std::uint32_t>(doc_.nodes_.size());
    YamlNode n;
    n.kind = kind;
    n.style = style;
    n.line = line;
    n.column = column;
    if (tag) {
      std::string_view t(tag);
      n.tag_begin = static_cast<std::uint32_t>(doc_.arena_.size());
      n.tag_size = static_cast<std::uint32_t>(t.size());
      doc_.arena_.append(t);
    }
    doc_.nodes_.push_back(n);
    if (!open_.empty()) {
      auto& parent = open_.back();
      if (parent.last_child == kNoNode) {
        doc_.nodes_[parent.id].first = id;
      } else {
        doc_.nodes_[parent.last_child].next = id;
      }
      parent.last_child = id;
      ++doc_.nodes_[parent.id].size;
    }
    return id;
  }

  // The byte offset of libyaml's mark, which counts characters (a line break of CR LF as two).
  // Marks come in order, so the count goes on from the last one asked.
  std::uint32_t byte_at(std::size_t character) {
    // The count only runs forward, so a mark behind the last one starts over from the first byte.
    if (character < char_at_) {
      char_at_ = 0;
      byte_at_ = first_byte_;
    }
    // In `é: x` the x is character 3: é takes two bytes, colon and space one each, so the result
    // is 4.
    while (char_at_ < character && byte_at_ < text_.size()) {
      const auto lead = static_cast<unsigned char>(text_[byte_at_]);
      byte_at_ += lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xE  ? 3
                  : (lead >> 3) == 0x1E ? 4
                                        : 1;
      ++char_at_;
    }
    // A multi-byte lead near the end can step past the text, so the result is held to its size.
    return static_cast<std::uint32_t>(std::min(byte_at_, text_.size()));
  }

  YamlDocument& doc_;
  std::string_view text_;
  std::size_t char_at_ = 0, byte_at_ = 0, first_byte_ = 0;
  std::vector<Open> open_;
  std::unordered_map<std::string, std::uint32_t> anchors_;
};

Result<YamlDocument> YamlDocument::parse(std::string_view text) {
  YamlDocument doc;
  YamlDocumentBuilder builder(doc);
  if (auto r = builder.run(text); !r) return fail(std::move(r.error()));
  return doc;
}

}  // namespace tavrin::codec
