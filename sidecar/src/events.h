// The lines and bodies the sidecar writes: newline-delimited transcription events (one JSON
// object per line, "type" naming the event) and the JSON error bodies of refused requests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin::wirrel {

// {"status":"ready","port":N} and a line feed: the first line on standard output, once the
// sidecar accepts connections.
std::string ready_line(std::uint16_t port);

// {"type":"progress","progress":42} and a line feed.
std::string progress_line(int percent);
// {"type":"segment","start":0.0,"end":1.0,"text":" Hello"} and a line feed; times in seconds.
std::string segment_line(double start, double end, std::string_view text);
// {"type":"result","text":"..."} and a line feed.
std::string result_line(std::string_view text);
// {"type":"error","message":"..."} and a line feed.
std::string error_line(std::string_view message);

// {"error":{"code":"invalid_audio","message":"..."}}: the body of a refused request. The code is
// a fixed word clients may look for ("invalid_audio", "invalid_request", "model_not_loaded").
std::string error_body(std::string_view code, std::string_view message);

}  // namespace tavrin::wirrel
