/*
 * Writes YAML by passing events to libyaml's emitter, which appends its output to a string. The
 * public calls go through `Impl`, where the first value opens the stream and the document, and
 * `emit` hands events over and remembers a failure. `value` walks a whole YamlValue by recursion
 * through `ValueWriter` and `write_value`. Begin and end calls must pair up, and `finish` comes
 * last, closing the document and giving up the string.
 */
#include "codec/yaml_emitter.h"

#include <yaml.h>

#include <string>
#include <variant>

#include "codec/yaml_scalar.h"
#include "codec/yaml_value.h"

namespace tavrin::codec {

namespace {

// libyaml's initialisers copy the bytes and do not write to them, so dropping const leaves the
// source unchanged.
yaml_char_t* bytes(std::string_view s) {
  return reinterpret_cast<yaml_char_t*>(const_cast<char*>(s.data()));
}

int write_to_string(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

// The style a text needs to read back as the same text, tagged or not.
YamlStyle text_style(std::string_view value) {
  // Tested first: a text with a line feed becomes a literal block even if it would also need
  // quotes. `hello` stays plain, `no` gets single quotes.
  if (value.find('\n') != std::string_view::npos) return YamlStyle::literal;
  if (yaml_text_needs_quotes(value)) return YamlStyle::single_quoted;
  return YamlStyle::plain;
}

yaml_scalar_style_t libyaml_style(YamlStyle s) {
  switch (s) {
    case YamlStyle::single_quoted:
      return YAML_SINGLE_QUOTED_SCALAR_STYLE;
    case YamlStyle::double_quoted:
      return YAML_DOUBLE_QUOTED_SCALAR_STYLE;
    case YamlStyle::literal:
      return YAML_LITERAL_SCALAR_STYLE;
    case YamlStyle::folded:
      return YAML_FOLDED_SCALAR_STYLE;
    default:
      // Plain ends up here: libyaml then starts from plain and turns to quotes where plain would
      // not parse, as with `a: b`.
      return YAML_ANY_SCALAR_STYLE;
  }
}

}  // namespace

struct YamlEmitter::Impl {
  yaml_emitter_t emitter;
  std::string out;
  bool started = false;
  bool failed = false;
  std::string problem;

  Impl() {
    yaml_emitter_initialize(&emitter);
    // libyaml keeps the address of `out`, so an Impl must not be moved or copied; the unique_ptr
    // holds it at one place on the heap.
    yaml_emitter_set_output(&emitter, write_to_string, &out);
    yaml_emitter_set_unicode(&emitter, 1);
    yaml_emitter_set_width(&emitter, -1);
    yaml_emitter_set_indent(&emitter, 2);
  }
  ~Impl() { yaml_emitter_delete(&emitter); }

  Result<> error() {
    failed = true;
    if (problem.empty()) problem = emitter.problem ? emitter.problem : "YAML writer error";
    return fail(problem);
  }

  // Takes over the event whatever the outcome, so callers must not delete it.
  Result<> emit(yaml_event_t& e) {
    if (failed) {
      yaml_event_delete(&e);
      return fail(problem);
    }
    // libyaml holds back some events to look ahead, so an error seen here may belong to an earlier
    // call.
    if (!yaml_emitter_emit(&emitter, &e)) return error();  // the emitter frees the event
    return {};
  }

  // Opens the stream and document on first use. `started` is set before emitting, so a failed
  // start is not tried again and later calls meet the stored error.
  Result<> start() {
    if (started) return {};
    started = true;
    yaml_event_t e;
    yaml_stream_start_event_initialize(&e, YAML_UTF8_ENCODING);
    if (auto r = emit(e); !r) return r;
    yaml_document_start_event_initialize(&e, nullptr, nullptr, nullptr, 1);
    return emit(e);
  }

  Result<> scalar(std::string_view value, YamlStyle style, std::string_view tag) {
    if (auto r = start(); !r) return r;
    yaml_event_t e;
    // libyaml needs the tag to end in a zero byte, which a string_view does not promise.
    std::string tag_copy(tag);
    // Without a tag both flags are 1 and libyaml may leave the tag out; with one they are 0, so
    // `!foo` on 5 is written as `!foo 5`.
    const int implicit = tag.empty() ? 1 : 0;
    if (!yaml_scalar_event_initialize(&e, nullptr, tag.empty() ? nullptr : bytes(tag_copy), bytes(value),
                                      static_cast<int>(value.size()), implicit, implicit,
                                      libyaml_style(style)))
      return fail("YAML text is not valid UTF-8");
    return emit(e);
  }

  Result<> begin(bool mapping, bool flow, std::string_view tag) {
    if (auto r = start(); !r) return r;
    yaml_event_t e;
    std::string tag_copy(tag);
    yaml_char_t* t = tag.empty() ? nullptr : bytes(tag_copy);
    const int implicit = tag.empty() ? 1 : 0;
    if (mapping) {
      yaml_mapping_start_event_initialize(&e, nullptr, t, implicit,
                                          flow ? YAML_FLOW_MAPPING_STYLE : YAML_BLOCK_MAPPING_STYLE);
    } else {
      yaml_sequence_start_event_initialize(&e, nullptr, t, implicit,
                                           flow ? YAML_FLOW_SEQUENCE_STYLE : YAML_BLOCK_SEQUENCE_STYLE);
    }
    return emit(e);
  }

  Result<> end(bool mapping) {
    yaml_event_t e;
    if (mapping) {
      yaml_mapping_end_event_initialize(&e);
    } else {
      yaml_sequence_end_event_initialize(&e);
    }
    return emit(e);
  }
};

YamlEmitter::YamlEmitter() : impl_(std::make_unique<Impl>()) {}
// Defined here because the unique_ptr can only delete an Impl whose full definition is visible.
YamlEmitter::~YamlEmitter() = default;

Result<> YamlEmitter::begin_mapping() {
  return impl_->begin(true, false, {});
}
Result<> YamlEmitter::end_mapping() {
  return impl_->end(true);
}
Result<> YamlEmitter::begin_sequence() {
  return impl_->begin(false, false, {});
}
Result<> YamlEmitter::end_sequence() {
  return impl_->end(false);
}

Result<> YamlEmitter::empty_sequence() {
  if (auto r = impl_->begin(false, true, {}); !r) return r;
  return impl_->end(false);
}

Result<> YamlEmitter::empty_mapping() {
  if (auto r = impl_->begin(true, true, {}); !r) return r;
  return impl_->end(true);
}

Result<> YamlEmitter::scalar(std::string_view value, YamlStyle style, std::string_view tag) {
  return impl_->scalar(value, style, tag);
}

Result<> YamlEmitter::text(std::string_view value) {
  return impl_->scalar(value, text_style(value), {});
}

Result<> YamlEmitter::null_value() {
  return impl_->scalar("null", YamlStyle::plain, {});
}
Result<> YamlEmitter::boolean(bool value) {
  return impl_->scalar(value ? "true" : "false", YamlStyle::plain, {});
}
Result<> YamlEmitter::integer(std::int64_t value) {
  return impl_->scalar(std::to_string(value), YamlStyle::plain, {});
}
Result<> YamlEmitter::unsigned_integer(std::uint64_t value) {
  return impl_->scalar(std::to_string(value), YamlStyle::plain, {});
}
Result<> YamlEmitter::floating(double value) {
  return impl_->scalar(format_yaml_float(value), YamlStyle::plain, {});
}

namespace {

Result<> write_value(YamlEmitter& out, YamlEmitter::Impl& impl, const YamlValue& v, std::string_view tag);

// Writes one alternative of a YamlValue. `tag` belongs to this node alone: items, keys and mapped
// values are written with an empty one.
struct ValueWriter {
  YamlEmitter& out;
  YamlEmitter::Impl& impl;
  std::string_view tag;

  Result<> operator()(std::monostate) { return impl.scalar("null", YamlStyle::plain, tag); }
  Result<> operator()(bool b) { return impl.scalar(b ? "true" : "false", YamlStyle::plain, tag); }
  Result<> operator()(std::int64_t i) { return impl.scalar(std::to_string(i), YamlStyle::plain, tag); }
  Result<> operator()(std::uint64_t u) { return impl.scalar(std::to_string(u), YamlStyle::plain, tag); }
  Result<> operator()(double d) { return impl.scalar(format_yaml_float(d), YamlStyle::plain, tag); }
  // A custom tag does not make a text a text for the reader: "!foo 123" reads as a number.
  Result<> operator()(const std::string& s) { return impl.scalar(s, text_style(s), tag); }
  Result<> operator()(const YamlSequence& seq) {
    if (auto r = impl.begin(false, seq.empty(), tag); !r) return r;
    for (const auto& item : seq)
      if (auto r = write_value(out, impl, item, {}); !r) return r;
    return impl.end(false);
  }
  Result<> operator()(const YamlMapping& map) {
    if (auto r = impl.begin(true, map.empty(), tag); !r) return r;
    for (const auto& e : map.entries()) {
      if (auto r = write_value(out, impl, e.key, {}); !r) return r;
      if (auto r = write_value(out, impl, e.value, {}); !r) return r;
    }
    return impl.end(true);
  }
  // Writes no node of its own: the tag moves on to the inner value, which puts it on its own
  // event.
  Result<> operator()(const YamlTagged& t) { return write_value(out, impl, *t.value, t.tag); }
};

Result<> write_value(YamlEmitter& out, YamlEmitter::Impl& impl, const YamlValue& v, std::string_view tag) {
  return std::visit(ValueWriter{out, impl, tag}, v.storage());
}

}  // namespace

Result<> YamlEmitter::value(const YamlValue& v) {
  return write_value(*this, *impl_, v, {});
}

Result<std::string> YamlEmitter::finish() {
  // Matters when nothing was written before: libyaml then finds a document end where it wants a
  // root value, and `finish` returns that error.
  if (auto r = impl_->start(); !r) return fail(std::move(r.error()));
  yaml_event_t e;
  yaml_document_end_event_initialize(&e, 1);
  if (auto r = impl_->emit(e); !r) return fail(std::move(r.error()));
  yaml_stream_end_event_initialize(&e);
  if (auto r = impl_->emit(e); !r) return fail(std::move(r.error()));
  // Pushes what libyaml still buffers into `out` before the string is handed over.
  if (!yaml_emitter_flush(&impl_->emitter)) return fail(std::move(impl_->error().error()));
  return std::move(impl_->out);
}

}  // namespace tavrin::codec
