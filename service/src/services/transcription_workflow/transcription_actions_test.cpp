// The four note actions over a scratch vault: their messages, what they change and what they
// must leave alone (notes outside the Registry folder, audio outside the media folders).
#include "services/transcription_workflow/transcription_actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <latch>
#include <thread>

#include "testing/files.h"
#include "testing/temp_dir.h"
#include "testing/unwritable.h"
#include "utils/files/note_write_lock.h"
#include "utils/frontmatter.h"

using ::testing::HasSubstr;

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// Tests compare the end of a rewritten note with this text to show that an action changed the
// frontmatter and left the body alone.
constexpr std::string_view kBody = "# Voice Memo\n\n## Transcription\n\nHello there.\n";

// Builds a scratch vault with one Registry and one Media folder. GoogleTest makes a new fixture
// object for each test, so files never carry over between tests, though cases looping inside one
// test do share the folders.
class TranscriptionActionsTest : public ::testing::Test {
 protected:
  // `frontmatter` must end in a newline, since the closing dashes follow it directly. Reusing a
  // name replaces the earlier note, which lets the table tests start each case from a fresh one.
  fs::path note(const std::string& name, const std::string& frontmatter) {
    fs::path p = folders_.registry / "voice" / "2024" / "05" / "06" / name;
    write_file(p, "---\n" + frontmatter + "---\n\n" + std::string(kBody));
    return p;
  }
  fs::path audio(const std::string& name) {
    fs::path p = media_ / name;
    write_file(p, "RIFF....WAVE");
    return p;
  }
  // Uses EXPECT because a fatal ASSERT can only stand in a function returning void. A note that
  // does not parse therefore records a failure and yields an empty record, and the caller's own
  // checks continue.
  models::AssetFrontmatter record(const fs::path& p) {
    auto r = utils::parse_asset_frontmatter(read_file(p));
    EXPECT_TRUE(r) << r.error().to_string();
    return r.value_or(models::AssetFrontmatter{});
  }

  // Declared first because the two paths below are built from it, and members are initialised in
  // declaration order.
  tavrin::testing::TempDir dir_;
  fs::path media_ = dir_ / "Media";
  // The single media folder is also the first, so it serves as the app's own Media folder when
  // accepting.
  WorkflowFolders folders_{dir_ / "Registry", {dir_ / "Media"}};
};

using Action = std::function<Result<void>(const std::string&, const WorkflowFolders&)>;
struct NamedAction {
  const char* name;
  Action run;
  bool quoted;  // paths in its messages are in quoted debug form
};
// Gives the actions one signature so that shared rules can be tested in a loop. The null index
// limits these tests to what happens on disk. The order matters: the test of failed writes and
// deletions picks entries 0 and 1.
std::vector<NamedAction> all_actions() {
  return {
      {"accept",
       [](const std::string& p, const WorkflowFolders& f) { return accept_transcription(p, nullptr, f); },
       false},
      {"delete-source-audio",
       [](const std::string& p, const WorkflowFolders& f) { return delete_source_audio(p, nullptr, f); },
       false},
      {"force-retranscribe",
       [](const std::string& p, const WorkflowFolders& f) {
         return force_retranscribe(p, nullptr, std::nullopt, f);
       },
       false},
      {"delete",
       [](const std::string& p, const WorkflowFolders& f) { return delete_transcription(p, nullptr, f); },
       false},
      {"abort",
       [](const std::string& p, const WorkflowFolders& f) { return abort_transcription(p, nullptr, f); },
       true},
  };
}

// Both failures arise in the shared loading step, so all five actions must report them alike,
// apart from the quoting that abort uses.
TEST_F(TranscriptionActionsTest, NoteLoadingFailuresNameThePath) {
  const fs::path missing = folders_.registry / "voice" / "gone.md";
  const fs::path plain = folders_.registry / "voice" / "plain.md";
  write_file(plain, "no frontmatter here\n");
  for (const auto& a : all_actions()) {
    SCOPED_TRACE(a.name);
    // Wrapping the path in quotes matches the debug form as long as the scratch path holds nothing
    // that needs escaping.
    auto show = [&](const fs::path& p) { return a.quoted ? "\"" + p.string() + "\"" : p.string(); };
    auto r = a.run(missing.string(), folders_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().outermost(), "Markdown file not found: " + show(missing));
    r = a.run(plain.string(), folders_);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().outermost(), "Failed to parse frontmatter for " + show(plain));
    // A note that cannot be parsed must stay byte for byte as it was, even for the delete action.
    EXPECT_EQ(read_file(plain), "no frontmatter here\n");
  }
}

// Tries three ways of not being a Registry note: a path outside the folder, a file inside it
// without the .md ending, and a link inside it whose target is outside.
TEST_F(TranscriptionActionsTest, NotesOutsideTheRegistryAreRefusedUntouched) {
  // The frontmatter is valid and names a real recording in Media, so an action that missed the
  // location check would succeed and leave visible damage.
  const std::string fm = "status: done\naudio_status: done\nsource_file: " + audio("a.wav").string() +
                         "\nvoice_source: app_recorded\n";
  const fs::path outside = dir_ / "elsewhere" / "note.md";
  write_file(outside, "---\n" + fm + "---\n\nkeep\n");
  const fs::path not_md = folders_.registry / "voice" / "note.txt";
  write_file(not_md, "---\n" + fm + "---\n\nkeep\n");
  const fs::path link = folders_.registry / "voice" / "link.md";
  fs::create_symlink(outside, link);
  for (const auto& a : all_actions()) {
    for (const fs::path& p : {outside, not_md, link}) {
      SCOPED_TRACE(std::string(a.name) + " " + p.string());
      auto r = a.run(p.string(), folders_);
      ASSERT_FALSE(r);
      // The path is unquoted for abort as well, because this message comes from the folder check
      // and not from the loader's own formatting.
      EXPECT_EQ(r.error().outermost(), "Not a note in the Registry folder: " + p.string());
    }
  }
  // Checked once after the loops: five actions on three paths make fifteen refused runs, and any
  // one of them that wrote or deleted something would show here.
  EXPECT_EQ(read_file(outside), "---\n" + fm + "---\n\nkeep\n");
  EXPECT_EQ(read_file(not_md), "---\n" + fm + "---\n\nkeep\n");
  EXPECT_TRUE(fs::exists(media_ / "a.wav"));
}

TEST_F(TranscriptionActionsTest, AcceptDeletesOnlyRecordingsInTheMediaFolder) {
  struct Case {
    const char* name;
    std::string source;  // empty: the note names no recording
    bool file_present;
    bool deleted;
    // None means that the flag must be absent from the note, which is not the same as false:
    // accepting leaves it unset when a recording is kept.
    std::optional<bool> transcript_only;
    std::optional<std::string> error;
  };
  const fs::path user_media = dir_ / "Pictures";
  WorkflowFolders folders = folders_;
  // Added second, so it is a valid media folder for the other actions but not the one accepting
  // may delete from.
  folders.media.push_back(user_media);
  const std::vector<Case> cases = {
      {"recording in Media", (media_ / "memo.wav").string(), true, true, true, {}},
      {"recording already gone", (media_ / "gone.wav").string(), false, false, true, {}},
      {"no recording named", "", false, false, std::nullopt, {}},
      {"recording in a user's media folder",
       (user_media / "trip.wav").string(),
       true,
       false,
       std::nullopt,
       {}},
      {"recording elsewhere", (dir_ / "Downloads" / "x.wav").string(), true, false, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file_present) write_file(c.source, "RIFF....WAVE");
    std::string fm = "status: done\naudio_status: done\n";
    if (!c.source.empty()) fm += "source_file: " + c.source + "\nvoice_source: cli_imported\n";
    const fs::path n = note("accept.md", fm);
    auto r = accept_transcription(n.string(), nullptr, folders);
    ASSERT_TRUE(r) << r.error().to_string();
    auto rec = record(n);
    EXPECT_EQ(rec.transcription_accepted, true);
    EXPECT_EQ(rec.transcript_only, c.transcript_only);
    // For a missing recording there is no file to look for afterwards; only the note's marks tell
    // the outcome.
    if (c.file_present) {
      EXPECT_EQ(fs::exists(c.source), !c.deleted);
    }
    EXPECT_TRUE(read_file(n).ends_with(kBody));
  }
  // Locating this kind of recording fails here, and accepting returns before the write. The
  // accepted flag, set only in memory by then, must not reach the file.
  const fs::path mac = note("mac.md", "status: done\nsource_file: x.m4a\nvoice_source: apple_voice_memos\n");
  auto r = accept_transcription(mac.string(), nullptr, folders);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(), "Voice memos only available on macOS");
  EXPECT_FALSE(record(mac).transcription_accepted.has_value());
}

// The note is written before the recording goes: a note that cannot be rewritten keeps its
// recording and says why, and a recording that cannot be deleted leaves the note as it was.
TEST_F(TranscriptionActionsTest, TheRecordingGoesOnlyOnceItsNoteSaysSo) {
  // Accept and delete-source-audio, the two actions that mark the note and then delete its
  // recording.
  for (const auto& action : {all_actions()[0], all_actions()[1]}) {
    SCOPED_TRACE(action.name);
    const fs::path wav = audio("kept.wav");
    const fs::path n = note("kept.md", "status: done\naudio_status: done\nsource_file: " + wav.string() +
                                           "\nvoice_source: app_recorded\n");
    const std::string before = read_file(n);
    {
      // Step one: the note cannot be written, so the action must stop before touching the
      // recording. The inner block ends the freeze before the next step.
      tavrin::testing::Unwritable frozen(n);
      if (!frozen.active()) GTEST_SKIP() << "the file system cannot make a file unwritable here";
      auto r = action.run(n.string(), folders_);
      ASSERT_FALSE(r);
      // Only the path is required in the message, since the wording comes from the note writer.
      EXPECT_THAT(r.error().outermost(), HasSubstr(n.string())) << r.error().to_string();
    }
    EXPECT_TRUE(fs::exists(wav));
    EXPECT_EQ(read_file(n), before);
    {
      // Step two: the note is writable but its recording cannot be removed from the frozen folder.
      // The marked note is written first and then put back, so the comparison with `before` below
      // tests the restore.
      tavrin::testing::Unwritable frozen(media_);
      ASSERT_TRUE(frozen.active());
      auto r = action.run(n.string(), folders_);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().outermost(), "Failed to delete source audio " + wav.string());
    }
    EXPECT_TRUE(fs::exists(wav));
    EXPECT_EQ(read_file(n), before);
    // Step three: with both freezes lifted, the same call on the same files succeeds, which shows
    // that the two failures left nothing behind that blocks a retry.
    ASSERT_TRUE(action.run(n.string(), folders_));
    EXPECT_FALSE(fs::exists(wav));
    EXPECT_EQ(record(n).transcript_only, true);
  }
}

TEST_F(TranscriptionActionsTest, DeleteSourceAudioMarksTranscriptOnlyAndKeepsTheBody) {
  const fs::path wav = audio("memo.wav");
  const fs::path n = note("memo.md", "status: done\naudio_status: done\nsource_file: " + wav.string() +
                                         "\nvoice_source: app_recorded\n");
  ASSERT_TRUE(delete_source_audio(n.string(), nullptr, folders_));
  EXPECT_FALSE(fs::exists(wav));
  EXPECT_EQ(record(n).transcript_only, true);
  EXPECT_TRUE(read_file(n).ends_with(kBody));

  // The recording is gone by now, but the refusal comes from the flag: a missing file alone would
  // only be a warning.
  auto again = delete_source_audio(n.string(), nullptr, folders_);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().outermost(), "Source audio already deleted");
}

// Successes mark the note even when there was nothing to delete; refusals must leave both the note
// and the file it names as they were.
TEST_F(TranscriptionActionsTest, DeleteSourceAudioCases) {
  struct Case {
    const char* name;
    std::string frontmatter;
    std::optional<std::string> error;  // none: succeeds and marks the note
  };
  const fs::path outside_audio = dir_ / "Downloads" / "keep.wav";
  write_file(outside_audio, "RIFF");
  // Lies in the right folder but is no recording, so the folder alone must not be enough for
  // deletion.
  const fs::path media_text = media_ / "notes.txt";
  write_file(media_text, "text");
  std::vector<Case> cases = {
      {"no source_file", "status: done\n", std::nullopt},
      {"audio already missing",
       "status: done\nsource_file: " + (media_ / "gone.wav").string() + "\nvoice_source: app_recorded\n",
       std::nullopt},
      {"apple voice memos", "status: done\nsource_file: x.m4a\nvoice_source: apple_voice_memos\n",
       "Voice memos only available on macOS"},
      {"audio outside the media folders",
       "status: done\nsource_file: " + outside_audio.string() + "\nvoice_source: cli_imported\n",
       "Not an audio or video file in a media folder: " + outside_audio.string()},
      {"a text file in the media folder",
       "status: done\nsource_file: " + media_text.string() + "\nvoice_source: cli_imported\n",
       "Not an audio or video file in a media folder: " + media_text.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path n = note("case.md", c.frontmatter);
    const std::string before = read_file(n);
    auto r = delete_source_audio(n.string(), nullptr, folders_);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().outermost(), *c.error);
      // Comparing bytes and not parsed fields would also reveal a rewrite that only changed the
      // layout.
      EXPECT_EQ(read_file(n), before);
    } else {
      ASSERT_TRUE(r) << r.error().to_string();
      EXPECT_EQ(record(n).transcript_only, true);
    }
  }
  EXPECT_TRUE(fs::exists(outside_audio));
  EXPECT_TRUE(fs::exists(media_text));
}

// Pairs each form of the language argument with a note that has old results to clear, so the reset
// is checked whatever the language does.
TEST_F(TranscriptionActionsTest, ForceRetranscribeLanguageAndReset) {
  struct Case {
    const char* name;
    std::string extra;  // frontmatter lines after the status lines
    std::optional<std::string> language;
    std::optional<std::string> expected_override;
  };
  const std::vector<Case> cases = {
      {"auto removes", "language_override: sv\n", "auto", std::nullopt},
      {"empty removes", "language_override: sv\n", "", std::nullopt},
      {"AUTO is a language", "", "AUTO", "AUTO"},
      {"absent keeps", "language_override: sv\n", std::nullopt, "sv"},
      {"new value, untrimmed", "language_override: sv\n", " en", " en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with a transcription, a lock and an error, which must all go. transcription_language
    // is there as the counterexample: it is not among the reset fields and must still read "sv"
    // afterwards, even when the override is removed.
    const fs::path n = note("f.md",
                            "status: done\naudio_status: done\ntranscription: old words\nlock: worker\n"
                            "error: boom\ntranscription_language: sv\n" +
                                c.extra);
    ASSERT_TRUE(force_retranscribe(n.string(), nullptr, c.language, folders_));
    auto fm = record(n);
    EXPECT_EQ(fm.language_override, c.expected_override);
    EXPECT_EQ(fm.status, models::AssetStatus::Pending);
    EXPECT_EQ(fm.audio_status, models::AudioStatus::Pending);
    EXPECT_FALSE(fm.transcription || fm.lock || fm.error);
    EXPECT_EQ(fm.transcription_language, "sv");
    EXPECT_TRUE(read_file(n).ends_with(kBody));
  }
}

TEST_F(TranscriptionActionsTest, ForceRetranscribeLeavesAPendingNoteAloneAndRefusesTranscriptOnly) {
  // Unusual spacing shows whether the file was written again.
  const fs::path pending = note("p.md", "status:   pending\naudio_status: pending\n");
  const std::string before = read_file(pending);
  ASSERT_TRUE(force_retranscribe(pending.string(), nullptr, std::nullopt, folders_));
  EXPECT_EQ(read_file(pending), before);

  // The language "en" would count as a change, so an untouched file shows that the transcript_only
  // refusal comes before the language is applied.
  const fs::path only = note("t.md", "status: done\naudio_status: done\ntranscript_only: true\n");
  const std::string kept = read_file(only);
  auto r = force_retranscribe(only.string(), nullptr, "en", folders_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().outermost(),
            "Cannot retranscribe \u2014 source audio has been deleted (transcript_only=true)");
  // Counts bytes, not characters: the message has 74 characters, and its dash takes three bytes in
  // UTF-8, which makes 76. A dash lost or replaced by a hyphen would change the size.
  EXPECT_EQ(r.error().outermost().size(), 76u);
  EXPECT_EQ(read_file(only), kept);
}

// Covers a recording that goes with its note, one outside the media folders that stays while the
// note goes, and one given by a bare file name that must not hold the note back.
TEST_F(TranscriptionActionsTest, DeleteRemovesNoteAndMediaAudioButKeepsAudioElsewhere) {
  const fs::path wav = audio("d.wav");
  const fs::path n =
      note("d.md", "status: done\nsource_file: " + wav.string() + "\nvoice_source: app_recorded\n");
  ASSERT_TRUE(delete_transcription(n.string(), nullptr, folders_));
  EXPECT_FALSE(fs::exists(wav));
  EXPECT_FALSE(fs::exists(n));

  const fs::path outside_audio = dir_ / "Music" / "song.mp3";
  write_file(outside_audio, "ID3");
  const fs::path far = note(
      "far.md", "status: done\nsource_file: " + outside_audio.string() + "\nvoice_source: cli_imported\n");
  ASSERT_TRUE(delete_transcription(far.string(), nullptr, folders_));
  EXPECT_FALSE(fs::exists(far));
  EXPECT_TRUE(fs::exists(outside_audio));

  // No file x.m4a is created in this test, so there is no recording to delete. The action must
  // still succeed and remove the note.
  const fs::path legacy = note("l.md", "status: done\nsource_file: x.m4a\nvoice_source: documents_folder\n");
  ASSERT_TRUE(delete_transcription(legacy.string(), nullptr, folders_));
  EXPECT_FALSE(fs::exists(legacy));
}

TEST_F(TranscriptionActionsTest, AbortMarksCancelledInAnyStateAndKeepsTheText) {
  // A finished transcription is cancelled just like a running one; abort does not look at the
  // earlier state except to log it.
  for (const char* state : {"processing", "done"}) {
    SCOPED_TRACE(state);
    const fs::path n =
        note("a.md", std::string("status: processing\naudio_status: ") + state + "\nlock: worker-1\n");
    ASSERT_TRUE(abort_transcription(n.string(), nullptr, folders_));
    auto fm = record(n);
    EXPECT_EQ(fm.audio_status, models::AudioStatus::Cancelled);
    EXPECT_EQ(fm.transcription_error, "Cancelled by user");
    EXPECT_FALSE(fm.lock);
    // The note's general status is not part of the abort and keeps its value, although the audio
    // status beside it is now cancelled.
    EXPECT_EQ(fm.status, models::AssetStatus::Processing);
    EXPECT_TRUE(read_file(n).ends_with(kBody));
  }
}

// Shows that abort reads the note only after it has the lock. If it read earlier, its rewrite
// would start from the old text and drop the worker's transcription.
TEST_F(TranscriptionActionsTest, AbortWaitsForAWriterHoldingTheNoteAndKeepsItsChange) {
  const fs::path n = note("w.md", "status: processing\naudio_status: processing\n");
  std::latch held(1);
  std::promise<void> write_now;
  std::thread worker([&] {
    utils::NoteWriteLock lock(n);
    held.count_down();
    // Keeps the worker inside the lock until the main thread has launched the abort.
    write_now.get_future().wait();
    write_file(n, "---\nstatus: processing\naudio_status: processing\ntranscription: half done\n---\n\n" +
                      std::string(kBody));
  });
  // Without this wait, abort could take the lock before the worker and finish first, and the
  // worker's plain write would then replace the cancelled note.
  held.wait();
  // The async policy forces a separate thread. A deferred call would run only at get(), after the
  // worker had finished, and the two would never compete for the lock.
  auto aborted =
      std::async(std::launch::async, [&] { return abort_transcription(n.string(), nullptr, folders_); });
  // The result does not depend on how far abort has come by now: the worker owns the lock until
  // its write is done, so abort can only read the new text.
  write_now.set_value();
  worker.join();
  ASSERT_TRUE(aborted.get());
  auto fm = record(n);
  EXPECT_EQ(fm.audio_status, models::AudioStatus::Cancelled);
  // The worker's field and the cancelled status in one note prove that neither write erased the
  // other.
  EXPECT_EQ(fm.transcription, "half done");
}

}  // namespace
}  // namespace tavrin::services
