/*
 * Turns small structs into the sidecar's JSON lines and error bodies. Each struct has a describe
 * template that lists its members in the order they are written, and codec::to_json_text produces
 * the text from it. Transcription events pass through the Event variant, which adds the "type"
 * member; the ready line and the error body go out untagged.
 */
#include "events.h"

#include <cstdint>
#include <variant>

#include "codec/json_write.h"

namespace tavrin::wirrel {
namespace {

using codec::field;

struct ReadySignal {
  std::string status;
  std::uint16_t port = 0;
};
template <class V>
void describe(V& v, ReadySignal& r) {
  v.record("ReadySignal");
  v(field("status", r.status));
  v(field("port", r.port));
}

struct ProgressEvent {
  std::int32_t progress = 0;
};
template <class V>
void describe(V& v, ProgressEvent& r) {
  // This name is the event's "type" on the wire, as in the other event structs, so changing it
  // changes what clients read.
  v.record("progress");
  v(field("progress", r.progress));
}

struct SegmentEvent {
  double start = 0;
  double end = 0;
  std::string text;
};
template <class V>
void describe(V& v, SegmentEvent& r) {
  v.record("segment");
  v(field("start", r.start));
  v(field("end", r.end));
  v(field("text", r.text));
}

struct ResultEvent {
  std::string text;
};
template <class V>
void describe(V& v, ResultEvent& r) {
  v.record("result");
  v(field("text", r.text));
}

struct ErrorEvent {
  std::string message;
};
template <class V>
void describe(V& v, ErrorEvent& r) {
  v.record("error");
  v(field("message", r.message));
}

struct Event {
  // line() takes only these alternatives; a new kind of event has to be added here.
  std::variant<ProgressEvent, SegmentEvent, ResultEvent, ErrorEvent> kind;
};
template <class V>
void describe(V& v, Event& r) {
  v.tagged("WirrelEvent", "type", r.kind);
}

struct ErrorDetail {
  std::string code;
  std::string message;
};
template <class V>
void describe(V& v, ErrorDetail& r) {
  v.record("ErrorDetail");
  v(field("code", r.code));
  v(field("message", r.message));
}

struct ErrorBody {
  ErrorDetail error;
};
template <class V>
void describe(V& v, ErrorBody& r) {
  v.record("ErrorBody");
  v(field("error", r.error));
}

// JSON escapes line feeds inside strings, so the one added here is the only raw one and an event
// stays on one line.
std::string line(Event event) {
  return codec::to_json_text(event) + "\n";
}

}  // namespace

std::string ready_line(std::uint16_t port) {
  return codec::to_json_text(ReadySignal{"ready", port}) + "\n";
}

std::string progress_line(int percent) {
  return line({ProgressEvent{percent}});
}

std::string segment_line(double start, double end, std::string_view text) {
  return line({SegmentEvent{start, end, std::string(text)}});
}

std::string result_line(std::string_view text) {
  return line({ResultEvent{std::string(text)}});
}

std::string error_line(std::string_view message) {
  return line({ErrorEvent{std::string(message)}});
}

std::string error_body(std::string_view code, std::string_view message) {
  // No line feed here: this is a whole response body, not one line of a stream.
  return codec::to_json_text(ErrorBody{{std::string(code), std::string(message)}});
}

}  // namespace tavrin::wirrel
