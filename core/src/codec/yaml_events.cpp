#include "codec/yaml_events.h"

#include <yaml.h>

namespace tavrin::codec {

struct YamlEventStream::Parser {
  yaml_parser_t parser{};
  yaml_event_t event{};
  bool started = false;  // the parser was initialised
  bool live = false;     // `event` holds an event to free
  bool stopped = false;
  int depth = 0;
  int documents = 0;

  ~Parser() {
    if (live) yaml_event_delete(&event);
    if (started) yaml_parser_delete(&parser);
  }
};

YamlEventStream::YamlEventStream(std::string_view text) : parser_(std::make_unique<Parser>()) {
  Parser& p = *parser_;
  p.started = yaml_parser_initialize(&p.parser) != 0;
  p.stopped = !p.started;
  if (p.started)
    yaml_parser_set_input_string(&p.parser, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

YamlEventStream::~YamlEventStream() = default;

YamlStyle libyaml_scalar_style(int style) {
  switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE:
      return YamlStyle::single_quoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
      return YamlStyle::double_quoted;
    case YAML_LITERAL_SCALAR_STYLE:
      return YamlStyle::literal;
    case YAML_FOLDED_SCALAR_STYLE:
      return YamlStyle::folded;
    default:
      return YamlStyle::plain;
  }
}

bool YamlEventStream::next(YamlEvent& out) {
  Parser& p = *parser_;
  if (p.stopped) return false;
  if (p.live) yaml_event_delete(&p.event);
  p.live = false;
  if (!yaml_parser_parse(&p.parser, &p.event)) return !(p.stopped = true);
  p.live = true;
  const yaml_event_t& e = p.event;
  out = YamlEvent{};
  switch (e.type) {
    case YAML_STREAM_START_EVENT:
      out.kind = YamlEventKind::stream_start;
      break;
    case YAML_STREAM_END_EVENT:
      out.kind = YamlEventKind::stream_end;
      break;
    case YAML_DOCUMENT_START_EVENT:
      if (++p.documents > 1) return !(p.stopped = true);
      out.kind = YamlEventKind::document_start;
      break;
    case YAML_DOCUMENT_END_EVENT:
      out.kind = YamlEventKind::document_end;
      break;
    case YAML_SCALAR_EVENT:
      out.kind = YamlEventKind::scalar;
      out.style = libyaml_scalar_style(e.data.scalar.style);
      out.tagged = e.data.scalar.tag != nullptr;
      out.text = {reinterpret_cast<const char*>(e.data.scalar.value), e.data.scalar.length};
      break;
    case YAML_SEQUENCE_START_EVENT:
    case YAML_MAPPING_START_EVENT: {
      // The document reader refuses the 129th level: that refusal is its to word.
      if (p.depth >= kYamlRecursionLimit) return !(p.stopped = true);
      ++p.depth;
      const bool seq = e.type == YAML_SEQUENCE_START_EVENT;
      out.kind = seq ? YamlEventKind::sequence_start : YamlEventKind::mapping_start;
      const bool flow = seq ? e.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE
                            : e.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE;
      out.style = flow ? YamlStyle::flow : YamlStyle::block;
      out.tagged = (seq ? e.data.sequence_start.tag : e.data.mapping_start.tag) != nullptr;
      break;
    }
    case YAML_SEQUENCE_END_EVENT:
      --p.depth;
      out.kind = YamlEventKind::sequence_end;
      break;
    case YAML_MAPPING_END_EVENT:
      --p.depth;
      out.kind = YamlEventKind::mapping_end;
      break;
    default:  // an alias, or no event
      return !(p.stopped = true);
  }
  return true;
}

}  // namespace tavrin::codec
