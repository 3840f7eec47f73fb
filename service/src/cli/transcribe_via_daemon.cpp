/*
 * Hands one audio file to a daemon over loopback HTTP and waits until its transcript can be
 * printed or saved. transcribe_via_daemon sets the order: check the file and the settings, obtain
 * a DaemonClient, post the import, follow /progress, then read the transcript from the note on
 * disk. The event stream tells only how the work goes and how it ended; the text itself is not
 * taken from it. ProgressFollower cuts the streamed body into events, and the ProgressOutcome it
 * returns selects the closing message. Errors travel up as Result values, and callers add context
 * on the way.
 */
#include "cli/transcribe_via_daemon.h"

#include "cli/console_out.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/crypto.h"
#include "base/log.h"
#include "client/person_token.h"
#include "codec/json_read.h"
#include "daemon/bridges/app_bridge.h"
#include "daemon/discovery/discovery.h"
#include "daemon/discovery/port_file.h"
#include "models/derived_settings.h"
#include "platform/session_spawn.h"
#include "services/config_service.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/app_names.h"
#include "utils/async/blocking_bridge.h"
#include "utils/files/file_io.h"
#include "utils/files/io_error.h"
#include "utils/frontmatter.h"
#include "utils/web/loopback_client.h"

namespace tavrin::cli {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kLog = "tavrin::cli::transcribe";
constexpr std::chrono::seconds kStartLimit{30};
// Shared by the wait for a spawned daemon and by the gaps between transcript reads.
constexpr std::chrono::milliseconds kPoll{200};
// Ten reads have nine pauses of 200 ms between them, so the note gets about 1.8 seconds to show
// its transcript.
constexpr int kTranscriptReads = 10;

// Suspends the coroutine on a timer of its own executor, so the thread stays free for other work.
// A failed or cancelled wait is thrown, because use_awaitable turns error codes into exceptions.
asio::awaitable<void> pause(std::chrono::milliseconds length) {
  asio::steady_timer timer(co_await asio::this_coro::executor, length);
  co_await timer.async_wait(asio::use_awaitable);
}

// The service's executable, detached: a session of its own and no standard streams, so it
// outlives this command and never writes into its terminal.
Result<void> spawn_detached(const fs::path& program, const std::vector<std::string>& args) {
  // By convention the first argument is the program itself, so the path goes ahead of the given
  // arguments.
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  auto started = platform::start_detached(std::move(argv));
  // The error is an errno number, used once for the error's kind and once for its text.
  if (!started) return fail(utils::errno_kind(started.error()), std::strerror(started.error()));
  return {};
}

// The new daemon's port is not known in advance, since it is started with port 0. It is learned by
// polling the port file, and the client is returned only after that port has answered a probe.
asio::awaitable<Result<DaemonClient>> start_temporary_daemon(std::optional<std::uint64_t> idle) {
  auto program = daemon::daemon_binary_path();
  if (!program) co_return fail(std::move(program.error()));
  // This has to come before the spawn. If an entry for a dead port stayed, the loop below could
  // spend its rounds probing that port instead of the new daemon's.
  if (auto stale = daemon::read_daemon_port()) {
    auto probing = daemon::probe_daemon_status(*stale);
    if (!co_await std::move(probing)) {
      TV_INFO(kLog, "Removing port file naming port {} (not responding, or not this vault's daemon)", *stale);
      daemon::remove_daemon_port_file(*stale);
    }
  }
  TV_INFO(kLog, "Spawning daemon: {} daemon --port 0 (idle_shutdown={})", program->string(),
          idle ? fmt::format("Some({})", *idle) : "None");
  std::vector<std::string> args{"daemon", "--port", "0"};
  // With idle = 30 the arguments become `daemon --port 0 --idle-shutdown 30`; without a value the
  // flag is left out altogether.
  if (idle) {
    args.emplace_back("--idle-shutdown");
    args.push_back(std::to_string(*idle));
  }
  if (auto started = spawn_detached(*program, args); !started)
    co_return fail(std::move(started.error()).context("Failed to spawn daemon process"));

  const auto began = Clock::now();
  // The limit is tested only at the start of a round, so a probe begun just before 30 seconds can
  // end later. The steady clock keeps the wait independent of changes to the system time.
  while (Clock::now() - began < kStartLimit) {
    if (auto port = daemon::read_daemon_port()) {
      // A port in the file is not enough: a daemon that does not answer yet would make the import
      // fail, so the loop goes on until the probe succeeds.
      auto probing = daemon::probe_daemon_status(*port);
      if (co_await std::move(probing)) {
        TV_INFO(kLog, "Daemon is ready on port {}", *port);
        co_return daemon_client_new(*port, true);
      }
    }
    co_await pause(kPoll);
  }
  co_return fail(fmt::format("Daemon failed to start within {} seconds", kStartLimit.count()));
}

// A key missing from the reply, or not holding text, leaves its field empty. Only the status
// "already_exists" is treated specially by the caller; other values lead on to following the
// progress.
struct Imported {
  std::string file_path;
  std::string status;
};

asio::awaitable<Result<Imported>> import_file(const DaemonClient& client, const std::string& path,
                                              const std::string& language) {
  // An empty language is sent as JSON null, not as an empty string.
  json body = {{"path", path}, {"language", language.empty() ? json(nullptr) : json(language)}};
  utils::LoopbackRequest request;
  request.method = "POST";
  request.target = "/transcriptions/import-file";
  request.body = body.dump();
  request.headers.emplace_back("Content-Type", "application/json");
  // The person's own command line imports from anywhere, as the app would; without the token
  // (inside a round, which cannot read it) the service takes files only from the vault and the
  // media folders the person chose.
  if (auto token = client::person_token()) {
    request.headers.emplace_back(std::string(client::kPersonTokenHeader), *token);
    // The header has been built from the token by now, so the local buffer can be cleared;
    // clearing it earlier would send the wiped bytes.
    crypto::wipe(token->data(), token->size());
  }
  // The import request has a bounded wait, unlike the progress stream, which stays open while the
  // transcription runs.
  request.limit = std::chrono::seconds(30);
  auto exchanging = utils::loopback_exchange(client.port, request);
  auto answer = co_await std::move(exchanging);
  if (!answer)
    co_return fail(std::move(answer.error()).context("Failed to POST /transcriptions/import-file"));
  if (answer->body_error)
    co_return fail(Error(answer->body_error->to_string()).context("Failed to parse import-file response"));
  // The body is parsed before the status is judged, because a refusal carries its explanation
  // under "error" in the same JSON. A refusal whose body is not JSON is thus reported as a parse
  // failure.
  auto parsed = codec::parse_json(answer->body);
  if (!parsed) co_return fail(Error("expected JSON").context("Failed to parse import-file response"));
  json reply = std::move(*parsed);
  // Checks the types before reading, since nlohmann::json throws when a key is looked up in a
  // non-object or a number is read as a string.
  const auto text_of = [&](const char* key) -> std::optional<std::string> {
    if (reply.is_object() && reply.contains(key) && reply[key].is_string())
      return reply[key].get<std::string>();
    return std::nullopt;
  };
  const unsigned status = answer->head.status;
  if (status < 200 || status > 299)
    co_return fail(fmt::format("import-file failed ({}): {}", utils::http_status_text(status),
                               text_of("error").value_or("unknown error")));
  co_return Imported{text_of("file_path").value_or(""), text_of("status").value_or("")};
}

// Yields an outcome when the follower saw the end, `lost` when the stream closed without one, and
// an error when no reply came, the status was not 2xx or reading broke off. `reason` is set once a
// 2xx stream has ended, and is empty unless the model was unavailable.
asio::awaitable<Result<ProgressOutcome>> follow_progress(const DaemonClient& client,
                                                         const std::string& file_path, std::FILE* err,
                                                         std::string& reason) {
  utils::LoopbackRequest request;
  request.method = "GET";
  request.target = "/progress";
  request.headers.emplace_back("Accept", "text/event-stream");
  request.limit = utils::LoopbackRequest::kNoLimit;
  ProgressFollower follower(file_path, err);
  std::optional<ProgressOutcome> outcome;
  unsigned status = 0;
  // Both callbacks hold references to locals of this coroutine. That works because its frame stays
  // alive until the co_await on the stream has returned.
  const utils::LoopbackHeadCheck on_head = [&](const utils::LoopbackHead& head) {
    status = head.status;
    return status >= 200 && status <= 299;
  };
  // The result is false as soon as the follower has an outcome, and true while more of the body is
  // wanted.
  const utils::LoopbackBodySink on_piece = [&](std::string_view piece) {
    outcome = follower.feed(piece);
    return !outcome;
  };
  auto streaming = utils::loopback_stream(client.port, request, on_head, on_piece);
  utils::LoopbackStreamEnd end = co_await std::move(streaming);
  // No head means that no HTTP reply was received; the error may be absent even then, hence the
  // fallback text.
  if (!end.head)
    co_return fail(
        (end.error ? *end.error : Error("no reply")).context("Failed to open /progress SSE stream"));
  if (status < 200 || status > 299)
    co_return fail(fmt::format("/progress returned HTTP {}", utils::http_status_text(status)));
  reason = follower.reason();
  // Tested ahead of end.error, so that a read error arriving after the asset's end was seen does
  // not hide the known outcome.
  if (outcome) co_return *outcome;
  if (end.error) co_return fail(Error(*end.error).context("SSE read error"));
  co_return ProgressOutcome::lost;
}

// The note's transcript when it has one that is not blank.
std::optional<std::string> read_transcript(const fs::path& note) {
  // An unreadable file, a note that does not parse, and a missing or blank transcription all give
  // none, so callers cannot tell them apart. Trimming serves the blank test only: the text is
  // returned with its own surrounding whitespace.
  auto text = utils::file_io::read_text(note);
  if (!text) return std::nullopt;
  auto fm = utils::parse_asset_note(*text);
  if (!fm || !fm->transcription || text::trim_ascii(*fm->transcription).empty()) return std::nullopt;
  return fm->transcription;
}

// Only the transcript goes to `out`, while the notice about the saved file goes to `err`, so
// redirected output holds nothing else.
Result<> output_transcript(const Transcribe& cmd, const std::string& transcript, std::FILE* err,
                           std::FILE* out) {
  const std::string text = transcript + "\n";
  if (!cmd.output) {
    put(out, text);
    return {};
  }
  // An existing file is emptied first, and binary mode keeps line ends exactly as they are in the
  // transcript.
  std::ofstream file(*cmd.output, std::ios::binary | std::ios::trunc);
  file << text;
  // Closing flushes what is still buffered, so a full disk may show only here. The stream is
  // therefore tested after the close, not after the write.
  file.close();
  if (!file)
    return fail(Error(std::error_code(errno, std::generic_category()).message())
                    .context("Failed to write output file"));
  put(err, fmt::format("Saved transcript to: {}\n", cmd.output->string()));
  return {};
}

}  // namespace

// via_app starts out false; the one path that goes through the application sets it afterwards. The
// requests in this code use `port`, and base_url appears in the messages.
DaemonClient daemon_client_new(std::uint16_t port, bool spawned) {
  return DaemonClient{fmt::format("http://127.0.0.1:{}", port), port, spawned, false};
}

// Each step is tried only when the ones before it gave nothing, and a new process is the last
// resort. idle_shutdown reaches only that process; a daemon that was found, or that the
// application brought up, is not given it.
asio::awaitable<Result<DaemonClient>> connect_or_start_daemon(std::optional<std::uint64_t> idle_shutdown) {
  auto finding = daemon::find_running_daemon();
  if (auto running = co_await std::move(finding)) co_return daemon_client_new(running->first, false);
  auto probing = daemon::probe_daemon_status(daemon::kDefaultDaemonPort);
  if (co_await std::move(probing)) co_return daemon_client_new(daemon::kDefaultDaemonPort, false);
  if (daemon::installed_app_available()) {
    auto launching = daemon::launch_app_for_photokit_daemon();
    auto port = co_await std::move(launching);
    // A failed launch is not final: it is logged, and control falls through to the temporary
    // daemon.
    if (port) {
      DaemonClient client = daemon_client_new(*port, false);
      client.via_app = true;
      co_return client;
    }
    TV_WARN(kLog, "Opening the app did not bring a daemon up ({}); starting a temporary one",
            port.error().to_string());
  }
  auto starting = start_temporary_daemon(idle_shutdown);
  auto started = co_await std::move(starting);
  if (!started) co_return fail(std::move(started.error()).context("Failed to spawn daemon"));
  co_return *started;
}

// Turns npos into an empty optional, so a loop condition can test the result directly: a match at
// index 0 still counts as found.
std::optional<std::size_t> find_bytes(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return std::nullopt;
  // An empty needle is found at index 0, even in an empty haystack.
  const std::size_t at = haystack.find(needle);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

std::string progress_percent_text(float percent) {
  char buf[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same float, so
  // 2.1f gives "2.1" and not its longer exact value.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, percent);
  const std::string shortest = ec == std::errc() ? std::string(buf, end) : std::string("0");
  // The width only pads: 5 becomes "  5", while 12.5 keeps its four characters.
  return fmt::format("{:>3}", shortest);
}

// Pieces may end anywhere, even inside a character, so they are gathered in buffer_ and only
// blocks closed by an empty line are read. An unfinished tail waits for the next call. Once an
// outcome is returned, later blocks stay in the buffer unread.
std::optional<ProgressOutcome> ProgressFollower::feed(std::string_view chunk) {
  buffer_.append(chunk);
  while (auto at = find_bytes(buffer_, "\n\n")) {
    // Must be a copy: block() takes a view, and the erase on the next line shifts the buffer's
    // contents.
    const std::string bytes = buffer_.substr(0, *at);
    buffer_.erase(0, *at + 2);
    if (auto outcome = block(bytes)) return outcome;
  }
  return std::nullopt;
}

// Reads one event block without its closing separator. None covers both a block that does not
// matter here and progress that is still going on.
std::optional<ProgressOutcome> ProgressFollower::block(std::string_view bytes) {
  // Decoding waits for the whole block, so a multi-byte character split between two pieces has
  // been joined again.
  const std::string text = text::utf8_lossy(bytes);
  std::string data;
  std::size_t pos = 0;
  // The last line may lack a newline: nl is then set to the end of the text, and the break below
  // leaves the loop after that line.
  while (pos <= text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string_view line(text.data() + pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Only data lines count. "event:" lines and ": keep-alive" comments are passed over, as the
    // event's name is read from the JSON itself. Several data lines are joined with nothing
    // between them, which leaves the JSON intact when a break falls beside a comma or brace.
    if (line.starts_with("data:")) {
      line.remove_prefix(5);
      line = text::trim_chars_start(line, text::kAsciiWhiteSpace);
      data.append(line);
    }
    if (nl == text.size()) break;
  }
  if (data.empty()) return std::nullopt;
  // Text that is not JSON becomes null, which the object test on the next line turns away.
  const json event = codec::parse_json(data).value_or(json());
  if (!event.is_object() || !event.contains("event") || !event.contains("payload")) return std::nullopt;
  // The presence test must come first, because operator[] on a const json requires the key to
  // exist. A payload that is no object contains no keys and so gives an empty string.
  const auto text_at = [](const json& object, const char* key) -> std::string {
    return object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : std::string();
  };
  // A failed fetch of the speech model ends the wait: nothing transcribes until it is there.
  if (event["event"] == "model-download-progress") {
    const json& d = event["payload"];
    // This event is not matched against file_path_, as it concerns the model and not one asset.
    // Other kinds and other states are ignored.
    if (text_at(d, "kind") != "whisper" || text_at(d, "status") != "failed") return std::nullopt;
    reason_ = text_at(d, "error");
    return ProgressOutcome::unavailable;
  }
  if (event["event"] != "asset-status-updated") return std::nullopt;
  const json& p = event["payload"];
  // A payload that does not read as a progress record is of no interest.
  auto read = codec::from_json_value<AssetProgress>(p);
  // The paths are compared as plain strings, so file_path_ has to be spelled just as the service
  // spells it; the import reply supplies that form.
  if (!read || read->file_path != file_path_) return std::nullopt;
  const AssetProgress& progress = *read;

  if (progress.progress_percent) {
    const float percent = *progress.progress_percent;
    // The comparison is with the last percentage printed, not the last received, so small steps
    // add up. The start value of -1 lets a first 0 through: 0, 0.4 and 1.0 print 0 and 1.
    if (std::abs(static_cast<double>(percent) - last_percent_) >= 1.0) {
      last_percent_ = percent;
      // The carriage return makes each update overwrite the one before. No newline is written
      // here; the caller ends the line when the stream is over.
      put(err_, "\r  transcribing… " + progress_percent_text(percent) + "%");
    }
  } else if (progress.detail) {
    // Reached only when the event has no percentage. "picked_up" is printed as "  picked up" on a
    // line of its own.
    std::string detail = *progress.detail;
    for (char& c : detail)
      if (c == '_') c = ' ';
    put(err_, "  " + detail + "\n");
  }
  const std::string audio = progress.audio_status.value_or("");
  // Tested before the audio status, which may still say "pending" when the model cannot be had.
  if (progress.detail == "model_unavailable") {
    // Taken from the raw payload, since AssetProgress has no field for "error".
    reason_ = text_at(p, "error");
    return ProgressOutcome::unavailable;
  }
  // Only audio_status ends the wait; the record's general `status` is not consulted.
  if (audio == "done") return ProgressOutcome::done;
  if (audio == "failed") return ProgressOutcome::failed;
  return std::nullopt;
}

asio::awaitable<Result<>> transcribe_via_daemon(const Transcribe& cmd, std::FILE* err, std::FILE* out) {
  const std::string input = cmd.input.string();
  struct stat meta {};
  if (::stat(cmd.input.c_str(), &meta) != 0) co_return fail(fmt::format("Input file not found: {}", input));
  std::error_code ec;
  // The path is sent to another process, for which one relative to this command's directory could
  // mean another file. Symbolic links are resolved too.
  const fs::path canonical = fs::canonical(cmd.input, ec);
  if (ec) co_return fail(Error(ec.message()).context(fmt::format("Failed to resolve {}", input)));
  put(err, fmt::format("Transcribing: {}\n", input));
  // With speech off no service transcribes the file: say so rather than wait for good.
  if (auto config = utils::run_blocking(services::load_app_config);
      config && !models::effective_app_features(*config).transcribe_audio)
    co_return fail(
        "Speech transcription is turned off (\"transcribe_audio\" in the configuration's features); turn "
        "it on to transcribe, or use --text-only");

  // The 30 becomes `--idle-shutdown 30`, and only if this call has to spawn a daemon.
  auto connecting = connect_or_start_daemon(30);
  auto client = co_await std::move(connecting);
  if (!client) co_return fail(std::move(client.error()).context("Failed to reach or start the daemon"));
  if (client->via_app)
    put(err, fmt::format("{} was not running; opened it in the background ({}).\n", utils::app_name(),
                         client->base_url));
  else if (client->spawned)
    put(err, fmt::format("Started a background daemon ({}).\n", client->base_url));
  else
    put(err, fmt::format("Using the running daemon ({}).\n", client->base_url));

  // File names may hold bytes that are not UTF-8, and json::dump throws on those, so the path is
  // converted before it goes into the request.
  const std::string path_text = text::utf8_lossy(canonical.string());
  // import_file takes its arguments by reference and runs only when awaited, so they are kept in
  // locals that outlive the co_await.
  auto importing = import_file(*client, path_text, cmd.language);
  auto imported = co_await std::move(importing);
  if (!imported)
    co_return fail(std::move(imported.error()).context("Failed to import the audio file into the registry"));
  const std::string& note = imported->file_path;

  // An asset imported earlier is not followed: its note is read once, and a missing transcript is
  // reported at once without waiting.
  if (imported->status == "already_exists") {
    put(err, fmt::format("Already imported: {}\nUse `force-retranscribe` to redo it.\n", note));
    auto transcript = utils::run_blocking([&] { return read_transcript(note); });
    if (!transcript)
      co_return fail(fmt::format(
          "{} has no transcript yet (it may still be transcribing in the app); read it there when it is done",
          note));
    co_return output_transcript(cmd, *transcript, err, out);
  }

  put(err, "Imported into the library; transcribing…\n");
  std::string unavailable;
  auto following = follow_progress(*client, note, err, unavailable);
  auto outcome = co_await std::move(following);
  if (!outcome)
    co_return fail(std::move(outcome.error()).context("Failed while streaming transcription progress"));
  // Ends the progress line, which was redrawn with carriage returns only, so the next message
  // starts on a fresh line.
  put(err, "\n");

  if (*outcome == ProgressOutcome::lost)
    co_return fail(
        fmt::format("Lost connection to the daemon before transcription finished. The asset was imported "
                    "({}); it will be picked up again on the next daemon run.",
                    note));
  if (*outcome == ProgressOutcome::unavailable)
    co_return fail(
        fmt::format("The speech model is not available: {}. The asset was imported ({}); it is transcribed "
                    "once the model is in place.",
                    unavailable.empty() ? std::string("unknown reason") : unavailable, note));
  if (*outcome == ProgressOutcome::failed) {
    // The follower keeps a reason only for an unavailable model; for a failed transcription it is
    // looked up in the note. Where the note cannot be read or names no error, the text is "unknown
    // error".
    auto reason = utils::run_blocking([&]() -> std::string {
      auto text = utils::file_io::read_text(note);
      if (!text) return "unknown error";
      auto fm = utils::parse_asset_note(*text);
      if (!fm || !fm->transcription_error) return "unknown error";
      return *fm->transcription_error;
    });
    co_return fail("Transcription failed: " + reason);
  }
  // A "done" event does not prove that the note already shows its transcript, so the read is
  // repeated. There is no pause after the last attempt.
  for (int attempt = 1; attempt <= kTranscriptReads; ++attempt) {
    auto transcript = utils::run_blocking([&] { return read_transcript(note); });
    if (transcript) co_return output_transcript(cmd, *transcript, err, out);
    if (attempt < kTranscriptReads) co_await pause(kPoll);
  }
  co_return fail(fmt::format("Transcription reported done but no transcript was found in {}", note));
}

}  // namespace tavrin::cli
