#include "integrations/transcription/wirrel_transcribe.h"

#include <sys/stat.h>

#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
#include <variant>

#include "base/log.h"
#include "integrations/transcription/wirrel_events.h"
#include "services/config_service.h"
#include "services/transcription_stats/transcription_stats.h"
#include "text/utf8.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"
#include "utils/web/loopback_client.h"

namespace tavrin::integrations::transcription {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;
using Outcome = Result<TranscriptionResult>;

constexpr std::string_view kLog = "tavrin::integrations::transcription::wirrel";
constexpr int kMaxRetries = 2;
constexpr double kProgressLogEvery = 60.0;
constexpr std::int32_t kBeamSize = 5;

// A failure for good, with its text only (see wirrel_failure.h).
Error failed(std::string text) {
  return Error(std::move(text));
}

struct TranscriptionRequest {
  std::string audio_path;
  std::string language;
  std::optional<std::string> prompt;
  std::int32_t beam_size = kBeamSize;
  std::int32_t n_threads = 2;
  bool translate = false;
};

// A form field value or file name inside a quoted header parameter.
std::string quoted_param(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"')
      out += "%22";
    else if (c == '\r')
      out += "%0D";
    else if (c == '\n')
      out += "%0A";
    else
      out += c;
  }
  return out;
}

std::string text_part(std::string_view boundary, std::string_view name, std::string_view value) {
  return fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n", boundary, name,
                     value);
}

std::string make_boundary() {
  std::random_device rd;
  std::uniform_int_distribution<std::uint64_t> dist;
  return fmt::format("quobel-form-{:016x}{:016x}", dist(rd), dist(rd));
}

// The multipart body: the head of the file part, the file's bytes, then the other parts.
struct FormBody {
  std::string head;
  std::string tail;
  std::shared_ptr<std::FILE> file;
  std::uint64_t file_size = 0;
  std::size_t head_sent = 0;
  std::size_t tail_sent = 0;
  std::uint64_t file_sent = 0;

  Result<std::size_t> read(std::span<char> buf) {
    if (head_sent < head.size()) {
      std::size_t n = std::min(buf.size(), head.size() - head_sent);
      std::memcpy(buf.data(), head.data() + head_sent, n);
      head_sent += n;
      return n;
    }
    if (file_sent < file_size) {
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), file_size - file_sent));
      std::size_t n = std::fread(buf.data(), 1, want, file.get());
      if (n == 0) {
        if (std::ferror(file.get()))
          return fail(fmt::format("Failed to read audio file: {}", std::strerror(errno)));
        return std::size_t{0};  // shorter than announced: the sender reports it
      }
      file_sent += n;
      return n;
    }
    std::size_t n = std::min(buf.size(), tail.size() - tail_sent);
    std::memcpy(buf.data(), tail.data() + tail_sent, n);
    tail_sent += n;
    return n;
  }
};

struct OpenedAudio {
  std::shared_ptr<std::FILE> file;
  std::uint64_t size = 0;
};

// A recording in the vault is opened beneath it, through no link (a note a round wrote may name
// one), and only a regular file is: a FIFO or device never hangs the upload. A file the caller
// opened is opened anew from its descriptor, at its start.
Result<OpenedAudio> open_audio(const std::string& path, const platform::OwnedFd* file) {
  struct stat st {};
  auto fd = file ? utils::file_io::open_regular_file(fmt::format("/proc/self/fd/{}", file->get()), st)
                 : utils::file_io::open_regular_file(path, st);
  if (!fd) return fail(fmt::format("Failed to open audio file: {}", fd.error().root_cause()));
  std::FILE* f = ::fdopen(fd->get(), "rb");
  if (!f) return fail(fmt::format("Failed to open audio file: {}", std::strerror(errno)));
  fd->release();
  return OpenedAudio{std::shared_ptr<std::FILE>(f, std::fclose), static_cast<std::uint64_t>(st.st_size)};
}

FormBody build_form(const TranscriptionRequest& req, const std::string& boundary, OpenedAudio audio) {
  FormBody form;
  const std::string file_name = text::utf8_lossy(std::filesystem::path(req.audio_path).filename().string());
  form.head = fmt::format(
      "--{}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{}\"\r\nContent-Type: "
      "application/octet-stream\r\n\r\n",
      boundary, quoted_param(file_name));
  form.file = std::move(audio.file);
  form.file_size = audio.size;
  std::string tail = "\r\n";
  tail += text_part(boundary, "stream", "true");
  if (!req.language.empty()) tail += text_part(boundary, "language", req.language);
  if (req.translate) tail += text_part(boundary, "translate", "true");
  if (req.n_threads >= 1) tail += text_part(boundary, "n_threads", std::to_string(req.n_threads));
  if (req.beam_size >= 1) {
    tail += text_part(boundary, "beam_size", std::to_string(req.beam_size));
    tail += text_part(boundary, "sampling_strategy", "beam_search");
  }
  if (req.prompt && !req.prompt->empty()) tail += text_part(boundary, "prompt", *req.prompt);
  tail += fmt::format("--{}--\r\n", boundary);
  form.tail = std::move(tail);
  return form;
}

// What one attempt's stream came to.
struct Retry {};
using AttemptEnd = std::variant<std::monostate, Retry, Error>;  // monostate: end of stream

struct AttemptState {
  std::string text;
  std::uint64_t segments = 0;
  std::optional<double> latest_end;
  double last_logged_end = 0;
  std::optional<std::string> result_text;
};

std::string language_debug(const std::optional<std::string>& language) {
  return language ? fmt::format("Some(\"{}\")", *language) : "None";
}

asio::awaitable<void> pause_for(std::chrono::milliseconds length) {
  asio::steady_timer timer(co_await asio::this_coro::executor, length);
  co_await timer.async_wait(asio::use_awaitable);
}

// Waits until the deadline (moved on by the reader) has passed.
asio::awaitable<void> stall_watch(std::shared_ptr<Clock::time_point> deadline) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (true) {
    const auto now = Clock::now();
    if (now >= *deadline) co_return;
    timer.expires_at(std::min(*deadline, now + std::chrono::seconds(1)));
    co_await timer.async_wait(asio::use_awaitable);
  }
}

using SidecarSlot =
    utils::AsyncShared<std::unique_ptr<WirrelProcess>>::Locked<std::unique_ptr<WirrelProcess>>;

// Send: the request of one attempt, the form's body read from the opened file piece by piece.
utils::LoopbackRequest transcription_request(const TranscriptionRequest& req, OpenedAudio audio) {
  FormBody form = build_form(req, make_boundary(), std::move(audio));
  utils::LoopbackRequest request;
  request.method = "POST";
  request.target = "/v1/audio/transcriptions";
  request.limit = utils::LoopbackRequest::kNoLimit;
  const std::string boundary = form.head.substr(2, form.head.find("\r\n") - 2);
  request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
  request.body_length = form.head.size() + form.file_size + form.tail.size();
  auto shared_form = std::make_shared<FormBody>(std::move(form));
  request.body_source = [shared_form](std::span<char> buf) { return shared_form->read(buf); };
  return request;
}

// Stream: one attempt's events as they come, told to the caller, and how the attempt ended.
// Every item moves the stall deadline on. Not copyable: the reading callbacks point at it.
class AttemptStream {
 public:
  AttemptStream(const TranscriptionProgressCallback& on_progress, std::function<bool()> preempted,
                std::chrono::milliseconds stall_limit)
      : on_progress_(on_progress), preempted_(std::move(preempted)), stall_limit_(stall_limit) {}
  AttemptStream(const AttemptStream&) = delete;
  AttemptStream& operator=(const AttemptStream&) = delete;

  // Handles one item; false stops reading.
  bool handle(WirrelStreamItem item) {
    *deadline = Clock::now() + stall_limit_;
    if (auto* text = std::get_if<std::string>(&item)) {
      // The connection broke off mid-answer (the engine was killed or crashed): nothing is
      // wrong with the recording, so it waits to be tried again rather than fail for good.
      if (transport_broke) {
        TV_WARN(kLog, "Wirrel stream broke off: {}", *text);
        end = Error(ErrorKind::unavailable, "the transcriber engine stopped before it finished: " + *text);
        return false;
      }
      TV_ERROR(kLog, "Wirrel stream error: {}", *text);
      end = failed(*text);
      return false;
    }
    auto& event = std::get<WirrelEvent>(item);
    if (auto* p = std::get_if<WirrelProgress>(&event.kind)) {
      TV_DEBUG(kLog, "Wirrel progress: {}%", p->progress);
      if (on_progress_)
        on_progress_(TranscriptionProgress{st.latest_end, "", st.text, st.segments,
                                           static_cast<float>(p->progress) / 100.0f});
    } else if (auto* s = std::get_if<WirrelSegment>(&event.kind)) {
      ++st.segments;
      st.latest_end = s->end;
      if (st.segments == 1) {
        TV_INFO(kLog, "First segment received from Wirrel (end={:.1f}s)", s->end);
        st.last_logged_end = s->end;
      } else if (s->end - st.last_logged_end >= kProgressLogEvery) {
        TV_INFO(kLog, "Transcribing… {:.0f}s of audio done ({} segments)", s->end, st.segments);
        st.last_logged_end = s->end;
      }
      st.text += s->text;
      if (on_progress_) on_progress_(TranscriptionProgress{s->end, s->text, st.text, st.segments, 0.0f});
      TV_DEBUG(kLog, "Segment {}: {}", st.segments, s->text);
    } else if (auto* r = std::get_if<WirrelResult>(&event.kind)) {
      st.result_text = r->text;
    } else if (auto* e = std::get_if<WirrelError>(&event.kind)) {
      TV_ERROR(kLog, "Wirrel transcription error: {}", e->message);
      end = failed("Wirrel error: " + e->message);
      return false;
    }
    return !stopped_by_preemption();
  }

  // True, with the attempt ended as cancelled, once the caller asked to stop.
  bool stopped_by_preemption() {
    if (!preempted_()) return false;
    TV_INFO(kLog, "Transcription aborted (preempted)");
    end = Error(ErrorKind::cancelled, "");
    return true;
  }

  AttemptState st;
  AttemptEnd end;
  WirrelStreamReader reader;
  bool transport_broke = false;
  std::shared_ptr<Clock::time_point> deadline = std::make_shared<Clock::time_point>(Clock::time_point::max());

 private:
  const TranscriptionProgressCallback& on_progress_;
  const std::function<bool()> preempted_;
  const std::chrono::milliseconds stall_limit_;
};

// How the exchange of one attempt ended.
struct Exchange {
  std::optional<utils::LoopbackStreamEnd> end;  // none when the file did not open
  std::optional<Error> early_error;             // before the response head, or the engine's refusal
  bool stalled = false;
};

// Stream: sends the request and reads the answer into `stream`, racing the stall deadline. The
// engine lock (`held`) is given back once the answer's stream has started.
asio::awaitable<Exchange> exchange(std::uint16_t port, utils::LoopbackRequest request, AttemptStream& stream,
                                   std::optional<SidecarSlot>& held, std::chrono::milliseconds stall_limit) {
  std::optional<unsigned> status;
  std::string error_body;
  const utils::LoopbackHeadCheck on_head = [&](const utils::LoopbackHead& head) {
    status = head.status;
    if (head.status < 200 || head.status > 299) return true;  // the body holds the error
    TV_INFO(kLog, "Wirrel response stream started, reading NDJSON events...");
    held.reset();
    *stream.deadline = Clock::now() + stall_limit;
    return !stream.stopped_by_preemption();
  };
  const utils::LoopbackBodySink on_piece = [&](std::string_view piece) {
    if (status && (*status < 200 || *status > 299)) {
      error_body.append(piece);
      return true;
    }
    for (auto& item : stream.reader.read_chunk(piece))
      if (!stream.handle(std::move(item))) return false;
    return true;
  };
  auto raced =
      co_await (utils::loopback_stream(port, request, on_head, on_piece) || stall_watch(stream.deadline));
  Exchange out;
  if (raced.index() == 1) {
    TV_WARN(kLog, "Transcription stalled — no progress from wirrel for {}s",
            std::chrono::duration_cast<std::chrono::seconds>(stall_limit).count());
    out.stalled = true;
    co_return out;
  }
  out.end = std::move(std::get<0>(raced));
  if (!out.end->head) {
    // Whatever stopped it, the request never reached the engine.
    out.early_error = Error(ErrorKind::refused, "Failed to send transcribe request to wirrel: " +
                                                    (out.end->error ? out.end->error->to_string() : ""));
  } else if (*status < 200 || *status > 299) {
    out.early_error = wirrel_refusal(error_body);
  }
  co_return out;
}

// Recover: what an attempt that came to an end leads to: the caller's failure (dropping an
// engine that did not answer), another attempt, or, with neither, the transcript to read.
Result<bool> retry_after(Exchange& ended, AttemptStream& stream, std::optional<SidecarSlot>& held,
                         const std::filesystem::path& audio, int attempt) {
  if (ended.early_error) {
    Error failure = classify_transcribe_failure(*ended.early_error, audio);
    // Only an engine that did not answer is dropped; a recording it could not read leaves the
    // loaded engine for the next job.
    if (failure.is(ErrorKind::unavailable) && held && ended.end && !ended.end->head) (**held).reset();
    return fail(std::move(failure));
  }
  const utils::LoopbackStreamEnd& end = *ended.end;
  // The stream ended by itself, broke off, or a handler stopped it.
  if (std::holds_alternative<std::monostate>(stream.end)) {
    if (end.error && end.error->is(ErrorKind::dropped) && stream.st.segments == 0 &&
        attempt <= kMaxRetries - 1) {
      stream.end = Retry{};  // the connection broke before any text came: ask again
    } else if (end.error) {
      stream.transport_broke = true;
      for (auto& item : stream.reader.read_error(end.error->to_string()))
        if (!stream.handle(std::move(item))) break;
    } else {
      for (auto& item : stream.reader.finish())
        if (!stream.handle(std::move(item))) break;
    }
  }
  if (auto* failure = std::get_if<Error>(&stream.end)) return fail(std::move(*failure));
  return std::holds_alternative<Retry>(stream.end);
}

// The transcript of a finished attempt, its detected language, and the run's statistics.
asio::awaitable<Outcome> finish_transcription(TranscriptionEngine& engine, const TranscriptionRequest& req,
                                              const std::optional<std::string>& language, AttemptState st,
                                              Clock::time_point started) {
  std::string transcript;
  if (!st.text.empty())
    transcript = st.text;
  else if (st.result_text)
    transcript = *st.result_text;
  else
    co_return std::unexpected(failed("No segments found in transcription"));

  std::optional<std::string> detected;
  bool no_gpu = false;
  {
    auto slot = co_await engine.shared->sidecar.write();
    if (*slot) {
      detected = take_detected_language(**slot);
      no_gpu = (*slot)->no_gpu;
    }
  }
  if (detected) TV_INFO(kLog, "Detected language from Wirrel: {}", *detected);
  TV_INFO(kLog, "Transcription complete: {} chars from {} segments", transcript.size(), st.segments);
  services::TranscriptionStatsInput stats;
  stats.model = engine.model_name;
  stats.backend = services::stats_backend_for_engine(no_gpu);
  stats.n_threads = req.n_threads;
  stats.beam_size = req.beam_size;
  if (language && !language->empty()) stats.language = *language;
  stats.detected_language = detected;
  stats.audio_duration_secs = st.latest_end.value_or(0.0);
  stats.transcribe_secs = std::chrono::duration<double>(Clock::now() - started).count();
  stats.text_chars = st.text.size();
  stats.segment_count = st.segments;
  services::transcription_stats_append(stats);
  {
    std::lock_guard lock(engine.shared->mu);
    engine.shared->last_use = Clock::now();
  }
  co_return TranscriptionResult{std::move(transcript), st.latest_end, std::move(detected)};
}

}  // namespace

std::int32_t thread_count_for(unsigned hardware_threads, std::optional<std::int32_t> most) {
  std::int32_t count = hardware_threads == 0
                           ? 2
                           : std::clamp<std::int32_t>(static_cast<std::int32_t>(hardware_threads / 2), 1, 8);
  if (most && *most >= 1) count = std::min(count, *most);
  return count;
}

asio::awaitable<Outcome> wirrel_transcribe_file(TranscriptionEngine engine, std::filesystem::path audio,
                                                std::optional<std::string> language,
                                                TranscriptionProgressCallback on_progress, bool translate,
                                                std::shared_ptr<std::atomic<bool>> preempt,
                                                WirrelTranscribeOptions options) {
  if (auto ready = co_await whisper_ensure_engine_ready(engine); !ready)
    co_return std::unexpected(failed(ready.error().to_string()));
  auto permit = co_await engine.shared->transcription_permit.write();
  TV_INFO(kLog, "Transcribing file: {} (language: {}, translate: {})", audio.string(),
          language_debug(language), translate);

  TranscriptionRequest req;
  req.audio_path = text::utf8_lossy(audio.string());
  req.language = language && !language->empty() ? *language : "auto";
  std::optional<std::int32_t> most_threads;
  if (auto config = services::load_app_config()) {
    req.prompt = config->whisper_initial_prompt;
    most_threads = config->whisper_threads;
  }
  req.n_threads = thread_count_for(std::thread::hardware_concurrency(), most_threads);
  req.translate = translate;
  const auto started = Clock::now();
  const auto preempted = [&] { return preempt && preempt->load(); };
  for (int attempt = 0;;) {
    auto slot = co_await engine.shared->sidecar.write();
    if (!*slot) co_return std::unexpected(failed("Wirrel not initialized"));
    TV_INFO(kLog, "Sending transcription request to Wirrel...");
    const std::uint16_t port = (*slot)->port;
    auto opened = co_await utils::spawn_blocking_and_wait(
        [&] { return open_audio(req.audio_path, options.file.get()); });
    std::optional<SidecarSlot> held(std::move(slot));
    AttemptStream stream(on_progress, preempted, options.stall_limit);
    Exchange ended;
    if (!opened)
      ended.early_error = std::move(opened.error());
    else
      ended = co_await exchange(port, transcription_request(req, std::move(*opened)), stream, held,
                                options.stall_limit);
    if (ended.stalled) co_return fail(ErrorKind::timed_out, "");

    auto retry = retry_after(ended, stream, held, audio, attempt);
    if (!retry) co_return std::unexpected(std::move(retry.error()));
    if (!*retry) {
      held.reset();  // the finish takes the engine lock itself
      co_return co_await finish_transcription(engine, req, language, std::move(stream.st), started);
    }
    ++attempt;
    const std::string text = ended.end && ended.end->error ? ended.end->error->to_string() : "";
    TV_WARN(kLog, "Wirrel stream error on attempt {} (retrying): {}", attempt, text);
    co_await pause_for(options.first_retry_pause * (1 << (attempt - 1)));
  }
}

}  // namespace tavrin::integrations::transcription
