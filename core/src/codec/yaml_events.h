// One YAML text read as libyaml's events, one at a time, without building a document tree: for
// readers that take what they need as it passes. The stream stops (next() gives false) at
// anything a reader of events cannot settle alone and the document reader words itself: a
// syntax error, a second document, nesting deeper than the document reader allows, and an
// alias. A reader that meets false reads the text with the document reader instead.
// A flat block mapping of plain scalars and lists of them (the form notes' frontmatter mostly
// takes) is read without libyaml, to the very events libyaml gives for it: libyaml's parse was
// two thirds of a note's read in the index rebuild. Anything else goes to libyaml whole.
// Not copyable; an event's texts live until the next call of next() (the flat form's, as long as
// the text).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "codec/yaml_document.h"

namespace tavrin::codec {

enum class YamlEventKind : std::uint8_t {
  stream_start,
  stream_end,
  document_start,
  document_end,
  scalar,
  sequence_start,
  sequence_end,
  mapping_start,
  mapping_end,
};

struct YamlEvent {
  YamlEventKind kind = YamlEventKind::stream_start;
  YamlStyle style = YamlStyle::plain;  // a scalar's style; block or flow for a collection
  bool tagged = false;                 // written with an explicit tag
  std::string_view text;               // a scalar's text
};

class YamlEventStream {
 public:
  explicit YamlEventStream(std::string_view text);
  ~YamlEventStream();
  YamlEventStream(const YamlEventStream&) = delete;
  YamlEventStream& operator=(const YamlEventStream&) = delete;

  // The next event into `out`; false when the stream stops (see above), and on every call after.
  bool next(YamlEvent& out);
  bool next_is(YamlEventKind kind) {
    YamlEvent e;
    return next(e) && e.kind == kind;
  }

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
  std::vector<YamlEvent> flat_;  // the flat form's events, read without libyaml
  std::size_t flat_next_ = 0;
};

// The events of `text` when it is in the flat form read without libyaml (see above); false
// leaves it to libyaml. For tests that hold the two readers to one answer.
bool read_flat_yaml_events(std::string_view text, std::vector<YamlEvent>& out);

// The style of a libyaml scalar style value (yaml_scalar_style_t).
YamlStyle libyaml_scalar_style(int style);

}  // namespace tavrin::codec
