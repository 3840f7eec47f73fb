// `transcribe` without --text-only: the file goes to the service that owns this vault (found
// running, or started for the occasion), is imported as an asset note through the service's
// import route, and is followed on the service's event stream until its transcription ends; the
// transcript is then printed or saved. Messages go to `err`, the transcript to `out`.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "cli/cli.h"
#include "codec/describe.h"

namespace tavrin::cli {

struct DaemonClient {
  std::string base_url;  // "http://127.0.0.1:<port>"
  std::uint16_t port = 0;
  bool spawned = false;  // this command started the service
  bool via_app = false;  // the desktop application brought it up
};

DaemonClient daemon_client_new(std::uint16_t port, bool spawned);

// A running service of this vault (port file, then the default port, then the application),
// else a temporary one started detached with `daemon --port 0 [--idle-shutdown <secs>]`.
boost::asio::awaitable<Result<DaemonClient>> connect_or_start_daemon(
    std::optional<std::uint64_t> idle_shutdown);

// The index of the first occurrence of `needle` in `haystack`; none when absent or longer.
std::optional<std::size_t> find_bytes(std::string_view haystack, std::string_view needle);

// A percentage in its shortest decimal form, right-aligned in three characters ("  5", "2.1").
std::string progress_percent_text(float percent);

// unavailable: the speech model is missing and could not be fetched (the reason says why).
// One asset's progress as this client reads it from an `asset-status-updated` payload; the
// payload's other keys are skipped and the texts are not checked against the status words.
struct AssetProgress {
  std::string file_path;
  std::optional<std::string> status{};
  std::optional<std::string> audio_status{};
  std::optional<std::string> detail{};  // shown with underscores as blanks
  std::optional<float> progress_percent{};
  std::optional<double> transcribed_secs{};
  std::optional<std::string> partial_text{};
  friend bool operator==(const AssetProgress&, const AssetProgress&) = default;
};
template <class V>
void describe(V& v, AssetProgress& r) {
  using codec::field;
  v.record("AssetProgress");
  v(field("file_path", r.file_path));
  v(field("status", r.status).or_default());
  v(field("audio_status", r.audio_status).or_default());
  v(field("detail", r.detail).or_default());
  v(field("progress_percent", r.progress_percent).or_default());
  v(field("transcribed_secs", r.transcribed_secs).or_default());
  v(field("partial_text", r.partial_text).or_default());
}

enum class ProgressOutcome { done, failed, lost, unavailable };

// Reads the service's event stream for one asset: takes the body as it arrives, prints the
// asset's progress to `err`, and tells when its transcription ended.
class ProgressFollower {
 public:
  ProgressFollower(std::string file_path, std::FILE* err) : file_path_(std::move(file_path)), err_(err) {}
  // done or failed once the asset's audio status says so, unavailable once the speech model
  // cannot be had; none while it goes on.
  std::optional<ProgressOutcome> feed(std::string_view chunk);
  // Why the model is unavailable, once feed said so.
  const std::string& reason() const { return reason_; }

 private:
  std::optional<ProgressOutcome> block(std::string_view bytes);

  std::string file_path_;
  std::FILE* err_;
  std::string buffer_;
  double last_percent_ = -1;
  std::string reason_;
};

boost::asio::awaitable<Result<>> transcribe_via_daemon(const Transcribe& cmd, std::FILE* err = stderr,
                                                       std::FILE* out = stdout);

}  // namespace tavrin::cli
