// The speech sidecar's streamed answer: newline-delimited JSON events, read chunk by chunk as
// the body arrives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tavrin::integrations::transcription {

// The variants of one event line.
struct WirrelProgress {
  std::int32_t progress = 0;  // a percentage
};
struct WirrelSegment {
  double start = 0;  // seconds from the start of the audio
  double end = 0;
  std::string text;
  std::optional<std::int32_t> speaker;
};
struct WirrelResult {
  std::string text;  // the whole transcript
};
struct WirrelError {
  std::string message;
};

// One event line; `type` names the variant ("progress", "segment", "result", "error").
struct WirrelEvent {
  using Progress = WirrelProgress;
  using Segment = WirrelSegment;
  using Result = WirrelResult;
  using Error = WirrelError;
  std::variant<Progress, Segment, Result, Error> kind;
};

// An event, or the text of an error that took a chunk's place.
using WirrelStreamItem = std::variant<WirrelEvent, std::string>;

// Turns body chunks into stream items, in order. A line that arrives in pieces over several
// chunks is put together before it is read; a line that does not decode is logged as a warning
// and dropped, and the lines after it are still read. One reader per response body.
class WirrelStreamReader {
 public:
  // The items of the lines this chunk completes. Invalid UTF-8 is replaced, not refused.
  std::vector<WirrelStreamItem> read_chunk(std::string_view chunk);
  // A transport error in place of a chunk: one item "Error reading wirrel stream chunk: {error}".
  // An unfinished line is dropped with it, since the rest of it will never come.
  std::vector<WirrelStreamItem> read_error(std::string_view error);
  // At the end of the body: the item of a last line that had no line feed, if any.
  std::vector<WirrelStreamItem> finish();

 private:
  void read_line(std::string_view bytes, std::vector<WirrelStreamItem>& out);
  std::string carry_;
};

}  // namespace tavrin::integrations::transcription
