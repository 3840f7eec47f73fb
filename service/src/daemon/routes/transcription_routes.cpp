#include "daemon/routes/transcription_routes.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <variant>

#include "base/log.h"
#include "codec/debug_text.h"
#include "codec/json_text_sink.h"
#include "codec/json_write.h"
#include "daemon/discovery/discovery.h"
#include "daemon/routes/review_register.h"
#include "daemon/routes/transcription_links.h"
#include "daemon/server/api_reply.h"
#include "daemon/server/api_routes.h"
#include "daemon/server/json_body.h"
#include "daemon/server/person_routes.h"
#include "daemon/server/query_records.h"
#include "daemon/server/query_string.h"
#include "daemon/server/round_caller.h"
#include "daemon/state.h"
#include "models/derived_settings.h"
#include "services/config_service.h"
#include "services/media_intake_lock.h"
#include "services/registry_index/queries/item_reads.h"
#include "services/registry_index/queries/retry_lists.h"
#include "services/registry_index/queries/voice_memo_list.h"
#include "services/registry_index/queries/work_queues.h"
#include "services/round_paths.h"
#include "services/transcription_workflow/audio_import.h"
#include "services/transcription_workflow/library_lookups.h"
#include "services/transcription_workflow/pending_voice_asset.h"
#include "services/transcription_workflow/recording_upload.h"
#include "services/transcription_workflow/transcription_actions.h"
#include "text/utf8.h"
#include "time/rfc3339.h"
#include "utils/async/blocking_bridge.h"
#include "workers/gpu_scheduler.h"

namespace tavrin::daemon::server {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::string_view kLog = "tavrin::daemon::server::transcription_routes";
constexpr std::string_view kFallbackModel = "large-v3-turbo";

struct ImportFileBody {
  std::string path;
  std::optional<std::string> language;
};
template <class V>
void describe(V& v, ImportFileBody& r) {
  v.record("ImportFileBody");
  v(codec::field("path", r.path));
  v(codec::field("language", r.language).or_default());  // ["<file>"] imports without a language
}

struct TranscriptionPathBody {
  std::string file_path;
};
template <class V>
void describe(V& v, TranscriptionPathBody& r) {
  v.record("TranscriptionPathBody");
  v(codec::field("file_path", r.file_path));
}

struct ForceRetranscribeBody {
  std::string file_path;
  std::optional<std::string> language;
};
template <class V>
void describe(V& v, ForceRetranscribeBody& r) {
  v.record("ForceRetranscribeBody");
  v(codec::field("file_path", r.file_path));
  v(codec::field("language", r.language));
}

struct OpenTranscriptionBody {
  std::string path;
};
template <class V>
void describe(V& v, OpenTranscriptionBody& r) {
  v.record("OpenTranscriptionBody");
  v(codec::field("path", r.path));
}

// Both keys optional: `{}` and `[]` ask for a bulk retry of every kind.
struct RetryBody {
  std::optional<std::string> file_path;
  std::optional<std::string> kind;
};
template <class V>
void describe(V& v, RetryBody& r) {
  v.record("RetryBody");
  v(codec::field("file_path", r.file_path).or_default());
  v(codec::field("kind", r.kind).or_default());
}

// The index lent by a held read guard of the slot, or none while the index is not open.
template <class Locked>
const services::RegistryIndex* lent_index(const Locked& slot) {
  return slot->has_value() && **slot ? (*slot)->get() : nullptr;
}

// g++ 12 mishandles the temporaries of a full expression that holds a co_await (it destroys
// them twice). So a coroutine that takes arguments by value is called in a statement of its
// own, and only the task it returns is awaited.

// Queues the note's transcription on `scheduler`, with the configured model.
asio::awaitable<void> enqueue_whisper(workers::GpuScheduler& scheduler, const fs::path& note,
                                      std::optional<std::int64_t> captured_at, std::string model) {
  auto task = workers::gpu_scheduler_enqueue_immediate(scheduler, note, workers::GpuWorkType::whisper,
                                                       std::move(model), captured_at);
  co_await std::move(task);
}

bool speech_switched_on() {
  auto config = utils::run_blocking(services::load_app_config);
  return config && models::effective_app_features(*config).transcribe_audio;
}

// Queues the note's transcription when a scheduler runs; nothing otherwise. A service started a
// moment ago (as `transcribe` starts one) may not have its GPU queue yet, and with Voice Memos
// capture off no scan picks an imported note up later, so with speech on the import waits for
// the queue, up to 30 s, instead of leaving the note pending for good.
asio::awaitable<void> enqueue_speech(DaemonState& state, const fs::path& note,
                                     std::optional<std::int64_t> captured_at) {
  constexpr auto kPoll = std::chrono::milliseconds(250);
  constexpr int kPolls = 120;
  for (int poll = 0;; ++poll) {
    {
      auto slot = co_await state.gpu_scheduler.read();
      if (slot->has_value() && **slot) {
        std::string model = configured_whisper_model();
        auto task = enqueue_whisper(***slot, note, captured_at, std::move(model));
        co_await std::move(task);
        co_return;
      }
    }
    if (poll == kPolls || (poll == 0 && !speech_switched_on())) co_return;
    asio::steady_timer timer(co_await asio::this_coro::executor, kPoll);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

constexpr std::string_view kSetupHeldImport =
    "The service is still being set up (onboarding is not finished, or a vault migration is pending), so "
    "nothing was imported. Finish the set-up in the app, then import the file again.";

// Where what a route makes for `round` is made: in its world (none for every other caller), or
// why it cannot be.
Result<std::optional<services::RoundWorld>> round_world(const std::optional<RoundCaller>& round,
                                                        const fs::path& vault) {
  if (!round) return std::nullopt;
  auto world = utils::run_blocking([&] { return round_caller_world(*round, vault); });
  if (!world) return fail(std::move(world.error()));
  return std::optional(std::move(*world));
}

HttpResponse import_failure(const Error& e) {
  HttpResponse r = api_error(e.outermost());
  r.status = 400;
  return r;
}

asio::awaitable<HttpResponse> import_audio_file(std::shared_ptr<DaemonState> state, ImportFileBody body,
                                                bool persons_call, std::optional<RoundCaller> round) {
  // Held, there is no index to find an earlier import of the file in and no worker to transcribe
  // it: a caller told at once tries again later, and one recording stays one note.
  if (state->setup_held.load()) {
    HttpResponse held = api_error(std::string(kSetupHeldImport));
    held.status = 503;
    co_return held;
  }
  auto config = utils::run_blocking(services::load_app_config);
  if (!config) co_return import_failure(Error("Failed to load config"));
  const fs::path media = fs::path(config->tavrin_path) / "Media";
  // A round's import comes only from the vault and the media folders the person chose: copied
  // into the vault, any file it named would reach every round and the remote.
  // What it names in the vault is read as that round sees it (a recording it just made is in its
  // layer), and the copy and its note are made in its world: in its layer, to reach the person's
  // tree and the index with its take-back.
  services::ImportCaller caller{persons_call,
                                services::round_media_roots(*config),
                                {config->tavrin_path, round ? round->upper : fs::path()}};
  auto world = round_world(round, config->tavrin_path);
  if (!world) co_return import_failure(world.error());
  // Checking and hashing stream the file and need no lock.
  auto inspect = [path = body.path, caller = std::move(caller)] {
    return services::inspect_import_source(path, caller);
  };
  auto inspecting = utils::spawn_blocking_and_wait(std::move(inspect));
  auto source = co_await std::move(inspecting);
  if (!source) co_return import_failure(source.error());

  fs::path note;
  {
    // Imports run one at a time from the duplicate check to the indexed note, so two imports of
    // one file never both copy it; the media watcher waits until the copy has its note.
    auto serial = co_await services::media_intake_lock().write();
    auto slot = co_await state->registry_index->read();
    auto existing = utils::run_blocking([&] {
      return services::library_note_for_media_file(source->canonical, source->hash, media, lent_index(slot));
    });
    if (existing)
      co_return api_ok({{"file_path", text::utf8_lossy(existing->string())}, {"status", "already_exists"}});
    const services::RoundWorld* in_world = world->has_value() ? &**world : nullptr;
    auto store = [&] { return services::store_imported_audio(*source, media, in_world); };
    auto storing = utils::spawn_blocking_and_wait(std::move(store));
    auto stored = co_await std::move(storing);
    if (!stored) co_return import_failure(stored.error());
    auto written = utils::run_blocking([&] {
      return services::write_imported_note(*source, *stored, body.language,
                                           in_world ? nullptr : lent_index(slot), in_world);
    });
    if (!written) co_return import_failure(written.error());
    note = *written;
  }
  const std::string note_text = text::utf8_lossy(note.string());
  // The round's note is the round's until its take-back: nothing outside acts on it before.
  if (world->has_value()) co_return api_ok({{"file_path", note_text}, {"status", "pending"}});
  wake_speech_scanner(*state);
  co_await enqueue_speech(*state, note, std::nullopt);
  state->emitter->emit("voice-memo-recorded", json{{"file_path", note_text}});
  state->emitter->emit("registry-updated", json::object());
  state->emitter->emit("timeline-updated", json::object());
  co_return api_ok({{"file_path", note_text}, {"status", "pending"}});
}

asio::awaitable<HttpResponse> handle_import_file(std::shared_ptr<DaemonState> state, HttpRequest request) {
  auto body = read_json_body<ImportFileBody>(request);
  if (!body) co_return std::move(body.error());
  const bool persons_call = carries_person_token(request);
  auto round = utils::run_blocking([&] { return round_caller(request); });
  auto task = import_audio_file(std::move(state), std::move(*body), persons_call, std::move(round));
  co_return co_await std::move(task);
}

std::optional<std::string> present(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// The upload's work while the caller holds both slots: audio, note, wake-up, queue.
asio::awaitable<Result<fs::path>> save_recording(DaemonState& state, const RecordQuery& query,
                                                 const std::string& body,
                                                 const services::RegistryIndex* index,
                                                 workers::GpuScheduler* scheduler,
                                                 const std::optional<RoundCaller>& round) {
  auto config = utils::run_blocking(services::load_app_config);
  if (!config) co_return fail("Failed to load config");
  const fs::path media = fs::path(config->tavrin_path) / "Media";
  // A round's upload is its own until its take-back: made in its layer, as an import is.
  auto world = round_world(round, config->tavrin_path);
  if (!world) co_return fail(std::move(world.error()));
  const services::RoundWorld* in_world = world->has_value() ? &**world : nullptr;
  const auto now = timefmt::now();
  auto ext = services::recording_extension(query.ext);
  if (!ext) co_return fail(std::move(ext.error()));
  auto store = [&] {
    return services::store_recording(media, services::utc_stamp(now), *ext, body, in_world);
  };
  auto storing = utils::spawn_blocking_and_wait(std::move(store));
  auto audio = co_await std::move(storing);
  if (!audio) co_return fail(std::move(audio.error()));
  TV_INFO(kLog, "Saved app-recorded audio: {} ({} bytes)", codec::debug_quoted(audio->string()), body.size());

  services::PendingVoiceAsset in;
  in.audio_path = *audio;
  in.note_stem = audio->stem().string();  // "memo-<stamp>", with "-2" when the second was taken
  in.language = present(query.language);
  in.registry = in_world ? nullptr : index;
  in.world = in_world;
  in.source_clip = present(query.clip);
  in.captured_at = now;
  if (query.captured_at)
    if (auto parsed = timefmt::parse_rfc3339(*query.captured_at)) in.captured_at = parsed->instant();
  in.created_at = now;
  in.ephemeral = query.ephemeral;
  in.voice_source = models::VoiceSource::AppRecorded;
  auto written = utils::run_blocking([&] { return services::create_pending_voice_asset(in); });
  if (!written) co_return fail(std::move(written.error()));
  TV_INFO(kLog, "Saved app-recorded voice memo markdown: {}", codec::debug_quoted(written->string()));
  if (in_world) co_return *written;

  wake_speech_scanner(state);
  if (scheduler) {
    std::string model = config->whisper_model;
    auto task = enqueue_whisper(*scheduler, *written, std::nullopt, std::move(model));
    co_await std::move(task);
  }
  co_return *written;
}

asio::awaitable<HttpResponse> handle_record_transcription(std::shared_ptr<DaemonState> state,
                                                          HttpRequest request) {
  auto query = read_query<RecordQuery>(request.query);
  if (!query) co_return text_response(400, query_refusal_text(query.error()));
  if (request.body.empty()) co_return api_error("Empty audio body");
  auto round = utils::run_blocking([&] { return round_caller(request); });

  Result<fs::path> note = fail("");
  {
    // Held until the audio has its indexed note, so the media watcher does not note it again.
    auto intake = co_await services::media_intake_lock().read();
    auto index_slot = co_await state->registry_index->read();
    auto gpu_slot = co_await state->gpu_scheduler.read();
    workers::GpuScheduler* scheduler = gpu_slot->has_value() ? (*gpu_slot)->get() : nullptr;
    note = co_await save_recording(*state, *query, request.body, lent_index(index_slot), scheduler, round);
  }
  if (!note) co_return api_error(note.error().outermost());

  const std::string file_path = text::utf8_lossy(note->string());
  json answers_linked = nullptr;
  if (auto card = present(query->answers)) {
    auto linked = transcription_links().attach_answer_clip(*card, file_path);
    if (linked) {
      answers_linked = true;
    } else {
      TV_WARN(kLog, "Setup answer: not linked: {}", linked.error().outermost());
      answers_linked = linked.error().outermost();
    }
  }
  // A round's recording reaches the library with its take-back, and is told of then.
  if (!round) {
    state->emitter->emit("voice-memo-recorded", json{{"file_path", file_path}});
    if (!query->ephemeral) {
      state->emitter->emit("registry-updated", json::object());
      state->emitter->emit("timeline-updated", json::object());
    }
  }
  co_return api_ok({{"answers_linked", answers_linked}, {"file_path", file_path}});
}

// The shared shape of the note actions: read the body, load the folders, run the operation
// under a read hold of the index slot.
template <class Body, class Op>
asio::awaitable<std::variant<HttpResponse, Body>> run_note_action(DaemonState& state,
                                                                  const HttpRequest& request, Op op) {
  auto body = read_json_body<Body>(request);
  if (!body) co_return std::move(body.error());
  auto folders = utils::run_blocking(services::load_workflow_folders);
  if (!folders) co_return api_error(folders.error().outermost());
  Result<void> done;
  {
    auto slot = co_await state.registry_index->read();
    done = utils::run_blocking([&] { return op(*body, lent_index(slot), *folders); });
  }
  if (!done) co_return api_error(done.error().outermost());
  co_return std::move(*body);
}

asio::awaitable<HttpResponse> handle_delete_source_audio(std::shared_ptr<DaemonState> state,
                                                         HttpRequest request) {
  auto r = co_await run_note_action<TranscriptionPathBody>(
      *state, request,
      [](const TranscriptionPathBody& b, const services::RegistryIndex* index, const auto& folders) {
        return services::delete_source_audio(b.file_path, index, folders);
      });
  if (auto* reply = std::get_if<HttpResponse>(&r)) co_return std::move(*reply);
  const auto& body = std::get<TranscriptionPathBody>(r);
  state->emitter->emit("transcription-source-deleted", json{{"file_path", body.file_path}});
  state->emitter->emit("registry-updated", json::object());
  co_return api_ok();
}

asio::awaitable<HttpResponse> handle_transcription_accept(std::shared_ptr<DaemonState> state,
                                                          HttpRequest request) {
  auto r = co_await run_note_action<TranscriptionPathBody>(
      *state, request,
      [](const TranscriptionPathBody& b, const services::RegistryIndex* index, const auto& folders) {
        return services::accept_transcription(b.file_path, index, folders);
      });
  if (auto* reply = std::get_if<HttpResponse>(&r)) co_return std::move(*reply);
  const auto& body = std::get<TranscriptionPathBody>(r);
  state->emitter->emit("transcription-accepted", json{{"file_path", body.file_path}});
  state->emitter->emit("registry-updated", json::object());
  co_return api_ok();
}

asio::awaitable<HttpResponse> handle_delete(std::shared_ptr<DaemonState> state, HttpRequest request) {
  auto r = co_await run_note_action<TranscriptionPathBody>(
      *state, request,
      [](const TranscriptionPathBody& b, const services::RegistryIndex* index, const auto& folders) {
        return services::delete_transcription(b.file_path, index, folders);
      });
  if (auto* reply = std::get_if<HttpResponse>(&r)) co_return std::move(*reply);
  const auto& body = std::get<TranscriptionPathBody>(r);
  state->emitter->emit("transcription-deleted", json{{"file_path", body.file_path}});
  state->emitter->emit("registry-updated", json::object());
  co_return api_ok();
}

constexpr std::string_view kRoundNoteRefusal =
    "A round changes no voice note of the person's: its own notes are its own to change in its layer, and "
    "they reach the person with its take. Nothing was changed.";

asio::awaitable<HttpResponse> handle_force_retranscribe(std::shared_ptr<DaemonState> state,
                                                        HttpRequest request) {
  if (auto refused = utils::run_blocking([&] { return refuse_round_call(request, kRoundNoteRefusal); }))
    co_return std::move(*refused);
  auto r = co_await run_note_action<ForceRetranscribeBody>(
      *state, request,
      [](const ForceRetranscribeBody& b, const services::RegistryIndex* index, const auto& folders) {
        return services::force_retranscribe(b.file_path, index, b.language, folders);
      });
  if (auto* reply = std::get_if<HttpResponse>(&r)) co_return std::move(*reply);
  const auto& body = std::get<ForceRetranscribeBody>(r);
  wake_speech_scanner(*state);
  std::optional<std::int64_t> captured_at;
  {
    auto slot = co_await state->registry_index->read();
    if (const auto* index = lent_index(slot)) {
      auto at = utils::run_blocking([&] { return services::registry_captured_at(*index, body.file_path); });
      if (at) captured_at = *at;
    }
  }
  const fs::path note = body.file_path;
  co_await enqueue_speech(*state, note, captured_at);
  state->emitter->emit("transcription-retranscribe-queued", json{{"file_path", body.file_path}});
  state->emitter->emit("registry-updated", json::object());
  co_return api_ok({{"queued", true}});
}

asio::awaitable<HttpResponse> handle_abort_transcription(std::shared_ptr<DaemonState> state,
                                                         HttpRequest request) {
  if (auto refused = utils::run_blocking([&] { return refuse_round_call(request, kRoundNoteRefusal); }))
    co_return std::move(*refused);
  auto r = co_await run_note_action<TranscriptionPathBody>(
      *state, request,
      [](const TranscriptionPathBody& b, const services::RegistryIndex* index, const auto& folders) {
        return services::abort_transcription(b.file_path, index, folders);
      });
  if (auto* reply = std::get_if<HttpResponse>(&r)) co_return std::move(*reply);
  const auto& body = std::get<TranscriptionPathBody>(r);
  wake_speech_scanner(*state);
  state->emitter->emit("transcription-cancelled", json{{"file_path", body.file_path}});
  state->emitter->emit("registry-updated", json::object());
  co_return api_ok();
}

asio::awaitable<HttpResponse> handle_open_transcription(std::shared_ptr<DaemonState> state,
                                                        HttpRequest request) {
  auto body = read_json_body<OpenTranscriptionBody>(request);
  if (!body) co_return std::move(body.error());
  const std::string vault = utils::run_blocking(configured_vault_path).value_or(std::string());
  const auto links = transcription_links();
  auto start = utils::run_blocking([&] { return links.open_start(body->path, vault); });
  if (!start) co_return api_error(start.error().outermost());
  Result<std::string> note = fail("");
  {
    auto slot = co_await state->registry_index->read();
    note = utils::run_blocking([&] { return links.open_lookup(*start, lent_index(slot)); });
  }
  if (!note) co_return api_error(note.error().outermost());
  auto request_record = request_transcription_review(*note, door_session(request).value_or(""));
  co_return api_ok({{"request", codec::to_json_value(request_record)}});
}

asio::awaitable<HttpResponse> handle_retry(std::shared_ptr<DaemonState> state, HttpRequest request) {
  auto body = read_json_body<RetryBody>(request);
  if (!body) co_return std::move(body.error());
  RetryRequest retry_request;
  // A note path, even an empty one, means that one asset; the kind is then not looked at.
  if (body->file_path) {
    retry_request.file_path = std::move(body->file_path);
  } else {
    auto kind = services::parse_retry_kind(body->kind.value_or(""));
    if (!kind) co_return api_error("kind must be one of: audio, visual, all");
    retry_request.kind = *kind;
  }
  auto retry = transcription_links().retry;
  auto task = retry(std::move(state), std::move(retry_request));
  co_return co_await std::move(task);
}

// About this much of the reply is read and written at a time.
constexpr std::size_t kListingPiece = 1024 * 1024;

// The whole list, as the listing asks, but written as it is read: only a piece of the reply is
// in memory at any time, and the rows come from a read-only connection of the listing's own,
// so many callers read side by side and nobody else waits for the index meanwhile.
asio::awaitable<HttpResponse> handle_list_transcriptions(std::shared_ptr<DaemonState> state, HttpRequest) {
  Result<services::VoiceMemoListing> opened = fail("Registry index not ready");
  {
    auto slot = co_await state->registry_index->read();
    const auto* index = lent_index(slot);
    if (!index) co_return api_ok({{"entries", json::array()}, {"message", "Registry index not ready"}});
    auto open = [index] { return services::VoiceMemoListing::open(*index); };
    opened = co_await utils::spawn_blocking_and_wait(std::move(open));
  }
  if (!opened) co_return api_error(opened.error().outermost());
  auto listing = std::make_shared<services::VoiceMemoListing>(std::move(*opened));
  HttpResponse reply = json_text_response({});
  reply.stream_ends_by_itself = true;
  reply.stream = [listing](BodyStream& out) -> asio::awaitable<void> {
    // Two buffers take turns: one goes out while the next piece is read into the other.
    std::string text = "{\"entries\":";
    std::string sending;
    text.reserve(kListingPiece + kListingPiece / 8);
    sending.reserve(kListingPiece + kListingPiece / 8);
    codec::JsonTextSink sink(text, codec::JsonStyle::compact);
    sink.begin_array();
    bool more = true;
    auto fill = [&]() -> Result<void> {
      while (text.size() < kListingPiece) {
        if (listing->write_next(sink)) continue;
        more = false;
        sink.end_array();
        text += ",\"ok\":true}";
        break;
      }
      return {};
    };
    if (auto filled = co_await utils::spawn_blocking_and_wait(fill); !filled) co_return;
    for (;;) {
      std::swap(sending, text);
      text.clear();
      if (!more) {
        co_await out.write_bytes(sending);
        co_return;
      }
      using namespace asio::experimental::awaitable_operators;
      auto sent = out.write_bytes(sending);
      auto read = utils::spawn_blocking_and_wait(fill);
      auto [written, filled] = co_await (std::move(sent) && std::move(read));
      if (!written || !filled) co_return;
    }
  };
  co_return reply;
}

// Places the index's candidates after the queued items, in the index's order; a path already
// placed keeps its place.
void append_candidates(json& positions, std::int64_t& counter,
                       const std::map<std::string, std::int64_t>& rows) {
  std::vector<std::pair<std::int64_t, std::string>> ordered;
  for (const auto& [path, row] : rows) ordered.emplace_back(row, path);
  std::sort(ordered.begin(), ordered.end());
  for (const auto& [row, path] : ordered)
    if (!positions.contains(path)) positions[path] = counter++;
}

asio::awaitable<HttpResponse> handle_queue_positions(std::shared_ptr<DaemonState> state,
                                                     HttpRequest request) {
  bool audio_only = false;
  for (const auto& [key, value] : decode_query_pairs(request.query))
    if (key == "only") audio_only = value == "audio";

  std::vector<workers::QueueSnapshotItem> snapshot;
  {
    auto slot = co_await state->gpu_scheduler.read();
    if (slot->has_value() && **slot)
      snapshot = co_await workers::gpu_scheduler_queue_snapshot(***slot, workers::kWholeQueue);
  }
  json audio = json::object(), visual = json::object();
  std::int64_t audio_next = 1, visual_next = 1;
  for (const auto& item : snapshot) {
    if (item.work_type == workers::GpuWorkType::whisper) {
      audio[item.asset_path] = audio_next++;
    } else if (item.work_type == workers::GpuWorkType::vlm && !audio_only) {
      visual[item.asset_path] = visual_next++;
    }
  }
  {
    auto slot = co_await state->registry_index->read();
    if (const auto* index = lent_index(slot)) {
      auto rows = utils::run_blocking([&] { return services::registry_queue_positions(*index); });
      if (rows) {
        append_candidates(audio, audio_next, rows->audio);
        if (!audio_only) append_candidates(visual, visual_next, rows->visual);
      } else {
        TV_WARN(kLog, "queue_positions: SQL tail failed: {}", rows.error().outermost());
      }
    }
  }
  co_return json_reply(json{{"audio", std::move(audio)}, {"visual", std::move(visual)}});
}

// The failed transcriptions and captions a retry would take up; only counts. Every answer is
// 200 with `ok` saying whether the counts could be had.
boost::asio::awaitable<HttpResponse> handle_retry_counts(std::shared_ptr<DaemonState> state, HttpRequest) {
  json reply;
  {
    auto slot = co_await state->registry_index->read();
    const auto* index = lent_index(slot);
    if (!index) {
      reply = json{{"error", "Registry index unavailable"}, {"ok", false}};
    } else {
      auto counted = utils::run_blocking([index]() -> Result<std::pair<std::size_t, std::size_t>> {
        auto audio = services::count_failed_items(*index, "audio");
        if (!audio) return fail(std::move(audio.error()));
        auto visual = services::count_failed_items(*index, "visual");
        if (!visual) return fail(std::move(visual.error()));
        return std::pair{*audio, *visual};
      });
      if (counted)
        reply = json{{"audio", counted->first}, {"ok", true}, {"visual", counted->second}};
      else
        reply = json{{"error", counted.error().outermost()}, {"ok", false}};
    }
  }
  co_return json_reply(std::move(reply));
}

}  // namespace

std::string configured_whisper_model() {
  auto config = utils::run_blocking(services::load_app_config);
  if (!config || config->whisper_model.empty()) return std::string(kFallbackModel);
  return config->whisper_model;
}

void register_transcription_routes(Router& router) {
  router.post(
      "/transcriptions/import-file",
      open_to_rounds("imports a recording: a round's into its own layer alone, from the vault as it sees "
                     "it and the media folders the person chose"),
      handle_import_file);
  router.post("/transcriptions/record",
              open_to_rounds(
                  "saves the audio it is sent: a round's into its own layer alone, never the person's tree"),
              handle_record_transcription, RouteOptions{.body_limit = kRecordingBodyLimit});
  // Deleting a recording is the person's: the note that names it is one a round can write, and
  // the person's media folders hold recordings a round may not even read.
  router.post("/transcriptions/delete-source-audio", person_only, handle_delete_source_audio);
  router.post(
      "/transcriptions/force-retranscribe",
      open_to_rounds("changes a voice note of the person's tree: refused to a round, whose own notes are "
                     "its own to change in its layer"),
      handle_force_retranscribe);
  router.post("/transcriptions/delete", person_only, handle_delete);
  // Accepting deletes the person's recording for good (the Media folder is kept out of git).
  router.post("/transcriptions/accept", person_only, handle_transcription_accept);
  router.post(
      "/transcriptions/abort",
      open_to_rounds("changes a voice note of the person's tree: refused to a round, whose own notes are "
                     "its own to change in its layer"),
      handle_abort_transcription);
  router.post("/transcriptions/open",
              open_to_rounds("asks the app to show a transcription of the vault; changes nothing"),
              handle_open_transcription);
  router.post("/retry", person_only, handle_retry);
  router.get("/retry-counts", open_to_rounds("reads the service's state and changes nothing"),
             handle_retry_counts);
  router.get("/transcriptions", open_to_rounds("lists the vault's transcriptions; changes nothing"),
             handle_list_transcriptions);
  router.get("/queue/positions", open_to_rounds("reads the service's state and changes nothing"),
             handle_queue_positions);
}

}  // namespace tavrin::daemon::server
