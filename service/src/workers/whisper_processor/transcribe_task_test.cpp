/*
 * Runs `transcribe_asset_note` end to end against a scripted engine, with real recordings and
 * videos made by `espeak-ng` and `ffmpeg` and real notes in a temporary folder. The fixture first
 * redirects the service folders, saves a configuration and puts a model file in place; a test then
 * writes a note, builds the task's inputs and blocks until the coroutine ends. Results are checked
 * in three places that must agree: the returned value, the note on disk and the events collected
 * by the fixture under a mutex. Tables drive the failure and clean-up cases, each of them
 * rewriting the same note file.
 */
#include "workers/whisper_processor/transcribe_task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "integrations/transcription/whisper_model_files.h"
#include "integrations/transcription/wirrel_test_fake.h"
#include "services/config_service.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/files/paths.h"
#include "utils/files/service_folders.h"
#include "utils/frontmatter.h"

using ::testing::HasSubstr;

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;
namespace speech = integrations::transcription;
using nlohmann::json;

// The fake engine sends each chunk as given, so the newline that ends a JSON record has to be
// added here.
std::string line(const json& event) {
  return event.dump() + "\n";
}
// Segment texts carry their own leading space, because the expected transcript is their plain
// concatenation. `start` stays 0 in all of them; only `end` varies.
json segment(double end, const std::string& text) {
  return {{"type", "segment"}, {"start", 0}, {"end", end}, {"text", text}};
}

// 21 segments after one progress report, the engine naming the language.
json twenty_one_segments() {
  // The progress report comes before any words, which is what yields the `segment_0` event with 10
  // percent and an empty text.
  json chunks = json::array({line({{"type", "progress"}, {"progress", 10}})});
  // `end` runs from 0.1 to 2.1 seconds, so a duration of 2.1 in the note would show that it came
  // from the segments and not from the recording.
  for (int i = 1; i <= 21; ++i) chunks.push_back(line(segment(i * 0.1, " w" + std::to_string(i))));
  return {{"chunks", chunks}, {"stderr", json::array({"auto-detected language: en"})}};
}

// Builds the exact text expected after n segments: `words_up_to(2)` is " w1 w2", leading space
// included, and 0 gives an empty string.
std::string words_up_to(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += " w" + std::to_string(i);
  return out;
}

// A fatal assertion returns only from this function. A helper that calls it still goes on and
// returns its path, so a missing tool shows up here first and then as later failures.
void run(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Shared ground for the tests: temporary folders, a saved configuration, helpers that make
// recordings, videos and notes, and the record of emitted events.
class SpeechTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The configuration cache outlives a single test, so it is dropped before the new
    // configuration is saved and again in `TearDown`; otherwise a later test could see paths in a
    // folder that is already gone.
    services::invalidate_app_config_cache();
    auto model = speech::whisper_model_file_path("tiny.en");
    ASSERT_TRUE(model);
    testing::write_file(*model, "model");
    models::AppConfig config = models::app_config_default();
    config.tavrin_path = (dir_ / "data").string();
    // The flag is read here, so a derived fixture has to set it in its constructor; setting it in
    // a test body would come too late.
    config.auto_delete_recording_after_transcription = auto_delete_;
    ASSERT_TRUE(services::config_save_and_cache(config));
    fs::create_directories(media());
    fs::create_directories(work());
    // The task expects the scratch folder it is given to be private, hence owner-only permissions.
    fs::permissions(work(), fs::perms::owner_all);
  }
  void TearDown() override { services::invalidate_app_config_cache(); }

  fs::path media() const { return dir_ / "data" / "Media"; }
  fs::path work() const { return dir_ / "work"; }
  fs::path registry() const { return dir_ / "data" / "Registry"; }

  // A spoken recording, as the app would store it.
  fs::path recording(const fs::path& where) {
    fs::create_directories(where.parent_path());
    // The path is wrapped in single quotes for the shell, so it must not contain one itself. The
    // same holds for `video`.
    run("espeak-ng -w '" + where.string() + "' 'Hello from the speech worker' 2>/dev/null");
    return where;
  }
  fs::path video(const fs::path& where) {
    fs::create_directories(where.parent_path());
    // One second of plain blue with a 440 Hz tone: the clip needs a picture track and an audio
    // track, since the task has to extract the latter.
    run("ffmpeg -v error -f lavfi -i color=c=blue:s=64x64:d=1 -f lavfi -i sine=f=440:d=1 -shortest -y '" +
        where.string() + "'");
    return where;
  }

  // `frontmatter` must end with a newline, or the closing dashes would join its last line. With
  // the default name each call overwrites the previous note, which gives every table case a fresh
  // one.
  fs::path note(const std::string& frontmatter, const std::string& name = "memo.md") {
    fs::path path = registry() / "me" / "voice" / "2026" / "01" / "01" / name;
    testing::write_file(path, "---\n" + frontmatter +
                                  "---\n\n# Voice Memo\n\n## Transcription\n\n_Pending transcription..._\n");
    return path;
  }

  SpeechTaskInputs inputs(const speech::FakeWirrel& fake) {
    SpeechTaskInputs in;
    in.recordings_folder = voice_memos_recordings_folder();
    // The `closed` folder used by the refusal cases lies beneath neither of these roots.
    in.source_roots = {dir_ / "data", dir_ / "Videos"};
    in.media_folder = media();
    in.registry_folder = registry();
    // The model path is dereferenced unchecked because `SetUp` has already asserted that it
    // resolves.
    in.engine =
        speech::transcription_engine_new("tiny.en", speech::whisper_model_file_path("tiny.en")->string());
    // Replaces the engine's program lookup, so the fake's program is run whatever is installed on
    // the machine. The path is captured by value and does not refer back to `fake`.
    in.engine.find_program = [program = fake.program()]() -> Result<fs::path> { return program; };
    // Events may arrive on a runtime thread while the test thread waits, so the list is touched
    // only under the mutex.
    in.emit = [this](std::string_view name, const json& payload) {
      std::lock_guard lock(mu_);
      events_.push_back({{"name", std::string(name)}, {"payload", payload}});
    };
    // Leaves the language to the engine; the "en" expected in the note can then only come from the
    // engine's own report.
    in.language = "auto";
    in.scratch_dir = work();
    return in;
  }

  // Returns a copy, so callers can index and iterate without holding the lock.
  std::vector<json> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<std::string> details() {
    std::vector<std::string> out;
    // A null detail becomes an empty string. The key itself must be present, because nlohmann's
    // const `operator[]` does not allow a missing one.
    for (const auto& e : events())
      out.push_back(e["payload"]["detail"].is_null() ? "" : e["payload"]["detail"]);
    return out;
  }

  models::AssetFrontmatter read_note(const fs::path& path) {
    auto parsed = utils::parse_asset_frontmatter(testing::read_file(path));
    // A fatal assertion cannot be used in a function that returns a value, so a parse failure is
    // recorded and an empty frontmatter is returned for the remaining checks.
    EXPECT_TRUE(parsed) << testing::read_file(path);
    return parsed ? *parsed : models::AssetFrontmatter{};
  }

  bool auto_delete_ = false;
  // Declared before `folders_`, whose initialiser reads it. Members are destroyed in reverse, so
  // the directory also outlasts the folder override.
  testing::TempDir dir_;
  utils::ScopedServiceFolders folders_{testing::test_folders(dir_.path(), dir_ / "local", dir_ / "cfg")};
  utils::Runtime rt_{2, 2};
  std::mutex mu_;
  std::vector<json> events_;
};

TEST_F(SpeechTaskTest, TranscribesAVoiceMemoIntoItsNote) {
  speech::FakeWirrel fake(json{{"transcribe", json::array({twenty_one_segments()})}});
  const fs::path audio = recording(media() / "memo-20260101.wav");
  const fs::path path =
      note("status: pending\nvisual_status: not_applicable\naudio_status: pending\nsource_file: " +
           audio.string() + "\nvoice_source: app_recorded\n");
  // What the note held when each segment event went out.
  std::map<std::string, std::string> note_at;
  SpeechTaskInputs in = inputs(fake);
  auto collect = in.emit;
  in.emit = [&, collect](std::string_view name, const json& payload) {
    collect(name, payload);
    const std::string detail = payload["detail"].is_null() ? "" : payload["detail"];
    if (detail.starts_with("segment_")) note_at[detail] = read_note(path).transcription.value_or("<none>");
  };

  auto result = utils::block_on(rt_, transcribe_asset_note({path, false}, in));
  ASSERT_TRUE(result) << speech::transcribe_failure_log_text(result.error());

  auto seen = details();
  // Guards the range below, which would run past the end if fewer than five events had arrived.
  ASSERT_GE(seen.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(seen.begin(), seen.begin() + 5),
            (std::vector<std::string>{"picked_up", "loading_model", "converting_audio",
                                      "transcription_started", "segment_0"}));
  EXPECT_EQ(seen.back(), "segment_21");
  EXPECT_FLOAT_EQ(events()[4]["payload"]["progress_percent"].get<float>(), 10.0f);
  EXPECT_EQ(events().back()["payload"]["partial_text"], words_up_to(21));
  // Rewritten at 0, 1 and 20; between those the note keeps the last written text.
  EXPECT_EQ(note_at["segment_0"], "");
  EXPECT_EQ(note_at["segment_1"], words_up_to(1));
  EXPECT_EQ(note_at["segment_19"], words_up_to(1));
  EXPECT_EQ(note_at["segment_20"], words_up_to(20));
  EXPECT_EQ(note_at["segment_21"], words_up_to(20));

  const std::string text = testing::read_file(path);
  // The finished text replaces the pending line in the body, with its leading space kept and
  // nothing after it; the interim `transcription` field is then gone from the frontmatter.
  EXPECT_TRUE(text.ends_with("---\n# Voice Memo\n\n## Transcription\n\n" + words_up_to(21))) << text;
  auto fm = read_note(path);
  EXPECT_EQ(fm.status, models::AssetStatus::Done);
  EXPECT_EQ(fm.audio_status, models::AudioStatus::Done);
  EXPECT_FALSE(fm.lock);
  EXPECT_FALSE(fm.transcription);
  EXPECT_FALSE(fm.transcription_error);
  EXPECT_EQ(fm.transcription_language, "en");
  EXPECT_EQ(fm.transcription_translated, false);
  ASSERT_TRUE(fm.duration_secs);
  EXPECT_GT(*fm.duration_secs, 0.5);  // measured from the recording, not the 2.1 s of segments
  EXPECT_NE(*fm.duration_secs, 2.1);
  EXPECT_TRUE(fm.source_file_xxhash);
  EXPECT_TRUE(fm.transcribed_at);
  EXPECT_TRUE(fm.transcription_elapsed_secs);

  EXPECT_EQ(result->detail, "completed");
  EXPECT_EQ(result->status, "done");
  EXPECT_EQ(result->audio_status, "done");
  // The update spells this value without the underscore that the note's frontmatter uses.
  EXPECT_EQ(result->visual_status, "notapplicable");
  EXPECT_EQ(result->progress_percent, 100.0f);
  EXPECT_EQ(result->partial_text, words_up_to(21));
  EXPECT_TRUE(fs::exists(audio));  // auto-delete is off

  // One statistics line for the run.
  std::ifstream stats(utils::app_logs_dir() / "transcription-stats.jsonl");
  std::string stats_line;
  ASSERT_TRUE(std::getline(stats, stats_line));
  EXPECT_EQ(json::parse(stats_line)["segment_count"], 21);
}

TEST_F(SpeechTaskTest, Outcomes) {
  // These files are made once and shared by all the cases, which works because auto-delete is off
  // in this fixture.
  const fs::path audio = recording(media() / "memo.wav");
  const fs::path clip = video(dir_ / "Videos" / "clip.mp4");
  const fs::path secret = recording(dir_ / "closed" / "secret.wav");
  const fs::path secret_clip = video(dir_ / "closed" / "secret.mp4");
  fs::create_symlink(secret, media() / "linked.wav");
  const std::string memo = "status: pending\naudio_status: pending\nsource_file: " + audio.string() +
                           "\nvoice_source: app_recorded\n";
  const json good = twenty_one_segments();
  // One progress report and then silence with the stream left open, so only the stall limit can
  // end the run.
  const json hang = {{"chunks", json::array({line({{"type", "progress"}, {"progress", 5}})})},
                     {"end", "hang"}};
  struct Case {
    std::string name;
    std::string frontmatter;
    bool is_video;
    json answer;
    bool preempt = false;
    std::chrono::milliseconds extract_limit{std::chrono::seconds(120)};
    // Expected:
    std::optional<ErrorKind> error;  // none: Ok
    std::optional<models::AudioStatus> audio_status;
    models::AssetStatus status;
    std::string error_text;    // the note's transcription_error prefix; empty: absent
    std::string last_event;    // the last event's detail
    std::string body_heading;  // in the written body; empty: not checked
  };
  // A failed transcription still counts as a handled item: the result is Ok and the note holds the
  // error. Only the preempted case and the too slow extraction return an error. In the photo
  // library case `source_file` names a usable clip, yet the export fails the item, so `photo_uuid`
  // takes precedence.
  const Case cases[] = {
      {"preempted", memo, false, good, true, std::chrono::seconds(120), ErrorKind::cancelled,
       models::AudioStatus::Processing, models::AssetStatus::Processing, "", "preempted", ""},
      {"timeout", memo, false, hang, false, std::chrono::seconds(120), std::nullopt,
       models::AudioStatus::Failed, models::AssetStatus::Failed,
       "Transcription stalled — no progress from wirrel for 10 minutes", "segment_0", "## Transcription\n\n"},
      {"failed", memo, false, json{{"status", 500}, {"body", "engine broke"}}, false,
       std::chrono::seconds(120), std::nullopt, models::AudioStatus::Failed, models::AssetStatus::Failed,
       "Wirrel transcribe failed: engine broke", "transcription_started", ""},
      {"video",
       "status: pending\nvisual_status: done\naudio_status: pending\nsource_file: " + clip.string() + "\n",
       true, good, false, std::chrono::seconds(120), std::nullopt, models::AudioStatus::Done,
       models::AssetStatus::Done, "", "segment_21",
       "# Audio/Video Transcription\n\n## Audio Transcription\n\n w1"},
      {"video extraction too slow",
       "status: pending\nvisual_status: done\naudio_status: pending\nsource_file: " + clip.string() + "\n",
       true, good, false, std::chrono::milliseconds(0), ErrorKind::unavailable, models::AudioStatus::Pending,
       models::AssetStatus::Processing, "", "stalled", ""},
      {"photo library video",
       "status: pending\naudio_status: pending\nphoto_uuid: ABC\nsource_file: " + clip.string() + "\n", true,
       good, false, std::chrono::seconds(120), std::nullopt, models::AudioStatus::Failed,
       models::AssetStatus::Failed,
       "Failed to export video audio: exporting a video's audio track needs the Photos library, which exists "
       "only on "
       "macOS (this build targets linux).",
       "converting_audio", ""},
      {"video without a source", "status: pending\naudio_status: pending\n", true, good, false,
       std::chrono::seconds(120), std::nullopt, models::AudioStatus::Failed, models::AssetStatus::Failed,
       "Video missing both photo_uuid and source_file", "converting_audio", ""},
      {"memo without a recording",
       "status: pending\naudio_status: pending\nsource_file: " + (media() / "gone.m4a").string() +
           "\nvoice_source: cli_imported\n",
       false, good, false, std::chrono::seconds(120), std::nullopt, models::AudioStatus::Failed,
       models::AssetStatus::Failed, "Full Disk Access required", "picked_up", ""},
      // A note is text a round can write: the recording it names is read only beneath the vault
      // and the media folders, through no link.
      {"memo naming a recording elsewhere",
       "status: pending\naudio_status: pending\nsource_file: " + secret.string() +
           "\nvoice_source: app_recorded\n",
       false, good, false, std::chrono::seconds(120), std::nullopt, models::AudioStatus::Failed,
       models::AssetStatus::Failed, "Not transcribed: " + secret.string() + " is not in the vault",
       "picked_up", ""},
      {"memo naming a relative recording",
       "status: pending\naudio_status: pending\nsource_file: memo.wav\nvoice_source: cli_imported\n", false,
       good, false, std::chrono::seconds(120), std::nullopt, models::AudioStatus::Failed,
       models::AssetStatus::Failed, "Not transcribed: memo.wav is not an absolute path", "picked_up", ""},
      {"memo through a link",
       "status: pending\naudio_status: pending\nsource_file: " + (media() / "linked.wav").string() +
           "\nvoice_source: app_recorded\n",
       false, good, false, std::chrono::seconds(120), std::nullopt, models::AudioStatus::Failed,
       models::AssetStatus::Failed,
       "Not transcribed: " + (media() / "linked.wav").string() + " passes through a link", "picked_up", ""},
      {"video elsewhere",
       "status: pending\nvisual_status: done\naudio_status: pending\nsource_file: " + secret_clip.string() +
           "\n",
       true, good, false, std::chrono::seconds(120), std::nullopt, models::AudioStatus::Failed,
       models::AssetStatus::Failed,
       "Failed to extract video audio: " + secret_clip.string() + " is not in the vault", "converting_audio",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mu_);
      events_.clear();
    }
    // A new fake for each case keeps `requests()` free of uploads from earlier cases, which the
    // refusal check below depends on.
    speech::FakeWirrel fake(json{{"transcribe", json::array({c.answer})}});
    const fs::path path = note(c.frontmatter);
    SpeechTaskInputs in = inputs(fake);
    // The flag is already raised when the run starts, so the outcome does not depend on timing.
    if (c.preempt) in.preempt = std::make_shared<std::atomic<bool>>(true);
    in.extract_limit = c.extract_limit;
    // Shortens the wait for the hanging engine to 300 ms.
    if (c.name == "timeout") in.engine_options.stall_limit = std::chrono::milliseconds(300);
    auto result = utils::block_on(rt_, transcribe_asset_note({path, c.is_video}, in));
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind(), *c.error);
    } else {
      ASSERT_TRUE(result) << speech::transcribe_failure_log_text(result.error());
      EXPECT_EQ(result->detail, "completed");
    }
    auto fm = read_note(path);
    EXPECT_EQ(fm.audio_status, c.audio_status);
    EXPECT_EQ(fm.status, c.status);
    EXPECT_FALSE(fm.lock);
    if (c.error_text.empty())
      EXPECT_FALSE(fm.transcription_error);
    else
      EXPECT_TRUE(fm.transcription_error && fm.transcription_error->starts_with(c.error_text))
          << fm.transcription_error.value_or("<none>");
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(details().back(), c.last_event);
    // Here event and note differ on purpose of the check: a preempted note still reads processing
    // on disk, while its last event already reports pending.
    if (c.last_event == "preempted" || c.last_event == "stalled") {
      EXPECT_EQ(events().back()["payload"]["status"], "pending");
      EXPECT_EQ(events().back()["payload"]["audio_status"], "pending");
    }
    if (!c.body_heading.empty()) {
      EXPECT_THAT(testing::read_file(path), HasSubstr(c.body_heading));
    }
    // A refused recording reaches the engine in no request.
    if (c.error_text.starts_with("Not transcribed") || c.name == "video elsewhere") {
      // Looks for an upload's file name rather than for zero requests, as other calls to the
      // engine are allowed.
      for (const auto& request : fake.requests())
        EXPECT_EQ(request.dump().find("filename="), std::string::npos) << request.dump();
    }
    // A finished extraction leaves nothing behind in the private folder.
    if (c.name == "video") {
      EXPECT_TRUE(fs::is_empty(work()));
      // The upload's name is built from the clip's stem: `clip.mp4` becomes
      // `tv_video_audio_clip.wav`.
      EXPECT_THAT(fake.requests().back()["body"].get<std::string>(),
                  HasSubstr("filename=\"tv_video_audio_clip.wav\""));
    }
  }
}

TEST_F(SpeechTaskTest, NotesThatAreNotTranscribedAgain) {
  speech::FakeWirrel fake(json{{"transcribe", json::array({twenty_one_segments()})}});
  const std::string done = "status: done\naudio_status: done\ntranscription: Already here\n";
  const fs::path kept = note(done, "kept.md");
  const std::string before = testing::read_file(kept);
  auto result = utils::block_on(rt_, transcribe_asset_note({kept, false}, inputs(fake)));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->detail, "already_on_disk");
  EXPECT_EQ(result->partial_text, "Already here");
  EXPECT_FALSE(result->progress_percent);
  // A note that already has its transcript must stay byte for byte the same, and no event may go
  // out for it.
  EXPECT_EQ(testing::read_file(kept), before);
  EXPECT_TRUE(events().empty());

  const fs::path broken = registry() / "broken.md";
  // The unclosed bracket makes the YAML invalid. The task must report an error and leave the text
  // as it is, since rewriting a note it cannot parse would lose content.
  testing::write_file(broken, "---\nstatus: [unclosed\n---\n");
  auto refused = utils::block_on(rt_, transcribe_asset_note({broken, false}, inputs(fake)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::other);
  EXPECT_EQ(testing::read_file(broken), "---\nstatus: [unclosed\n---\n");
}

class AutoDeleteTest : public SpeechTaskTest {
 protected:
  // GoogleTest constructs the fixture before it calls `SetUp`, so the flag is in place when the
  // configuration is saved.
  AutoDeleteTest() { auto_delete_ = true; }
};

TEST_F(AutoDeleteTest, RemovesOnlyAMemosRecordingInTheMediaFolder) {
  speech::FakeWirrel fake(json{{"transcribe", json::array({twenty_one_segments()})}});
  struct Case {
    std::string name;
    fs::path recording;
    bool is_video;
    bool removed;
  };
  // Each row changes one condition: the memo in Media is removed, the one in `Music` stays because
  // of its folder, and the clip in Media stays because it is a video.
  const Case cases[] = {
      {"memo in Media", recording(media() / "memo-a.wav"), false, true},
      {"memo in the user's folder", recording(dir_ / "Music" / "memo-b.wav"), false, false},
      {"video in Media", video(media() / "clip.mp4"), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path =
        note("status: pending\nvisual_status: not_applicable\naudio_status: pending\nsource_file: " +
             c.recording.string() + "\nvoice_source: media_folder\n");
    auto result = utils::block_on(rt_, transcribe_asset_note({path, c.is_video}, inputs(fake)));
    ASSERT_TRUE(result) << speech::transcribe_failure_log_text(result.error());
    EXPECT_EQ(fs::exists(c.recording), !c.removed);
    auto fm = read_note(path);
    // Both fields are expected to be absent, not false, when the recording was kept.
    EXPECT_EQ(fm.transcription_accepted, c.removed ? std::optional<bool>(true) : std::nullopt);
    EXPECT_EQ(fm.transcript_only, c.removed ? std::optional<bool>(true) : std::nullopt);
    EXPECT_EQ(fm.audio_status, models::AudioStatus::Done);
  }
}

TEST_F(SpeechTaskTest, AnEphemeralMemoGoesWithItsRecording) {
  speech::FakeWirrel fake(json{{"transcribe", json::array({twenty_one_segments()})}});
  const fs::path audio = recording(media() / "memo-e.wav");
  const fs::path path = note("status: pending\naudio_status: pending\nsource_file: " + audio.string() +
                             "\nvoice_source: app_recorded\nephemeral: true\n");
  auto result = utils::block_on(rt_, transcribe_asset_note({path, false}, inputs(fake)));
  ASSERT_TRUE(result) << speech::transcribe_failure_log_text(result.error());
  // The note is deleted along with its recording, so the returned update is where the text
  // survives. Auto-delete is off here; the note's `ephemeral` field alone causes the removal.
  EXPECT_EQ(result->partial_text, words_up_to(21));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(audio));
}

}  // namespace
}  // namespace tavrin::workers
