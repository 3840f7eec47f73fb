/*
 * Starts the speech sidecar, learns its port from the first line of its standard output, and keeps
 * both of its output streams drained on background threads. spawn_wirrel sets the error-output
 * reader going before it waits for the ready line, then hands the standard-output reader to a
 * second thread. The reader thread and the callers share one WirrelStderrCapture: `mu` guards the
 * text, while `progress_mu` guards the first line and the end flag that waiters watch. No function
 * here holds both locks at once, so they have no order between them.
 */
#include "integrations/transcription/wirrel_process.h"

#include "base/log.h"
#include "codec/json_read.h"
#include "platform/host.h"
#include "platform/line_reader.h"
#include "platform/program_lookup.h"
#include "platform/thread_group.h"
#include "text/trim.h"
#include "text/utf8.h"

namespace tavrin::integrations::transcription {

namespace {

constexpr std::string_view kLog = "tavrin::integrations::transcription::wirrel";
constexpr std::size_t kReadBuffer = 8192;
constexpr std::string_view kLanguageMarker = "auto-detected language:";
// How often a reader waiting for a line looks whether it is to stop: a grandchild of the sidecar
// may hold a stream open after the sidecar is killed.
constexpr std::chrono::milliseconds kStopCheck{200};

// Parsed from the ready line. The 16-bit port makes a larger number, such as 70000, a parse error;
// the status word is read but decides nothing.
struct ReadySignal {
  std::string status;
  std::uint16_t port = 0;
};

template <class V>
void describe(V& v, ReadySignal& r) {
  v.record("ReadySignal");
  v(codec::field("status", r.status));
  v(codec::field("port", r.port));
}

// At most `limit` bytes of `text`, cut back to the start of a character.
std::string cut_to_char_boundary(std::string text, std::size_t limit) {
  // Past this check `limit` is a valid index, which the loop below relies on when it reads
  // text[cut].
  if (text.size() <= limit) return text;
  // With limit 4096 and a two-byte character at bytes 4095 and 4096, byte 4096 is a continuation
  // byte, so the cut steps back to 4095 and the whole character goes.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

void set_first_line(WirrelStderrCapture& capture, std::string line) {
  std::lock_guard lock(capture.progress_mu);
  // The first call wins. Later lines, and the empty one from set_ended, must not replace what a
  // failed start is going to show.
  if (capture.first_done) return;
  capture.first_line = std::move(line);
  capture.first_done = true;
  capture.progress_cv.notify_all();
}

void set_ended(WirrelStderrCapture& capture) {
  // Releases anyone waiting for a first line that never came. It locks progress_mu itself, and
  // std::mutex is not recursive, so it has to run before the lock below is taken.
  set_first_line(capture, {});
  std::lock_guard lock(capture.progress_mu);
  capture.ended = true;
  capture.progress_cv.notify_all();
}

// The next line, unless `stop` is asked for first (then timed_out).
platform::LineReader::Status read_line_unless_stopped(platform::LineReader& reader, std::string& line,
                                                      const std::stop_token& stop) {
  while (true) {
    const auto status = reader.read_line(line, std::chrono::steady_clock::now() + kStopCheck);
    // A stop is looked at only after a read times out, so an idle stream notices it within about
    // 200 ms, while a line, an error or the end of the stream is returned at once.
    if (status != platform::LineReader::Status::timed_out || stop.stop_requested()) return status;
  }
}

// Drains the error output from the start, so a sidecar that writes much before its ready line
// never stalls on a full pipe. A line that is not UTF-8 is logged in repaired form and kept out
// of the capture.
void read_stderr(platform::LineReader reader, std::shared_ptr<WirrelStderrCapture> capture,
                 const std::stop_token& stop) {
  std::string line;
  while (read_line_unless_stopped(reader, line, stop) == platform::LineReader::Status::line) {
    const bool text = text::is_valid_utf8(line);
    // A first line that is not UTF-8 still counts as the first: it is recorded as empty, and a
    // later readable line does not take its place.
    set_first_line(*capture, text ? cut_to_char_boundary(line, kWirrelFirstStderrLineBytes) : std::string());
    TV_DEBUG(kLog, "wirrel stderr: {}", text::trim_ascii(text ? line : text::utf8_lossy(line)));
    if (!text) continue;
    std::lock_guard lock(capture->mu);
    // The size is tested before the append, so the last line kept may pass the limit: 8191 bytes
    // held plus a line of 1000 gives 9191, and the next line is dropped. Lines go in with their
    // newline, on which take_detected_language splits.
    if (capture->text.size() < kWirrelStderrCaptureBytes) capture->text += line;
  }
  // Reached on end of stream, read error or stop alike, so a waiter is released however the loop
  // ended.
  set_ended(*capture);
}

// Keeps reading standard output after the ready line, from the same buffer; nothing is kept.
void read_stdout(platform::LineReader reader, const std::stop_token& stop) {
  std::string line;
  while (read_line_unless_stopped(reader, line, stop) == platform::LineReader::Status::line) {
    TV_LOG(log::Level::trace, kLog, "wirrel stdout: {}", text::trim_ascii(text::utf8_lossy(line)));
  }
}

// The first error-output line of a sidecar that has been stopped, or empty text.
std::string first_stderr_line(WirrelStderrCapture& capture, std::chrono::milliseconds limit) {
  std::unique_lock lock(capture.progress_mu);
  // A sidecar that wrote nothing does not cost the full limit, since set_ended also sets
  // first_done.
  capture.progress_cv.wait_for(lock, limit, [&] { return capture.first_done; });
  return capture.first_done ? capture.first_line : std::string();
}

}  // namespace

WirrelProcess::WirrelProcess(platform::SidecarChild child_, std::optional<platform::ProcessGroupKill> job_,
                             std::shared_ptr<WirrelStderrCapture> captured_stderr_, std::uint16_t port_,
                             bool no_gpu_, std::unique_ptr<platform::ThreadGroup> readers_)
    : child(std::move(child_)),
      job(std::move(job_)),
      captured_stderr(std::move(captured_stderr_)),
      port(port_),
      no_gpu(no_gpu_),
      readers(std::move(readers_)) {}

// The body runs before any member is destroyed. Members then go in reverse order: the readers are
// joined first, then the capture, the group handle and the child go.
WirrelProcess::~WirrelProcess() {
  kill_wirrel(*this);
}

Result<std::filesystem::path> find_wirrel_binary() {
  std::error_code ec;
  auto exe = platform::current_executable_path(ec);
  if (ec) return fail("Failed to get executable path: " + ec.message());
  if (!exe.has_parent_path()) return fail("No parent directory for executable");
  auto dir = exe.parent_path();
  auto found = platform::program_name_candidates(dir, "wirrel");
  if (!found) {
    std::string message = "Bundled wirrel not found beside the executable in " + dir.string();
    TV_ERROR(kLog, "{}", message);
    return fail(std::move(message));
  }
  TV_INFO(kLog, "Using bundled wirrel from: {}", found->string());
  return *found;
}

// The default for WirrelSpawnOptions::tie; spawn_wirrel treats an error from it as a warning, not
// as a failed start.
Result<platform::ProcessGroupKill> tie_to_kill_on_close_job(platform::SidecarChild& child) {
  return child.group_kill_on_close();
}

Result<std::unique_ptr<WirrelProcess>> spawn_wirrel(const std::filesystem::path& executable,
                                                    const std::optional<std::filesystem::path>& ffmpeg,
                                                    bool no_gpu, const WirrelSpawnOptions& options) {
  TV_INFO(kLog, "Spawning wirrel at {} (no_gpu={})", executable.string(), no_gpu);
  // Port 0 leaves the number open until the sidecar has bound one, which is why the port can only
  // come from the ready line.
  platform::SidecarSpec spec{executable, {"serve", "--port", "0"}, {}};
  if (ffmpeg) {
    TV_INFO(kLog, "Setting WIRREL_FFMPEG_PATH={}", ffmpeg->string());
    spec.env.emplace_back("WIRREL_FFMPEG_PATH", ffmpeg->string());
  }
  auto started = platform::SidecarChild::start(spec);
  if (!started) {
    return fail(started.error().flattened("Failed to spawn wirrel binary at " + executable.string()));
  }
  platform::SidecarChild child = std::move(*started);

  std::optional<platform::ProcessGroupKill> job;
  auto tied = options.tie ? options.tie(child) : tie_to_kill_on_close_job(child);
  if (tied) {
    job.emplace(std::move(*tied));
  } else {
    TV_WARN(kLog, "wirrel (pid {}) is not tied to this daemon and may outlive it: {}", child.pid(),
            tied.error().to_string());
  }

  // Shared, because the reader thread holds its own reference beside the one that goes into the
  // WirrelProcess.
  auto capture = std::make_shared<WirrelStderrCapture>();
  // Stopped and joined on every way out of a failed start, after the child is killed.
  auto readers = std::make_unique<platform::ThreadGroup>();
  const int err = child.take_stderr();
  // With no stream or no thread, nobody else would mark the capture as ended, and
  // first_stderr_line and wait_for_wirrel_stderr_end would sit out their limits.
  if (err < 0 ||
      !readers->start([reader = platform::LineReader(err, kReadBuffer), capture](
                          std::stop_token stop) mutable { read_stderr(std::move(reader), capture, stop); }))
    set_ended(*capture);

  int out = child.take_stdout();
  if (out < 0) return fail("Failed to get wirrel stdout");
  platform::LineReader reader(out, kReadBuffer);
  std::string line;
  auto status = reader.read_line(line, std::chrono::steady_clock::now() + options.ready_limit);

  std::optional<std::string> failure;
  std::optional<ReadySignal> ready;
  // End of stream has no branch of its own: the line then goes through the UTF-8 and JSON checks,
  // so a sidecar that exits without a word is reported as a parse failure.
  if (status == platform::LineReader::Status::error) {
    failure = "Failed to read wirrel ready signal: " + reader.error_text();
  } else if (status == platform::LineReader::Status::timed_out) {
    // The cast drops fractions, so a limit of 1500 ms is reported as "1s".
    failure = "Failed to read wirrel ready signal: no ready line within " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(options.ready_limit).count()) +
              "s";
  } else if (!text::is_valid_utf8(line)) {
    failure = "Failed to read wirrel ready signal: stream did not contain valid UTF-8";
  } else if (auto parsed = codec::from_json_text<ReadySignal>(line); !parsed) {
    failure = "Failed to parse wirrel ready signal: " + parsed.error().to_string();
  } else {
    ready = *parsed;
  }
  if (failure) {
    // Nothing may be left running after a failed start: the group ends as the job would end it.
    child.kill_and_wait();
    // Asked for after the kill, because the dead sidecar's stream normally ends and the reader
    // thread can then settle the first line quickly.
    std::string first = first_stderr_line(*capture, options.first_stderr_line_limit);
    if (!first.empty()) *failure += "\n\nwirrel stderr: " + std::string(text::trim_ascii(first));
    return fail(std::move(*failure));
  }

  TV_INFO(kLog, "Wirrel ready on port {}", ready->port);
  // Moving the reader takes along bytes already buffered behind the ready line. If the thread
  // cannot start, the sidecar is still handed out, with a warning.
  if (!readers->start([reader = std::move(reader)](std::stop_token stop) mutable {
        read_stdout(std::move(reader), stop);
      }))
    TV_WARN(kLog, "wirrel's standard output is not drained: no thread for it");
  return std::make_unique<WirrelProcess>(std::move(child), std::move(job), std::move(capture), ready->port,
                                         no_gpu, std::move(readers));
}

std::string wirrel_base_address(const WirrelProcess& process) {
  return "http://127.0.0.1:" + std::to_string(process.port);
}

bool wirrel_process_is_alive(WirrelProcess& process) {
  return process.child.running();
}

std::string wirrel_stderr_text(const WirrelProcess& process) {
  // The reader thread may still be appending, so the trimmed copy is made under the lock.
  std::lock_guard lock(process.captured_stderr->mu);
  return std::string(text::trim_ascii(process.captured_stderr->text));
}

std::optional<std::string> take_detected_language(WirrelProcess& process) {
  auto& capture = *process.captured_stderr;
  // `rest`, `line` and `word` are views into capture.text, so the lock stays held until the word
  // is copied and the text cleared.
  std::lock_guard lock(capture.mu);
  std::optional<std::string> language;
  std::string_view rest = capture.text;
  while (!language && !rest.empty()) {
    auto nl = rest.find('\n');
    // On a last line without a newline `nl` is npos, and substr then takes all that remains.
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    auto at = line.find(kLanguageMarker);
    if (at == std::string_view::npos) continue;
    // From "whisper: auto-detected language:   de (p = 0.97)" this leaves "de (p = 0.97)", and the
    // first word is "de". An empty word lets the search go on to the next line.
    std::string_view after = text::trim_ascii(line.substr(at + kLanguageMarker.size()));
    std::string_view word = after.substr(0, after.find_first_of(" \t\r\n\v\f"));
    if (!word.empty()) language = std::string(word);
  }
  // Emptying also makes room: a capture that was full accepts new lines again.
  capture.text.clear();
  return language;
}

bool wait_for_wirrel_stderr_end(const WirrelProcess& process, std::chrono::milliseconds limit) {
  auto& capture = *process.captured_stderr;
  std::unique_lock lock(capture.progress_mu);
  // Returns true at once when the end was already seen; the flag is never reset.
  return capture.progress_cv.wait_for(lock, limit, [&] { return capture.ended; });
}

// May run more than once on the same record, since the destructor calls it again after an explicit
// kill.
void kill_wirrel(WirrelProcess& process) {
  TV_DEBUG(kLog, "Killing wirrel process");
  process.child.kill_and_wait();
}

}  // namespace tavrin::integrations::transcription
