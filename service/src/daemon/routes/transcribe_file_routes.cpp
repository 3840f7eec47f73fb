#include "daemon/routes/transcribe_file_routes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cmath>
#include <limits>
#include <variant>

#include <fmt/format.h>

#include "codec/describe.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/event_stream.h"
#include "daemon/server/json_body.h"
#include "daemon/server/person_routes.h"
#include "daemon/server/round_caller.h"
#include "integrations/transcription/whisper.h"
#include "integrations/transcription/whisper_model_files.h"
#include "integrations/transcription/wirrel_transcribe.h"
#include "services/config_service.h"
#include "services/round_paths.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/async/blocking_bridge.h"
#include "utils/ffmpeg.h"
#include "utils/files/file_io.h"

namespace tavrin::daemon::server {

struct TranscribeFileBody {
  std::string path;
  std::optional<std::string> language;
};

template <class V>
void describe(V& v, TranscribeFileBody& r) {
  v.record("TranscribeFileBody");
  v(codec::field("path", r.path));
  v(codec::field("language", r.language));
}

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace speech = integrations::transcription;
using json = nlohmann::json;
using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

// The file a request names, opened once to check it. The engine's upload opens it again by its
// name (which it sends along), as every read of a guarded folder opens: through no link; the
// duration probe, a program of its own, reads the descriptor opened here.
struct OpenedFile {
  std::string name;
  std::shared_ptr<utils::OwnedFd> fd;
  const std::string& path() const { return name; }
  // For a program the service starts: the service's own descriptor, by the service's pid.
  std::string path_for_programs() const { return fmt::format("/proc/{}/fd/{}", ::getpid(), fd->get()); }
};
struct Refusal {
  unsigned status;
  std::string error;
};

// Only a regular file is opened: a FIFO or device named in a request would hang the engine. The
// person (a call with the person's token) may name any file but the app's own folders'; a round
// only one beneath the vault or a media folder the person chose, through no link and never in a
// closed folder, and a path refused on its text is refused alike whether or not it exists. A
// round's file is read as that round sees the vault (`upper`: its layer's, none for a caller that
// is no round): a file it just made is in its layer, another round's never in sight.
std::variant<OpenedFile, Refusal> open_named_file(const std::string& path, bool persons_call,
                                                  const fs::path& upper) {
  const Refusal missing{404, "file not found"};
  struct stat st {};
  if (persons_call) {
    if (path.empty() || path.find('\0') != std::string::npos) return missing;
    if (auto sealed = services::refuse_sealed_file(path)) return Refusal{403, sealed->outermost()};
    auto fd = utils::file_io::open_regular_file(path, st);
    if (!fd) return missing;
    return OpenedFile{path, std::make_shared<utils::OwnedFd>(std::move(*fd))};
  }
  auto config = services::load_app_config();
  if (!config) return Refusal{500, "Failed to load config"};
  auto where =
      services::path_beneath_roots(path, services::round_media_roots(*config), services::kRoundMediaRoots);
  if (!where) return Refusal{403, where.error().outermost()};
  auto fd = services::open_file_as_round_sees(*where, {config->tavrin_path, upper}, st);
  if (!fd) {
    if (utils::leaves_folder(fd.error())) return Refusal{403, fd.error().outermost()};
    return missing;
  }
  return OpenedFile{where->whole().string(), std::make_shared<utils::OwnedFd>(std::move(*fd))};
}

speech::TranscriptionEngine prepare_engine() {
  auto config = services::load_app_config();
  const models::AppConfig chosen = config ? *config : models::AppConfig{};
  std::string model_path;
  if (auto path = speech::whisper_model_file_path(chosen.whisper_model))
    model_path = text::utf8_lossy(path->string());
  return speech::transcription_engine_new(chosen.whisper_model, model_path);
}

std::optional<std::string> language_of(const TranscribeFileBody& body) {
  if (body.language && !body.language->empty()) return body.language;
  return std::nullopt;
}

HttpResponse with_status(unsigned status, const json& value) {
  HttpResponse r = json_reply(value);
  r.status = status;
  return r;
}

asio::awaitable<HttpResponse> handle_transcribe_file(std::shared_ptr<DaemonState>, HttpRequest request) {
  auto body = read_json_body<TranscribeFileBody>(request);
  if (!body) co_return std::move(body.error());
  auto named = utils::run_blocking([&] {
    const auto round = round_caller(request);
    return open_named_file(body->path, carries_person_token(request), round ? round->upper : fs::path());
  });
  if (auto* refused = std::get_if<Refusal>(&named))
    co_return with_status(refused->status, json{{"ok", false}, {"error", refused->error}});
  const OpenedFile file = std::get<OpenedFile>(std::move(named));
  auto engine = prepare_engine();
  if (auto ready = co_await speech::whisper_ensure_engine_ready(engine); !ready)
    co_return with_status(500, json{{"ok", false}, {"error", ready.error().to_string()}});
  // Named here: g++ 12 destroys a braced temporary of an awaiting statement twice.
  speech::WirrelTranscribeOptions options{.file = file.fd};
  auto result = co_await speech::wirrel_transcribe_file(engine, file.path(), language_of(*body), nullptr,
                                                        false, nullptr, std::move(options));
  if (!result)
    co_return with_status(
        500, json{{"ok", false}, {"error", speech::transcribe_failure_display_text(result.error())}});
  co_return with_status(200, json{{"ok", true}, {"text", text::trim(result->text)}});
}

// The sending side: each item goes into the channel as its event, and nowhere once the
// stream's reader has gone. An event is never empty, so the empty text marks the end.
struct StreamSink {
  std::shared_ptr<Channel> channel;
  std::shared_ptr<std::atomic<bool>> reader_gone;
  void send(const json& item) const {
    if (!reader_gone->load()) channel->try_send(boost::system::error_code{}, stream_event_from_item(item));
  }
  void finish() const { channel->try_send(boost::system::error_code{}, std::string{}); }
};

asio::awaitable<void> transcribe_file_stream_job(TranscribeFileBody body, bool persons_call, fs::path upper,
                                                 StreamSink sink) {
  auto named = utils::run_blocking([&] { return open_named_file(body.path, persons_call, upper); });
  if (auto* refused = std::get_if<Refusal>(&named)) {
    sink.send(json{{"type", "error"}, {"error", refused->error}});
    sink.finish();
    co_return;
  }
  const OpenedFile file = std::get<OpenedFile>(std::move(named));
  auto engine = prepare_engine();
  sink.send(json{{"type", "queued"}});
  if (auto ready = co_await speech::whisper_ensure_engine_ready(engine); !ready) {
    sink.send(json{{"type", "error"}, {"error", ready.error().to_string()}});
    sink.finish();
    co_return;
  }
  auto measured = co_await utils::spawn_blocking_and_wait([&]() -> Result<std::optional<double>> {
    return utils::ffmpeg_duration_seconds(file.path_for_programs());
  });
  std::optional<double> duration = measured ? *measured : std::nullopt;
  auto mark = std::make_shared<TranscribedHighWater>();
  speech::TranscriptionProgressCallback on_progress = [sink, mark,
                                                       duration](const speech::TranscriptionProgress& p) {
    sink.send(transcribe_progress_item(*mark, duration, p.transcribed_secs, p.progress, p.partial_text,
                                       p.completed_segments));
  };
  speech::WirrelTranscribeOptions options{.file = file.fd};
  auto result = co_await speech::wirrel_transcribe_file(engine, file.path(), language_of(body), on_progress,
                                                        false, nullptr, std::move(options));
  if (!result)
    sink.send(json{{"type", "error"}, {"error", speech::transcribe_failure_display_text(result.error())}});
  else
    sink.send(json{{"type", "done"}, {"text", text::trim(result->text)}});
  sink.finish();
}

asio::awaitable<void> relay_items(std::shared_ptr<Channel> channel, std::shared_ptr<std::atomic<bool>> gone,
                                  BodyStream& out) {
  using namespace asio::experimental::awaitable_operators;
  struct Leave {
    std::atomic<bool>& gone;
    ~Leave() { gone.store(true); }
  } leave{*gone};
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    timer.expires_after(kSsePingInterval);
    auto next = co_await (channel->async_receive(asio::as_tuple(asio::use_awaitable)) ||
                          timer.async_wait(asio::use_awaitable));
    std::string chunk;
    if (next.index() == 1) {
      chunk = kSsePing;
    } else {
      auto [ec, event] = std::get<0>(std::move(next));
      if (ec || event.empty()) co_return;  // the job's last item went out
      chunk = std::move(event);
    }
    if (!co_await out.write(std::move(chunk))) co_return;
  }
}

asio::awaitable<HttpResponse> handle_transcribe_file_stream(std::shared_ptr<DaemonState>,
                                                            HttpRequest request) {
  auto body = read_json_body<TranscribeFileBody>(request);
  if (!body) co_return std::move(body.error());
  auto executor = co_await asio::this_coro::executor;
  auto channel = std::make_shared<Channel>(executor, std::numeric_limits<std::size_t>::max());
  auto gone = std::make_shared<std::atomic<bool>>(false);
  const auto round = utils::run_blocking([&] { return round_caller(request); });
  asio::co_spawn(executor,
                 transcribe_file_stream_job(std::move(*body), carries_person_token(request),
                                            round ? round->upper : fs::path(), StreamSink{channel, gone}),
                 asio::detached);
  HttpResponse r;
  r.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
  r.stream = [channel, gone](BodyStream& out) -> asio::awaitable<void> {
    return relay_items(channel, gone, out);
  };
  co_return r;
}

}  // namespace

std::string stream_event_from_item(const json& item) {
  std::string name = "progress";
  if (item.is_object())
    if (auto type = item.find("type"); type != item.end() && type->is_string())
      name = type->get<std::string>();
  return sse_event_text(name, item.dump(-1, ' ', false, json::error_handler_t::replace));
}

double TranscribedHighWater::raise(std::optional<double> reported) {
  std::lock_guard lock(mu_);
  if (reported && !std::isnan(*reported) && *reported >= mark_) mark_ = *reported;
  return mark_;
}

json transcribe_progress_item(TranscribedHighWater& mark, std::optional<double> duration,
                              std::optional<double> transcribed_secs, float engine_fraction,
                              const std::string& text, std::uint64_t completed_segments) {
  const double secs = mark.raise(transcribed_secs);
  double computed = engine_fraction;
  if (duration && *duration > 0) computed = std::clamp(secs / *duration, 0.0, 1.0);
  double progress = std::isnan(computed) ? engine_fraction : std::max<double>(engine_fraction, computed);
  return json{{"type", "progress"},
              {"progress", progress},
              {"transcribed_secs", secs},
              {"duration_secs", duration ? json(*duration) : json(nullptr)},
              {"text", text},
              {"completed_segments", completed_segments}};
}

void register_transcribe_file_routes(Router& router) {
  router.post(
      "/transcribe-file",
      open_to_rounds("transcribes a file and writes nothing; a round's is read only from the vault as it "
                     "sees it and the media folders the person chose"),
      handle_transcribe_file);
  router.post(
      "/transcribe-file/stream",
      open_to_rounds("transcribes a file and writes nothing; a round's is read only from the vault as it "
                     "sees it and the media folders the person chose"),
      handle_transcribe_file_stream);
}

}  // namespace tavrin::daemon::server
