// A YAML writer on the libyaml emitter: one implicit block document, indentation 2, no line
// folding, UTF-8 written unescaped. Values are written in order; `finish` gives the text.
//
// Texts follow the record rules: a text with a line feed is a literal block (double quotes
// where a block cannot hold it), a text that a YAML 1.1 or 1.2 reader would read back as
// something else or refuse (null, booleans yes/no/on/off among them, numbers with "_",
// sexagesimal or octal, the empty text, 0123, "=", "<<", a date the calendar does not have:
// yaml_text_needs_quotes) is single-quoted, anything else (a date that reads as that date) plain
// where YAML allows it. Every call returns the emitter's error once it has failed. Not copyable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "codec/yaml_document.h"

namespace tavrin::codec {

class YamlValue;

class YamlEmitter {
 public:
  YamlEmitter();
  ~YamlEmitter();
  YamlEmitter(const YamlEmitter&) = delete;
  YamlEmitter& operator=(const YamlEmitter&) = delete;

  Result<> begin_mapping();
  Result<> end_mapping();
  Result<> begin_sequence();
  Result<> end_sequence();
  Result<> empty_sequence();  // []
  Result<> empty_mapping();   // {}

  // A scalar in the given style (plain lets the emitter choose the simplest form that
  // reads back); `tag` is written when not empty.
  Result<> scalar(std::string_view value, YamlStyle style, std::string_view tag = {});
  Result<> text(std::string_view value);
  Result<> null_value();
  Result<> boolean(bool value);
  Result<> integer(std::int64_t value);
  Result<> unsigned_integer(std::uint64_t value);
  Result<> floating(double value);
  Result<> value(const YamlValue& value);

  // Ends the document and the stream and gives the text; the emitter is done afterwards.
  Result<std::string> finish();

  struct Impl;  // libyaml state, private to the .cpp

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrin::codec
