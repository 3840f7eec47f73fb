/*
 * Cuts a streamed body into lines at each line feed and decodes each line as one JSON event. The
 * describe overloads give the JSON reader the field names and the tag; read_line does the decoding
 * for both read_chunk and finish. Text after the last line feed waits in carry_ between calls, so
 * finish has to follow the last chunk or an unterminated final line is lost.
 */
#include "integrations/transcription/wirrel_events.h"

#include "base/log.h"
#include "codec/json_read.h"
#include "text/trim.h"
#include "text/utf8.h"

namespace tavrin::integrations::transcription {

template <class V>
void describe(V& v, WirrelEvent::Progress& r) {
  v.record("progress");
  v(codec::field("progress", r.progress));
}

template <class V>
void describe(V& v, WirrelEvent::Segment& r) {
  v.record("segment");
  v(codec::field("start", r.start));
  v(codec::field("end", r.end));
  v(codec::field("text", r.text));
  v(codec::field("speaker", r.speaker));
}

template <class V>
void describe(V& v, WirrelEvent::Result& r) {
  v.record("result");
  v(codec::field("text", r.text));
}

template <class V>
void describe(V& v, WirrelEvent::Error& r) {
  v.record("error");
  v(codec::field("message", r.message));
}

template <class V>
void describe(V& v, WirrelEvent& r) {
  v.tagged("WirrelEvent", "type", r.kind);
}

namespace {

constexpr std::string_view kLog = "tavrin::integrations::transcription::wirrel";

}  // namespace

void WirrelStreamReader::read_line(std::string_view bytes, std::vector<WirrelStreamItem>& out) {
  // Runs on the joined line, not on the chunk: a character cut as c3 | a9 is whole again in carry_
  // by now and is not replaced.
  std::string text = text::utf8_lossy(bytes);
  std::string_view line = text::trim_ascii(text);
  // Trimming also takes off the "\r" of a "\r\n" ending. Blank lines end here without a warning.
  if (line.empty()) return;
  auto event = codec::from_json_text<WirrelEvent>(line);
  if (!event) {
    TV_WARN(kLog, "Failed to parse wirrel event: {} (line: {})", event.error().to_string(), line);
    return;
  }
  out.emplace_back(std::move(*event));
}

std::vector<WirrelStreamItem> WirrelStreamReader::read_chunk(std::string_view chunk) {
  std::vector<WirrelStreamItem> out;
  for (;;) {
    auto nl = chunk.find('\n');
    if (nl == std::string_view::npos) break;
    if (carry_.empty()) {
      read_line(chunk.substr(0, nl), out);
    } else {
      carry_.append(chunk.substr(0, nl));
      read_line(carry_, out);
      carry_.clear();
    }
    chunk.remove_prefix(nl + 1);
  }
  // The rest has no line feed yet. It is appended, not assigned, because a line may span three or
  // more chunks.
  carry_.append(chunk);
  return out;
}

std::vector<WirrelStreamItem> WirrelStreamReader::read_error(std::string_view error) {
  carry_.clear();
  std::vector<WirrelStreamItem> out;
  out.emplace_back(std::string("Error reading wirrel stream chunk: ") + std::string(error));
  return out;
}

std::vector<WirrelStreamItem> WirrelStreamReader::finish() {
  std::vector<WirrelStreamItem> out;
  if (!carry_.empty()) read_line(carry_, out);
  carry_.clear();
  return out;
}

}  // namespace tavrin::integrations::transcription
