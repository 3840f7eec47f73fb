// The transcription routes through the service's own route table on a real loopback port, over a
// scratch vault with an open index and a GPU queue, with speech made by espeak-ng.
#include "daemon/routes/transcription_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <nlohmann/json.hpp>

#include "daemon/routes/transcription_links.h"
#include "daemon/server/api_test_fixture.h"
#include "platform/child_process.h"
#include "services/config_service.h"
#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/test_support.h"
#include "services/setup_answer_clip/setup_answer_clip.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/http_client.h"
#include "testing/swapped_folder.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"
#include "utils/frontmatter.h"
#include "workers/gpu_scheduler.h"

using ::testing::HasSubstr;

namespace tavrin::daemon::server {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using nlohmann::json;
using tavrin::testing::http_request;
using tavrin::testing::HttpReply;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// Index and scheduler slots start empty for each test. A test that needs them calls open_index()
// or start_scheduler() itself, so the tests that don't also show how the routes answer without
// them. Results are checked in four places: the reply, the files in the vault, the GPU queue and
// the published events.
class TranscriptionRoutesTest : public ::testing::Test {
 protected:
  // The order matters: the configuration must name the scratch vault before the server starts, and
  // the event subscription needs the server's state, so it comes last. Only events published after
  // it reach events().
  void SetUp() override {
    // A configuration cached by an earlier test would still name that test's vault, so the cache
    // is dropped before the update reads it and again afterwards, before the server does.
    services::invalidate_app_config_cache();
    ASSERT_TRUE(services::update_app_config([&](models::AppConfig& c) { c.tavrin_path = vault_.string(); }));
    services::invalidate_app_config_cache();
    fs::create_directories(registry_);
    api_.start(rt_);
    events_.emplace(subscribe_daemon_events(*api_.state));
  }
  // The server stops while the runtime, the index and the folders it uses are still alive; member
  // destruction comes later. Dropping the cache keeps this vault's path from leaking into the next
  // test.
  void TearDown() override {
    api_.stop();
    services::invalidate_app_config_cache();
  }

  // Runs a coroutine on the runtime and blocks the test thread until it ends; get() rethrows
  // whatever the coroutine threw. Call it from the test thread only, since it would hold up a
  // runtime thread for the whole wait.
  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(rt_.io(), std::move(task), asio::use_future).get();
  }
  // Call this before voice_note() when a test needs its notes indexed: notes written earlier are
  // not added by voice_note().
  void open_index() {
    auto index = std::make_shared<services::RegistryIndex>(
        services::testing::open_test_index(vault_, scratch_ / "index.sqlite"));
    // A plain pointer that owns nothing: the index lives on through the shared pointer given to
    // the state's slot, and index_ is good only as long as that holds it.
    index_ = index.get();
    run(api_.state->registry_index->set(index));
  }
  // Puts a scheduler in the slot and starts nothing that takes work from it, so what a route
  // enqueues stays there for queue() to read.
  std::shared_ptr<workers::GpuScheduler> start_scheduler() {
    auto s = workers::gpu_scheduler_new();
    run(api_.state->gpu_scheduler.set(s));
    return s;
  }
  std::vector<workers::QueueSnapshotItem> queue(workers::GpuScheduler& s) {
    return run(workers::gpu_scheduler_queue_snapshot(s, workers::kWholeQueue));
  }
  // Sets the JSON content type that the body-reading routes expect;
  // RetryBodyIsCheckedBeforeTheStep shows the 415 for another type. Uploads to /record bypass this
  // helper because their body is the raw audio.
  HttpReply post_json(const std::string& target, const json& body) {
    return http_request(api_.port, "POST", target, body.dump(), {{"Content-Type", "application/json"}});
  }
  // Throws when the body is not JSON, so tests of plain-text refusals compare r.body directly
  // instead.
  json reply_json(const HttpReply& r) { return json::parse(r.body); }
  // "name payload" of every event published so far; the handlers publish before they answer.
  std::vector<std::string> events() {
    // Reading empties the receiver, so each call returns only what came since the previous one.
    // Tests rely on this: an empty result after an earlier call means the later requests published
    // nothing.
    std::vector<std::string> seen;
    for (auto got = events_->try_recv(); got.kind == EventReceiver::Received::Kind::message;
         got = events_->try_recv())
      seen.push_back(got.message.event + " " + got.message.payload.dump());
    return seen;
  }
  // Needs espeak-ng on the machine. A failed run is reported with EXPECT, since ASSERT cannot be
  // used in a function that returns a value, so the path comes back even when no file was made.
  fs::path speech(const std::string& name, const std::string& words) {
    fs::path out = scratch_ / "in" / name;
    fs::create_directories(out.parent_path());
    platform::ChildSpec spec;
    spec.argv = {"espeak-ng", "-w", out.string(), words};
    auto r = platform::run_child(spec);
    EXPECT_TRUE(r && r->success()) << (r ? r->err : r.error().to_string());
    return out;
  }
  // The frontmatter must end with a newline, because the closing dashes are appended straight
  // after it. The note goes in the 2024/05/06 folder whatever its captured_at says, and the index
  // learns of it only if open_index() has already run.
  fs::path voice_note(const std::string& name, const std::string& frontmatter) {
    fs::path p = registry_ / "voice" / "2024" / "05" / "06" / name;
    write_file(p, "---\n" + frontmatter + "---\n\n# Voice Memo\n");
    if (index_) {
      EXPECT_TRUE(services::registry_upsert_item(*index_, p));
    }
    return p;
  }

  // Members are built in this order and destroyed in reverse: the scratch folder comes first
  // because the paths below derive from it, and it is removed last, after the server and the
  // runtime are gone.
  tavrin::testing::TempDir scratch_;
  // Points the service's data and configuration folders into the scratch folder. It has to precede
  // the runtime and the server so that it is in force for their whole life.
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "data", scratch_ / "cfg")};
  fs::path vault_ = scratch_ / "vault";
  fs::path registry_ = vault_ / "Registry";
  fs::path media_ = vault_ / "Media";
  // Null until open_index() runs; voice_note() checks for that.
  const services::RegistryIndex* index_ = nullptr;
  // Declared before the server and the event receiver, so it outlives both.
  utils::Runtime rt_{2};
  ApiTestServer api_;
  // Optional because the subscription can be made only in SetUp, once the server's state can be
  // reached.
  std::optional<EventReceiver> events_;
};

// The second half shows that an import is recognised by more than its path: a copy under another
// name and folder leads back to the same note.
TEST_F(TranscriptionRoutesTest, ImportOnceThenAlreadyExistsForTheFileACopyAndTheStoredAudio) {
  open_index();
  auto scheduler = start_scheduler();
  const fs::path wav = speech("hello.wav", "Hello from the import test.");

  auto first = post_json("/transcriptions/import-file", {{"path", wav.string()}, {"language", "en"}});
  ASSERT_EQ(first.status, 200u) << first.body;
  auto body = reply_json(first);
  ASSERT_EQ(body["status"], "pending") << first.body;
  const std::string note = body["file_path"];
  // Compared as a whole list, so the order of the three events and the absence of a fourth are
  // checked too.
  EXPECT_EQ(events(), (std::vector<std::string>{"voice-memo-recorded {\"file_path\":\"" + note + "\"}",
                                                "registry-updated {}", "timeline-updated {}"}));
  auto fm = utils::parse_asset_frontmatter(read_file(note));
  ASSERT_TRUE(fm);
  EXPECT_EQ(fm->language_override, "en");
  EXPECT_EQ(fm->voice_source, models::VoiceSource::CliImported);
  // The note names the stored audio, which must match the sent file byte for byte.
  EXPECT_EQ(read_file(*fm->source_file), read_file(wav));
  auto items = queue(*scheduler);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].asset_path, note);
  EXPECT_EQ(items[0].priority, workers::GpuPriority::immediate);
  // The scratch configuration sets no model, so this is the fallback of
  // configured_whisper_model().
  EXPECT_EQ(items[0].model_name, "large-v3-turbo");
  EXPECT_TRUE(api_.state->new_recording->load());

  const fs::path copy = scratch_ / "elsewhere" / "copy.wav";
  fs::create_directories(copy.parent_path());
  fs::copy_file(wav, copy);
  // Three ways to name the same audio: the original path, a copy with other name and folder, and
  // the file the first import stored in Media. Each must answer with the first note's path.
  for (const std::string& again : {wav.string(), copy.string(), *fm->source_file}) {
    SCOPED_TRACE(again);
    auto r = post_json("/transcriptions/import-file", {{"path", again}});
    ASSERT_EQ(r.status, 200u);
    EXPECT_EQ(reply_json(r), (json{{"file_path", note}, {"ok", true}, {"status", "already_exists"}}));
  }
  // The first import's events were read above, so anything here would come from the three repeats.
  EXPECT_TRUE(events().empty());
  // One entry in Media: none of the repeats stored a second copy.
  EXPECT_EQ(std::distance(fs::directory_iterator(media_), fs::directory_iterator()), 1);
}

// Runs with neither index nor scheduler, so these refusals depend on the file alone.
TEST_F(TranscriptionRoutesTest, ImportFailuresAnswer400AndPublishNothing) {
  write_file(scratch_ / "notes.txt", "not audio");
  struct Case {
    std::string path, error;
  };
  // The first two errors repeat the path as it was sent, while the third names the resolved one.
  // The two differ when the temporary folder is reached through a link, so the expected text is
  // built from the canonical path.
  const std::string canon = fs::canonical(scratch_.path()).string();
  for (const auto& c : std::vector<Case>{
           {"/no/such.wav", "Audio file not found: /no/such.wav"},
           {scratch_.path().string() + "/.", "Not a regular file: " + scratch_.path().string() + "/."},
           {(scratch_ / "notes.txt").string(), "Not an audio or video file: " + canon + "/notes.txt"}}) {
    auto r = post_json("/transcriptions/import-file", {{"path", c.path}});
    EXPECT_EQ(r.status, 400u);
    // Compares the exact bytes; nlohmann::json writes object keys in sorted order, which puts
    // error before ok.
    EXPECT_EQ(r.body, json({{"error", c.error}, {"ok", false}}).dump());
  }
  EXPECT_TRUE(events().empty());
  // Media itself must not appear: a refused import leaves no empty folder behind.
  EXPECT_FALSE(fs::exists(media_));
}

TEST_F(TranscriptionRoutesTest, RecordUploadStoresAudioAndNoteAndKeepsTwoUploads) {
  open_index();
  auto scheduler = start_scheduler();
  const std::string audio = read_file(speech("memo.wav", "Remember the milk."));
  // The odd query values are deliberate input: ext "..WAV" must end up as ".wav", without extra
  // dots and in lower case, and captured_at with "Z" must be written to the note as "+00:00".
  auto r =
      http_request(api_.port, "POST",
                   "/transcriptions/record?ext=..WAV&captured_at=2025-01-02T03:04:05Z&ephemeral=true&clip=c1",
                   audio, {{"Content-Type", "application/octet-stream"}});
  ASSERT_EQ(r.status, 200u);
  auto body = reply_json(r);
  ASSERT_EQ(body["ok"], true) << r.body;
  // answers_linked has three forms: null when no card was named, true when the card was linked,
  // and a text giving the reason when it was refused.
  EXPECT_TRUE(body["answers_linked"].is_null());
  const fs::path note = body["file_path"].get<std::string>();
  // The day folder follows captured_at, here 2025-01-02, while the file name carries the time of
  // the upload.
  EXPECT_EQ(note.parent_path(), registry_ / "voice" / "2025" / "01" / "02");
  const std::string stem = note.stem().string();
  ASSERT_TRUE(stem.starts_with("memo-")) << stem;
  // Note and audio share one stem, so a memo's two files can be matched by name.
  const fs::path stored = media_ / (stem + ".wav");
  EXPECT_EQ(read_file(stored), audio);
  const std::string text = read_file(note);
  const auto created_at = text.find("md_created_at: ");
  ASSERT_NE(created_at, std::string::npos);
  // The key with its colon and space is 15 characters long, so the value starts at created_at + 15
  // and runs to the line's end. A value of 2024-05-06T07:08:09 would make the stem checked below
  // memo-20240506-070809.
  const std::string created = text.substr(created_at + 15, text.find('\n', created_at) - created_at - 15);
  // The full text is compared, so a key added, dropped or moved in the note shows up here.
  EXPECT_EQ(text,
            "---\n"
            "status: pending\n"
            "visual_status: not_applicable\n"
            "audio_status: pending\n"
            "source_file: " +
                stored.string() +
                "\n"
                "md_created_at: " +
                created +
                "\n"
                "captured_at: 2025-01-02T03:04:05+00:00\n"
                "voice_source: app_recorded\n"
                "source_clip: c1\n"
                "registry_source: cloud\n"
                "registry_provider: icloud\n"
                "ephemeral: true\n"
                "---\n\n"
                "# Voice Memo\n\n## Transcription\n\n_Pending transcription..._\n");
  // The stamp is the upload's UTC second, the time the note was made.
  EXPECT_EQ(stem, "memo-" + created.substr(0, 4) + created.substr(5, 2) + created.substr(8, 2) + "-" +
                      created.substr(11, 2) + created.substr(14, 2) + created.substr(17, 2));
  // An ephemeral memo publishes this one event only; the registry and timeline updates that a
  // lasting memo adds are absent.
  EXPECT_EQ(events(),
            (std::vector<std::string>{"voice-memo-recorded {\"file_path\":\"" + note.string() + "\"}"}));
  EXPECT_EQ(queue(*scheduler).size(), 1u);

  // Two more in quick succession: whatever the clock does, no file is replaced.
  const fs::path card = registry_ / "x" / "questions" / "q.md";
  // A question card inside the Registry, in a questions folder; the refusal further down uses a
  // card of the same shape outside it.
  write_file(card, "---\nstatus: open\n---\n\nWhich school?\n");
  auto a = http_request(api_.port, "POST", "/transcriptions/record?answers=" + card.string(), "one");
  auto b = http_request(api_.port, "POST", "/transcriptions/record", "two");
  const std::string note_a = reply_json(a)["file_path"], note_b = reply_json(b)["file_path"];
  EXPECT_NE(note_a, note_b);
  EXPECT_EQ(reply_json(a)["answers_linked"], true) << a.body;
  // The card stores the clip's path relative to the Registry folder, not the absolute path the
  // route returned.
  const std::string rel = fs::path(note_a).lexically_relative(registry_).generic_string();
  EXPECT_EQ(read_file(card), "---\nstatus: open\nanswer_clip: \"" + rel +
                                 "\"\nanswer_pending: spoken\n---\n\nWhich school?\n");
  // Supplies the words directly, as no transcription runs here. The card must still be found from
  // the note's path alone, through the link written by the upload.
  services::complete_answer_clip(registry_, note_a, "The one nearby.");
  EXPECT_THAT(read_file(card), HasSubstr("## Answer\n\nThe one nearby.")) << read_file(card);
  // A card outside the Registry folder is refused and the upload still succeeds.
  auto c = http_request(api_.port, "POST", "/transcriptions/record?answers=/tmp/questions/q.md", "three");
  EXPECT_EQ(reply_json(c)["answers_linked"], "not a question card: /tmp/questions/q.md");
  // The four bodies all differ, so a set of four contents proves that no upload overwrote another.
  std::set<std::string> contents;
  for (const auto& e : fs::directory_iterator(media_)) contents.insert(read_file(e.path()));
  EXPECT_EQ(contents, (std::set<std::string>{audio, "one", "two", "three"}));
  // Three uploads since the last read, three events each: 3 x 3 = 9. The refused card does not
  // reduce the count.
  EXPECT_EQ(events().size(), 9u);  // three for each lasting memo
}

TEST_F(TranscriptionRoutesTest, AcceptDeletesTheMediaRecordingAndPublishes) {
  const fs::path wav = media_ / "memo.wav";
  write_file(wav, "RIFF....WAVE");
  // The recording lies in Media and the note marks it as app_recorded.
  const std::string fm =
      "status: done\naudio_status: done\nsource_file: " + wav.string() + "\nvoice_source: app_recorded\n";
  const fs::path note = voice_note("memo.md", fm);
  // The second time the recording is already gone: a warning, and both flags are still set.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto r = post_json("/transcriptions/accept", {{"file_path", note.string()}});
    ASSERT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, json({{"ok", true}}).dump());
    EXPECT_FALSE(fs::exists(wav));
    auto rec = utils::parse_asset_frontmatter(read_file(note));
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->transcription_accepted, true);
    EXPECT_EQ(rec->transcript_only, true);
    EXPECT_EQ(events(),
              (std::vector<std::string>{"transcription-accepted {\"file_path\":\"" + note.string() + "\"}",
                                        "registry-updated {}"}));
  }
  // A missing note is answered with status 200 and ok false, so callers have to look at the body,
  // not just the status.
  const std::string missing = (registry_ / "voice" / "none.md").string();
  auto r = post_json("/transcriptions/accept", {{"file_path", missing}});
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, json({{"error", "Markdown file not found: " + missing}, {"ok", false}}).dump());
  EXPECT_TRUE(events().empty());
}

TEST_F(TranscriptionRoutesTest, RecordRefusals) {
  struct Case {
    std::string target, body;
    unsigned status;
    std::string reply;
  };
  // Two kinds of refusal: a query that cannot be parsed gets 400 and plain text, while a parsed
  // request with an empty body or a bad extension gets 200 and the ok envelope. The booleans are
  // strict, so "1" is not true, and a repeated field is an error rather than the last one winning.
  for (const auto& c : std::vector<Case>{
           {"/transcriptions/record?ephemeral=1", "x", 400,
            "Failed to deserialize query string: provided string was not `true` or `false`"},
           {"/transcriptions/record?ext=m4a&ext=wav", "x", 400,
            "Failed to deserialize query string: duplicate field `ext`"},
           {"/transcriptions/record", "", 200, json({{"error", "Empty audio body"}, {"ok", false}}).dump()},
           {"/transcriptions/record?ext=a/b", "x", 200,
            json({{"error", "Invalid audio extension: \"a/b\""}, {"ok", false}}).dump()}}) {
    SCOPED_TRACE(c.target);
    auto r = http_request(api_.port, "POST", c.target, c.body);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.reply);
  }
  // All four are refused before anything is written.
  EXPECT_FALSE(fs::exists(media_));
  EXPECT_TRUE(events().empty());
}

TEST_F(TranscriptionRoutesTest, QueuePositionsNumberQueuedItemsFirstThenIndexCandidates) {
  open_index();
  auto scheduler = start_scheduler();
  const std::string pending = "status: pending\naudio_status: pending\nvisual_status: not_applicable\n";
  // This memo is both queued and pending in the index, and must be numbered once, by its place in
  // the queue.
  const fs::path queued_memo = voice_note("q.md", pending + "captured_at: 2024-05-06T07:00:00+00:00\n");
  // Known to the index only. They follow the queued items, newest captured_at first, so newer.md
  // gets 3 and older.md 4 although older.md was added first.
  voice_note("older.md", pending + "captured_at: 2024-05-01T07:00:00+00:00\n");
  voice_note("newer.md", pending + "captured_at: 2024-05-07T07:00:00+00:00\n");
  // Neither on disk nor in the index: being queued is enough to get a position.
  const fs::path other = registry_ / "voice" / "other.md";
  run(workers::gpu_scheduler_enqueue(*scheduler, queued_memo, workers::GpuWorkType::whisper,
                                     workers::GpuPriority::high, "m", 2));
  run(workers::gpu_scheduler_enqueue(*scheduler, other, workers::GpuWorkType::whisper,
                                     workers::GpuPriority::normal, "m", 1));
  // Whisper work is numbered under audio and vlm work under visual, each counting from 1, so this
  // photo is 1 and not 4.
  run(workers::gpu_scheduler_enqueue(*scheduler, "/photos/p.md", workers::GpuWorkType::vlm,
                                     workers::GpuPriority::normal, "v", 1));

  auto all = reply_json(http_request(api_.port, "GET", "/queue/positions"));
  EXPECT_EQ(all, (json{{"audio",
                        {{queued_memo.string(), 1},
                         {other.string(), 2},
                         {(registry_ / "voice/2024/05/06/newer.md").string(), 3},
                         {(registry_ / "voice/2024/05/06/older.md").string(), 4}}},
                       {"visual", {{"/photos/p.md", 1}}}}));
  // The filter is matched by exact case. "audio" empties the visual list; "Audio" filters nothing
  // and still answers with both lists.
  for (const char* only : {"only=audio", "only=Audio"}) {
    SCOPED_TRACE(only);
    auto r = reply_json(http_request(api_.port, "GET", std::string("/queue/positions?") + only));
    EXPECT_EQ(r["audio"], all["audio"]);
    EXPECT_EQ(r["visual"].empty(), std::string(only) == "only=audio");
  }
}

TEST_F(TranscriptionRoutesTest, ListWithoutAndWithTheIndex) {
  // Without an index the route still answers ok with an empty list and a message, not an error.
  EXPECT_EQ(http_request(api_.port, "GET", "/transcriptions").body,
            json({{"entries", json::array()}, {"message", "Registry index not ready"}, {"ok", true}}).dump());
  open_index();
  voice_note("l.md", "status: done\naudio_status: done\ncaptured_at: 2024-05-06T07:08:09+00:00\n");
  auto list = reply_json(http_request(api_.port, "GET", "/transcriptions"));
  ASSERT_EQ(list["entries"].size(), 1u) << list.dump();
  EXPECT_EQ(list["entries"][0]["captured_at"], "2024-05-06T07:08:09+00:00");
  // A note without a title has no title key at all, rather than a null one.
  EXPECT_FALSE(list["entries"][0].contains("title"));
}

TEST_F(TranscriptionRoutesTest, NoteActionsPublishOnSuccessOnlyAndRefuseNotesOutsideTheRegistry) {
  open_index();
  auto scheduler = start_scheduler();
  const fs::path note = voice_note("n.md",
                                   "status: done\naudio_status: done\ntranscription: hi\n"
                                   "captured_at: 2024-05-06T07:08:09+00:00\n");
  const std::string sent = note.string();

  // The note is already done, with a transcription, and is queued again all the same.
  auto force = post_json("/transcriptions/force-retranscribe", {{"file_path", sent}, {"language", "sv"}});
  EXPECT_EQ(force.body, json({{"ok", true}, {"queued", true}}).dump());
  auto items = queue(*scheduler);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].asset_path, sent);
  EXPECT_EQ(events(),
            (std::vector<std::string>{"transcription-retranscribe-queued {\"file_path\":\"" + sent + "\"}",
                                      "registry-updated {}"}));

  // Nothing takes work from the scheduler, so the item queued just above is still waiting when the
  // abort arrives.
  auto abort = post_json("/transcriptions/abort", {{"file_path", sent}});
  EXPECT_EQ(abort.body, json({{"ok", true}}).dump());
  EXPECT_EQ(events(), (std::vector<std::string>{"transcription-cancelled {\"file_path\":\"" + sent + "\"}",
                                                "registry-updated {}"}));

  // The file exists and looks like a note, so its place outside the Registry is the reason for the
  // refusal.
  const fs::path outside = scratch_ / "outside.md";
  write_file(outside, "---\nstatus: done\n---\n");
  for (const char* route :
       {"/transcriptions/delete", "/transcriptions/abort", "/transcriptions/delete-source-audio"}) {
    SCOPED_TRACE(route);
    auto r = post_json(route, {{"file_path", outside.string()}});
    EXPECT_EQ(
        r.body,
        json({{"error", "Not a note in the Registry folder: " + outside.string()}, {"ok", false}}).dump());
  }
  EXPECT_EQ(read_file(outside), "---\nstatus: done\n---\n");

  // This route puts the path in quotes, whereas the accept route answers the same case without
  // them; both texts are pinned by tests.
  auto missing = post_json("/transcriptions/abort", {{"file_path", "gone.md"}});
  EXPECT_EQ(reply_json(missing)["error"], "Markdown file not found: \"gone.md\"");
  // Covers every refusal since the abort, the missing note included.
  EXPECT_TRUE(events().empty());

  // Comes last, as the steps before it need the note.
  auto del = post_json("/transcriptions/delete", {{"file_path", sent}});
  EXPECT_EQ(del.body, json({{"ok", true}}).dump());
  EXPECT_FALSE(fs::exists(note));
  EXPECT_EQ(events(), (std::vector<std::string>{"transcription-deleted {\"file_path\":\"" + sent + "\"}",
                                                "registry-updated {}"}));
}

// A note names its recording, and a round can write notes: deleting a recording is the person's.
// A round's note naming the person's recording in a media folder of theirs deletes nothing; the
// person's own call from the dictation history still does.
TEST_F(TranscriptionRoutesTest, OnlyThePersonDeletesARecording) {
  const fs::path folder = scratch_ / "recordings";
  const fs::path recording = folder / "ana.m4a";
  write_file(recording, "the person's own recording");
  // Listing the folder in media_folders makes the recording one that the delete route will remove,
  // as the last step shows. The refusals before it therefore turn on who is calling.
  ASSERT_TRUE(services::update_app_config(
      [&](models::AppConfig& c) { c.media_folders = std::vector<std::string>{folder.string()}; }));
  services::invalidate_app_config_cache();
  open_index();
  const fs::path note =
      voice_note("forged.md", "status: done\naudio_status: done\nsource_file: " + recording.string() + "\n");
  // Kept to show that a refused accept did not write its flags into the note either.
  const std::string before = read_file(note);
  const std::string body = json{{"file_path", note.string()}}.dump();
  for (const char* route :
       {"/transcriptions/delete-source-audio", "/transcriptions/delete", "/transcriptions/accept"}) {
    auto refused = tavrin::testing::http_request_as_round(api_.port, "POST", route, body,
                                                          {{"Content-Type", "application/json"}});
    EXPECT_EQ(refused.status, 403u) << route << ": " << refused.body;
    EXPECT_TRUE(fs::exists(recording)) << route;
    EXPECT_EQ(read_file(note), before) << route;
  }
  // The same note and the same route as one of the refused calls, now sent as the person:
  // recording and note both go.
  auto deleted = post_json("/transcriptions/delete", {{"file_path", note.string()}});
  EXPECT_EQ(deleted.body, json({{"ok", true}}).dump());
  EXPECT_FALSE(fs::exists(recording));
  EXPECT_FALSE(fs::exists(note));
}

// The person accepts a recording while a round swaps the recording's folder for a link to the
// person's recordings: the check and the removal each see one of the two, and the removal must
// never reach the person's file.
TEST_F(TranscriptionRoutesTest, ARoundSwappingItsFolderForALinkNeverDeletesThePersonsRecording) {
  const fs::path person = scratch_ / "Recordings";
  write_file(person / "rec.m4a", "the person's recording");
  // The file name is the same in both folders, so one path reaches either the folder's own
  // recording or the person's, depending on the moment of the swap.
  const tavrin::testing::SwappedFolder swapped(media_, person, "rec.m4a");
  const fs::path note =
      voice_note("sw.md", "status: done\naudio_status: done\nsource_file: " + swapped.inside().string() +
                              "\nvoice_source: app_recorded\n");
  const std::string body = json{{"file_path", note.string()}}.dump();
  auto accept = [&] { return post_json("/transcriptions/accept", {{"file_path", note.string()}}); };
  // 10,000 swaps at least, and 200 accepts among them.
  ASSERT_TRUE(swapped.race(10000, 200, [&] { (void)accept(); }));
  EXPECT_EQ(read_file(person / "rec.m4a"), "the person's recording");
  // At its own name, the folder's own recording still goes.
  EXPECT_EQ(accept().body, json({{"ok", true}}).dump());
  // Without this a route that had stopped deleting anything would pass the test too.
  EXPECT_FALSE(fs::exists(swapped.inside()));
}

TEST_F(TranscriptionRoutesTest, NoteActionsOnFifosAnswerAtOnce) {
  // A FIFO named as a note, and a note whose recording is a FIFO: nothing may wait for a writer.
  open_index();
  start_scheduler();
  const fs::path pipe_note = registry_ / "voice" / "2024" / "05" / "06" / "pipe.md";
  const fs::path pipe_audio = media_ / "pipe.m4a";
  // mkfifo does not create parent folders, so both must exist first.
  fs::create_directories(pipe_note.parent_path());
  fs::create_directories(media_);
  ASSERT_EQ(::mkfifo(pipe_note.c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(pipe_audio.c_str(), 0600), 0);
  // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody does
  // here. This note is an ordinary file whose recording is the FIFO, which tests the second open a
  // handler might make.
  const fs::path note =
      voice_note("fed.md", "status: done\naudio_status: done\nsource_file: " + pipe_audio.string() +
                               "\nvoice_source: app_recorded\n");
  for (const char* route :
       {"/transcriptions/accept", "/transcriptions/abort", "/transcriptions/force-retranscribe"}) {
    SCOPED_TRACE(route);
    auto on_pipe = post_json(route, {{"file_path", pipe_note.string()}});
    EXPECT_EQ(on_pipe.status, 200u);
    EXPECT_EQ(reply_json(on_pipe)["ok"], false) << on_pipe.body;
    // Only the status is checked, since the routes may treat such a recording differently; the
    // point is that an answer arrives.
    EXPECT_EQ(post_json(route, {{"file_path", note.string()}}).status, 200u);
  }
  // Handlers left waiting on a FIFO would keep hold of the service's threads, so another route
  // must still answer.
  EXPECT_EQ(http_request(api_.port, "GET", "/health").status, 200u);
}

// The route reads and checks the body before the retry step runs: refusals and the kind error
// come from the route, every accepted body reaches the step (here its stand-in).
TEST_F(TranscriptionRoutesTest, RetryBodyIsCheckedBeforeTheStep) {
  constexpr std::string_view kKindError = R"({"error":"kind must be one of: audio, visual, all","ok":false})";
  constexpr std::string_view kStandIn = "Retrying failed assets is not available in this build yet";
  // Malformed JSON gets 400, a wrong type or duplicate 422, and an unknown kind 200 with ok false.
  // Case is ignored in kind but spaces are not trimmed; empty and null count as absent. An array
  // is read by position, file_path then kind. Columns count from 1: in {"kind":1} the number is
  // character 9, and the duplicate is reported at 20, the closing quote of the second key.
  struct Case {
    std::string body;
    unsigned status;
    std::string reply;  // empty: the stand-in's reply
  } cases[] = {
      {R"({"kind":" audio"})", 200, std::string(kKindError)},
      {R"({"kind":"photos"})", 200, std::string(kKindError)},
      {"{}", 200, ""},
      {"[]", 200, ""},
      {R"({"kind":"Visual"})", 200, ""},
      {R"({"kind":""})", 200, ""},
      {R"({"kind":null})", 200, ""},
      {R"({"file_path":"x.md","kind":"bogus"})", 200, ""},  // one asset: the kind is not looked at
      {R"({"file_path":""})", 200, ""},
      {R"({"kind":1})", 422,
       "Failed to deserialize the JSON body into the target type: kind: invalid type: integer `1`, expected "
       "a string at line 1 column 9"},
      {R"({"kind":"all","kind":"all"})", 422,
       "Failed to deserialize the JSON body into the target type: duplicate field `kind` at line 1 column "
       "20"},
      {R"([null,"Audio"])", 200, ""},
      {R"([null,"AUDIO "])", 200, std::string(kKindError)},
      {R"(["a.md","all","x"])", 422,
       "Failed to deserialize the JSON body into the target type: [2]: trailing characters at line 1 column "
       "15"},
      {"{", 400, "Failed to parse the request body as JSON: EOF while parsing an object at line 1 column 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = http_request(api_.port, "POST", "/retry", c.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, c.status);
    // A body that passed the checks is recognised by this header, which comes from the retry step
    // and not from the route's own refusals.
    if (c.reply.empty())
      EXPECT_EQ(r.headers["x-subsystem-unavailable"], kStandIn);
    else
      EXPECT_EQ(r.body, c.reply);
  }
  // The body "{}" was accepted above, so only the content type can cause this refusal.
  auto plain = http_request(api_.port, "POST", "/retry", "{}", {{"Content-Type", "text/plain"}});
  EXPECT_EQ(plain.status, 415u);
  EXPECT_EQ(plain.body, "Expected request with `Content-Type: application/json`");
}

// The lookup the service plugs in at start-up, reached through the route: the review request
// it files and the refusals it answers.
TEST_F(TranscriptionRoutesTest, OpenFindsTheRecordingsNoteAndFilesItsReview) {
  // The route reaches the lookup through these two functions, so they must be set before the first
  // open request.
  set_transcription_links({.open_start = services::start_open_transcription_lookup,
                           .open_lookup = services::finish_open_transcription_lookup});
  const fs::path wav = vault_ / "Media" / "memo.wav";
  const fs::path note = registry_ / "voice" / "2026" / "12" / "18" / "memo.md";
  // Written before the note, because fs::canonical fails on a file that does not exist.
  write_file(wav, "RIFF....WAVE");
  write_file(note, "---\nstatus: done\nvisual_status: not_applicable\naudio_status: done\nsource_file: " +
                       fs::canonical(wav).string() + "\n---\n\n## Transcription\n\nHi.\n");
  open_index();
  // The note was written directly, in a day folder that voice_note() does not use, so it has to be
  // added to the index by hand.
  ASSERT_TRUE(services::registry_upsert_item(*index_, note));

  // A path of blanks counts as no path.
  EXPECT_EQ(reply_json(post_json("/transcriptions/open", {{"path", "   "}})),
            (json{{"error", "no file named"}, {"ok", false}}));
  auto opened = reply_json(post_json("/transcriptions/open", {{"path", wav.string()}}));
  ASSERT_EQ(opened["ok"], true) << opened.dump();
  EXPECT_EQ(opened["request"]["kind"], "transcription");
  // The request lists the note, although the caller named the recording.
  EXPECT_EQ(opened["request"]["files"], json::array({note.string()}));
  auto listed = json::parse(http_request(api_.port, "GET", "/review/requests").body)["requests"];
  ASSERT_FALSE(listed.empty());
  // Read back through a second route, which shows that the request was filed and not merely
  // returned.
  EXPECT_EQ(listed.back()["id"], opened["request"]["id"]);
  // A relative name is resolved against the vault, as the full path in the reply shows. Media does
  // exist there, but as a folder, and a folder is answered like a missing file.
  EXPECT_EQ(reply_json(post_json("/transcriptions/open", {{"path", "Media"}}))["error"],
            (vault_ / "Media").string() + " does not exist");
}

}  // namespace
}  // namespace tavrin::daemon::server
