// The start refusals and the finish of a Voice Memos watch: the filed note and the live transcript beside it.
#include "daemon/voice_memos/voice_memos_watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "daemon/state.h"
#include "integrations/transcription/whisper.h"
#include "integrations/voice_memos/live_watcher.h"
#include "models/app_features.h"
#include "services/config_service.h"
#include "services/registry_index/store/item_writes.h"
#include "services/registry_index/test_support.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/files/file_hash.h"
#include "utils/files/service_folders.h"

using ::testing::HasSubstr;

namespace tavrin::daemon::voice_memos {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// The text is taken by value, so it lives in the coroutine's own frame while the lock is awaited.
// The slot is a reference and has to outlive the run, which holds because finish_with blocks until
// it ends.
boost::asio::awaitable<void> set_transcript(VoiceMemosWatch& slot, std::string transcript) {
  auto w = co_await slot.watcher.write();
  w->transcript = std::move(transcript);
}

// Gives each test its own vault, configuration folder and daemon state under one temporary folder.
// The tests never run a real watch: finish_with sets up what a running one would leave, and drain
// reads the events that the finish sent.
class VoiceMemosWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder override has to stand before the configuration is loaded, and the cache is
    // dropped after it, or the load could answer with the vault of an earlier test.
    folders_.emplace(utils::service_folders_under(tmp_.path(), tmp_.path() / "cfg"));
    services::invalidate_app_config_cache();
    auto config = services::load_app_config();
    ASSERT_TRUE(config);
    config->tavrin_path = (tmp_.path() / "vault").string();
    ASSERT_TRUE(services::config_save_and_cache(*config));
    state_ = daemon_state_new();
    // Subscribed before anything is finished, so no event of the test can be sent ahead of the
    // receiver.
    rx_.emplace(subscribe_daemon_events(*state_));
    recordings_ =
        integrations::voice_memos::voice_memos_recordings_dir(*state_->voice_memos_watch->watcher.try_get());
  }
  // Undone in reverse order: the receiver, the state it listens to, then the folder override.
  // Dropping the cache last keeps this test's vault path from reaching the next test.
  void TearDown() override {
    rx_.reset();
    state_.reset();
    folders_.reset();
    services::invalidate_app_config_cache();
  }

  // Both flags are raised first because the finish is expected to lower them. Everything is set
  // again on each call, so one test can finish several watches in a row.
  void finish_with(std::string transcript) {
    state_->voice_memos_watch->watching.store(true);
    state_->voice_memos_watch->task_running.store(true);
    utils::block_on(rt_, set_transcript(*state_->voice_memos_watch, std::move(transcript)));
    utils::block_on(rt_, finish_voice_memos_watch(*state_));
  }

  // Event names in order, and the payload of each name's last event.
  std::vector<std::string> drain(std::map<std::string, json>& last) {
    std::vector<std::string> names;
    for (;;) {
      // try_recv takes only what has already arrived. That is enough here, since finish_with
      // returns after the finish has run to its end.
      auto got = rx_->try_recv();
      if (got.kind != EventReceiver::Received::Kind::message) break;
      names.push_back(got.message.event);
      // A later event of the same name overwrites the earlier payload. The map is not cleared, so
      // a test that passes it twice still holds payloads from the first finish for names that were
      // not sent again.
      last[got.message.event] = got.message.payload;
    }
    return names;
  }

  fs::path registry() const { return tmp_.path() / "vault" / "Registry"; }

  tavrin::testing::TempDir tmp_;
  std::optional<utils::ScopedServiceFolders> folders_;
  utils::Runtime rt_{2};
  std::shared_ptr<DaemonState> state_;
  std::optional<EventReceiver> rx_;
  fs::path recordings_;
};

// A recording is there, but a transcript of nothing but white space must not produce a note.
TEST_F(VoiceMemosWatchTest, NothingTranscribedFilesNothing) {
  write_file(recordings_ / "Recording 12.m4a", "audio");
  finish_with(" \n ");
  std::map<std::string, json> last;
  EXPECT_EQ(drain(last), std::vector<std::string>{"voice-memos-watching-stopped"});
  // The stop event still goes out, with a null path and the text as it was, not trimmed.
  EXPECT_EQ(last["voice-memos-watching-stopped"], json({{"asset_path", nullptr}, {"text", " \n "}}));
  EXPECT_FALSE(fs::exists(registry()));
  EXPECT_FALSE(state_->voice_memos_watch->watching.load());
  EXPECT_FALSE(state_->voice_memos_watch->task_running.load());  // a new start is taken again
}

// The recording's name carries the date: "20240317 093000" puts the note under voice/2024/03/17
// and gives captured_at 2024-03-17T09:30:00Z.
TEST_F(VoiceMemosWatchTest, NewRecordingGetsAPendingNoteWithTheLiveText) {
  write_file(recordings_ / "20240317 093000-5E2F1A3B.m4a", "audio bytes");
  finish_with("Hello there. Second chunk.");
  std::map<std::string, json> last;
  // The stop event comes last, after the two that announce the new note.
  EXPECT_EQ(drain(last), (std::vector<std::string>{"registry-updated", "timeline-updated",
                                                   "voice-memos-watching-stopped"}));
  const json stopped = last["voice-memos-watching-stopped"];
  EXPECT_EQ(stopped["text"], "Hello there. Second chunk.");
  ASSERT_TRUE(stopped["asset_path"].is_string()) << stopped;
  const fs::path note = stopped["asset_path"].get<std::string>();
  EXPECT_EQ(note.parent_path(), registry() / "voice" / "2024" / "03" / "17");
  EXPECT_TRUE(note.filename().string().starts_with("20240317 093000-")) << note;
  // replace_extension changes the path it is called on, so it works on a copy and `note` stays
  // usable below. A note "x.md" has its live text in "x.live.txt".
  EXPECT_EQ(read_file(fs::path(note).replace_extension("live.txt")), "Hello there. Second chunk.");
  const std::string text = read_file(note);
  for (const char* want :
       {"status: pending\n", "visual_status: not_applicable\n", "audio_status: pending\n",
        "source_file: 20240317 093000-5E2F1A3B.m4a\n", "captured_at: 2024-03-17T09:30:00Z\n",
        "voice_source: apple_voice_memos\n", "registry_source: cloud\n", "registry_provider: icloud\n",
        "transcription: Hello there. Second chunk.\n"})
    EXPECT_THAT(text, HasSubstr(want)) << want << "\n" << text;
  // The body ends with the transcript itself, with no newline after it.
  EXPECT_TRUE(text.ends_with("---\n# Voice Memo\n\n## Transcription\n\nHello there. Second chunk.")) << text;
}

// The same recording is finished twice. The second finish must find the note made by the first,
// leave every byte of it alone, and replace only the live text beside it.
TEST_F(VoiceMemosWatchTest, ExistingNoteKeepsItsBodyAndGetsTheLiveText) {
  write_file(recordings_ / "20240317 093000-5E2F1A3B.m4a", "audio bytes");
  finish_with("First take.");
  std::map<std::string, json> last;
  drain(last);
  const fs::path note = last["voice-memos-watching-stopped"]["asset_path"].get<std::string>();
  const std::string before = read_file(note);

  finish_with("Second take.");
  // No new note was filed, so neither the registry nor the timeline event is sent.
  EXPECT_EQ(drain(last), std::vector<std::string>{"voice-memos-watching-stopped"});
  EXPECT_EQ(last["voice-memos-watching-stopped"]["asset_path"], note.string());
  EXPECT_EQ(read_file(note), before);
  EXPECT_EQ(read_file(fs::path(note).replace_extension("live.txt")), "Second take.");
}

// A recording whose content is already indexed, with its note on disk, gets the live text beside
// that note; once that note is gone, the recording gets a note of its own.
TEST_F(VoiceMemosWatchTest, IndexedRecordingReusesItsNoteWhileItExists) {
  // The recording's name holds no date and shares nothing with "old.md", so the content hash is
  // what ties the two together.
  const fs::path recording = recordings_ / "Recording 12.m4a";
  write_file(recording, "audio bytes");
  auto hash = utils::hash_file_xxh3(recording);
  ASSERT_TRUE(hash);
  auto index = std::make_shared<services::RegistryIndex>(
      services::testing::open_test_index(tmp_.path() / "vault", tmp_.path() / "index.sqlite"));
  // The finish is given only the daemon state, so the index has to be placed there for it to be
  // found.
  utils::block_on(rt_, state_->registry_index->set(index));
  const fs::path indexed = registry() / "voice" / "2024" / "05" / "06" / "old.md";
  const std::string indexed_text =
      "---\nstatus: done\naudio_status: done\nsource_file_xxhash: " + *hash +
      "\ncaptured_at: 2024-05-06T10:00:00+00:00\n---\n\n# Voice Memo\n\nOld words.\n";
  // The note is written before the upsert, which is given only its path.
  write_file(indexed, indexed_text);
  ASSERT_TRUE(services::registry_upsert_item(*index, indexed));

  finish_with("Again.");
  std::map<std::string, json> last;
  EXPECT_EQ(drain(last), std::vector<std::string>{"voice-memos-watching-stopped"});
  EXPECT_EQ(last["voice-memos-watching-stopped"]["asset_path"], indexed.string());
  // The note is already "done" and must stay so: a repeated recording does not set it back to
  // pending.
  EXPECT_EQ(read_file(indexed), indexed_text);
  EXPECT_EQ(read_file(registry() / "voice" / "2024" / "05" / "06" / "old.live.txt"), "Again.");

  // Only the file is removed; the test leaves the index entry in place. The hash can still match,
  // so the finish has to check that the note exists before reusing it.
  fs::remove(indexed);
  finish_with("Third.");
  EXPECT_EQ(drain(last), (std::vector<std::string>{"registry-updated", "timeline-updated",
                                                   "voice-memos-watching-stopped"}));
  const json note = last["voice-memos-watching-stopped"]["asset_path"];
  ASSERT_TRUE(note.is_string());
  // The new note must not take the old path again, and both update events are sent as for a first
  // filing.
  EXPECT_NE(note.get<std::string>(), indexed.string());
  EXPECT_TRUE(fs::exists(note.get<std::string>()));
}

// A stopped watch still finishing holds the record: a start is refused until it has ended.
TEST_F(VoiceMemosWatchTest, StartRefusalsGiveTheClaimBackOnlyWhenItWasTheirs) {
  auto config = services::load_app_config();
  ASSERT_TRUE(config);
  // The configuration saved by SetUp does not turn capture on, so this first start is refused for
  // that reason, before any claim matters.
  EXPECT_EQ(utils::block_on(rt_, start_voice_memos_watch(state_)).error().outermost(),
            "Apple Voice Memos capture is disabled for this vault — refusing to watch");
  config->features = models::AppFeatures{};
  config->features->capture_voice_memos = true;
  ASSERT_TRUE(services::config_save_and_cache(*config));

  VoiceMemosWatch& slot = *state_->voice_memos_watch;
  // A raised task_running with watching down is a stopped watch that is still finishing. The
  // refused start must leave watching down again, and must not lower task_running, which belongs
  // to the other watch.
  slot.task_running.store(true);
  EXPECT_EQ(utils::block_on(rt_, start_voice_memos_watch(state_)).error().outermost(),
            "Already watching Voice Memos");
  EXPECT_FALSE(slot.watching.load());
  EXPECT_TRUE(slot.task_running.load());

  slot.task_running.store(false);
  // The opposite case: watching is already held by someone else, so the refusal must not lower it.
  slot.watching.store(true);
  EXPECT_EQ(utils::block_on(rt_, start_voice_memos_watch(state_)).error().outermost(),
            "Already watching Voice Memos");
  EXPECT_TRUE(slot.watching.load());
  EXPECT_FALSE(slot.task_running.load());

  // An engine that cannot start gives the claim back: the next start tries again.
  slot.watching.store(false);
  write_file(tmp_.path() / "ggml-tiny.en.bin", "model");
  auto engine = std::make_shared<integrations::transcription::TranscriptionEngine>(
      integrations::transcription::transcription_engine_new("tiny.en",
                                                            (tmp_.path() / "ggml-tiny.en.bin").string()));
  // The program lookup is replaced by one that fails, so the result does not depend on a speech
  // engine being installed on the machine.
  engine->find_program = [] { return Result<fs::path>(fail("no speech engine here")); };
  utils::block_on(rt_, state_->transcription_service.set(engine));
  // The second round is the real check. Had the first failure kept either flag raised, this start
  // would answer "Already watching Voice Memos" instead of the engine's error.
  for (int i = 0; i < 2; ++i) {
    auto started = utils::block_on(rt_, start_voice_memos_watch(state_));
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().outermost().starts_with("Failed to initialize transcription service: "))
        << started.error().outermost();
    EXPECT_FALSE(slot.watching.load());
    EXPECT_FALSE(slot.task_running.load());
  }
}

}  // namespace
}  // namespace tavrin::daemon::voice_memos
