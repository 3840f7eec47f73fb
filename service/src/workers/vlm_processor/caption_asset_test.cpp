// The caption step against the stand-in Ollama server, with real files and Debian's ffmpeg.
#include "workers/vlm_processor/caption_asset.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

#include "base/log_capture.h"
#include "integrations/ollama/ollama_test_fake.h"
#include "platform/child_process.h"
#include "platform/scratch_dir.h"
#include "services/config_service.h"
#include "testing/files.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"
#include "utils/base64.h"
#include "utils/files/file_hash.h"
#include "utils/files/service_folders.h"
#include "utils/frontmatter.h"
#include "workers/whisper_processor/asset_lock.h"

namespace tavrin::workers {
namespace {

namespace fs = std::filesystem;
using integrations::ollama::FakeOllamaServer;
using nlohmann::json;
using tavrin::testing::read_file;
using tavrin::testing::write_file;

// The job hashes and encodes these bytes as they are, so the photo tests need no real picture.
constexpr std::string_view kJpeg = "\xff\xd8\xff\xe0 not really a picture";

// Builds the scripted model list: tags({"llava"}) gives status 200 with the body
// {"models":[{"name":"llava"}]}. The body is JSON dumped to a string, not a nested object.
json tags(std::initializer_list<const char*> names) {
  json models = json::array();
  for (const char* n : names) models.push_back({{"name", n}});
  return {{"status", 200}, {"body", json{{"models", models}}.dump()}};
}

// Gives each test a vault in a temporary folder with its own config. A test writes a note under
// Registry, runs one job on it through `caption`, and reads the file back to see what was
// recorded.
class CaptionAssetTest : public ::testing::Test {
 protected:
  CaptionAssetTest() : folders_(utils::service_folders_under(tmp_.path(), tmp_.path() / "cfg")) {
    // The cached config is dropped before the test and again after it, so the vault path of one
    // test does not reach the next.
    services::invalidate_app_config_cache();
    // The photos lie in the vault: a note's image is read only beneath it or a media folder.
    models::AppConfig config = models::app_config_default();
    config.tavrin_path = tmp_.path().string();
    EXPECT_TRUE(services::config_save_and_cache(config));
  }
  ~CaptionAssetTest() override { services::invalidate_app_config_cache(); }

  // Audio is not applicable here, so a finished caption finishes the whole asset. `extra_keys` go
  // in as raw YAML lines and need their own trailing newline.
  fs::path photo_note(std::string_view extra_keys, std::string_view source_name = "cat.jpg",
                      std::string_view bytes = kJpeg) {
    const fs::path source = tmp_.path() / source_name;
    write_file(source, bytes);
    return note("cat.md",
                fmt::format("status: pending\nvisual_status: pending\naudio_status: not_applicable\n"
                            "source_file: {}\n{}",
                            source.string(), extra_keys));
  }
  // `keys` must end with a newline, because the closing "---" follows directly. The default body
  // lets a test see whether the job kept or replaced it.
  fs::path note(std::string_view name, std::string_view keys, std::string_view body = "\nold body\n") {
    const fs::path path = tmp_.path() / "Registry" / name;
    write_file(path, fmt::format("---\n{}---\n{}", keys, body));
    return path;
  }
  // Runs the job to its end and returns its result. Events are appended to `events_`, which is not
  // cleared between two calls in one test.
  Result<CaptionStatusUpdate> caption(const fs::path& path, const integrations::VlmClient& client,
                                      CaptionPhotoLibrary library = system_caption_photo_library(),
                                      std::string model = "llava") {
    WorkerEventFn emit = [this](std::string_view name, const json& payload) {
      events_.emplace_back(std::string(name), payload);
    };
    return utils::block_on(rt_,
                           process_visual_asset(path, std::move(model), client, emit, std::move(library)));
  }
  static models::AssetFrontmatter frontmatter(const fs::path& path) {
    auto fm = utils::parse_asset_frontmatter(read_file(path));
    EXPECT_TRUE(fm) << read_file(path);
    // A note that does not parse fails the test above but still yields an empty frontmatter, so
    // the caller's checks run on instead of reading a missing value.
    return fm.value_or(models::AssetFrontmatter{});
  }

  // Must stay ahead of `folders_`, which is built from its path; members are constructed in the
  // order they are declared.
  tavrin::testing::TempDir tmp_;
  utils::ScopedServiceFolders folders_;
  utils::Runtime rt_{2};
  std::vector<std::pair<std::string, json>> events_;
};

// The scripted reply has blanks around it and a "---" inside, and the listed name carries
// ":latest" while the job asks for plain "llava". The test thus covers trimming, the frontmatter
// border and the name match along with the normal path.
TEST_F(CaptionAssetTest, PhotoGetsCaptionHashAndPhotoMemoryBody) {
  FakeOllamaServer ollama(
      {{"tags", tags({"llava:latest"})},
       {"generate", json::array({{{"response", "\n  A sign reads --- STOP ---.  \n"}}})}});
  const fs::path path = photo_note("captured_at: 2024-05-01T08:30:00Z\n");
  auto client = integrations::vlm_client_for_backend(false, ollama.base_url(), "");

  auto done = caption(path, client);
  ASSERT_TRUE(done) << done.error().to_string();
  // Comparing the dumped text pins the key order and the spelling "notapplicable", which differs
  // from the "not_applicable" written in the note.
  EXPECT_EQ(
      caption_status_json(*done).dump(),
      R"({"file_path":")" + path.string() +
          R"(","status":"done","audio_status":"notapplicable","visual_status":"done","media_type":"photo"})");

  const std::string text = read_file(path);
  auto fm = frontmatter(path);
  // The reply's newline and blanks at both ends are gone, while the dashes in the middle stay.
  EXPECT_EQ(fm.caption, "A sign reads --- STOP ---.");
  EXPECT_EQ(fm.caption_model, "llava");
  EXPECT_EQ(fm.source_file_xxhash, utils::xxh3_hex(kJpeg));
  EXPECT_EQ(fm.visual_status, models::VisualStatus::Done);
  // Done as a whole because the audio side was not applicable, which counts as finished.
  EXPECT_EQ(fm.status, models::AssetStatus::Done);
  EXPECT_FALSE(fm.lock);
  EXPECT_TRUE(fm.captioned_at);
  // The file's own facts, read from the bytes the caption was made from: no EXIF, no place.
  EXPECT_EQ(fm.no_location, true);
  EXPECT_EQ(fm.origin, "unknown");
  // The expected ending starts at the closing "---", so it also shows that "old body" was replaced
  // and that no newline follows the caption.
  EXPECT_TRUE(text.ends_with("---\n# Photo Memory\n\n![Photo](file://" + (tmp_.path() / "cat.jpg").string() +
                             ")\n\nA sign reads --- STOP ---."))
      << text;

  // The image went as it is, with the photo prompt; the lock was announced first.
  auto generate = json::parse(ollama.requests().back()["body"].get<std::string>());
  EXPECT_EQ(generate["images"][0], utils::base64_encode(kJpeg));
  EXPECT_EQ(generate["prompt"],
            "Describe this photo in one detailed sentence. Include what you see, the setting, and any "
            "notable details.");
  // Exactly one event: the final "done" state is the job's return value and is not published by
  // the job.
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].first, "asset-status-updated");
  EXPECT_EQ(events_[0].second["visual_status"], "processing");
  EXPECT_EQ(events_[0].second["status"], "processing");

  // A later frontmatter update keeps the body although the caption holds "---".
  fm.review_status = models::ReviewStatus::Reviewed;
  ASSERT_TRUE(utils::block_on(rt_, update_asset_frontmatter(path, fm)));
  EXPECT_TRUE(read_file(path).ends_with("\n\nA sign reads --- STOP ---."));
  EXPECT_EQ(frontmatter(path).caption, "A sign reads --- STOP ---.");
}

TEST_F(CaptionAssetTest, VideoIsCaptionedFromAFrameAndKeepsItsTranscript) {
  const fs::path video = tmp_.path() / "clip one.mp4";
  // Makes a real one-second red clip of 32 by 32 pixels, because a frame has to be extracted from
  // it. The arguments are passed one by one, so the blank in the file name needs no quoting.
  platform::ChildSpec make;
  make.argv = {"ffmpeg", "-loglevel",   "error", "-f", "lavfi", "-i", "color=c=red:s=32x32:d=1",
               "-y",     video.string()};
  auto made = platform::run_child(make);
  ASSERT_TRUE(made && made->exit_code == 0) << (made ? made->err : made.error().to_string());

  FakeOllamaServer ollama(
      {{"tags", tags({"llava"})}, {"generate", json::array({{{"response", "A red screen."}}})}});
  auto client = integrations::vlm_client_for_backend(false, ollama.base_url(), "");
  // Both notes share these keys and differ only in their bodies, so a different result can come
  // only from the transcript.
  const std::string keys =
      "status: processing\nvisual_status: pending\naudio_status: done\nmedia_type: video\n"
      "source_file: " +
      video.string() + "\n";
  // The transcript stands in the body, not in the keys; parsing the whole note is what carries it
  // into `transcription`.
  const fs::path heard = note("heard.md", keys, "\n# Video\n\n## Audio Transcription\n\nhello there\n");
  const fs::path silent = note("silent.md", keys, "\nwhatever\n");

  ASSERT_TRUE(caption(heard, client));
  auto generate = json::parse(ollama.requests().back()["body"].get<std::string>());
  // The bytes FF D8 FF, with which a JPEG begins, are "/9j/" in base64, so this tells a frame from
  // the raw video.
  EXPECT_TRUE(generate["images"][0].get<std::string>().starts_with("/9j/")) << "a JPEG frame";
  EXPECT_TRUE(generate["prompt"].get<std::string>().starts_with("Describe this video"));
  // The link is percent-encoded, so the blank in "clip one.mp4" cannot end it.
  EXPECT_TRUE(read_file(heard).ends_with(
      "# Video Memory\n\n![Video](file://" + video.parent_path().string() + "/clip%20one.mp4" +
      ")\n\n## Visual Description\n\nA red screen.\n\n## Audio Transcription\n\n"
      "hello there"))
      << read_file(heard);
  // The note began as "processing"; its audio side was already done, so the caption completes it.
  EXPECT_EQ(frontmatter(heard).status, models::AssetStatus::Done);

  ASSERT_TRUE(caption(silent, client));
  // The audio status says done here too, but the body builder goes by the text: without a
  // transcript the placeholder is written.
  EXPECT_TRUE(read_file(silent).ends_with("## Audio Transcription\n\n*Pending transcription...*"));

  // The frames went to a private folder that is gone again.
  for (const auto& entry : fs::directory_iterator(platform::private_temp_base()))
    EXPECT_FALSE(entry.path().filename().string().starts_with("tv_caption-") &&
                 fs::exists(entry.path() / "tv_frame_clip one.jpg"));
}

TEST_F(CaptionAssetTest, UnreachableBackendLeavesTheNotePending) {
  // Started only to get an address and then stopped, so that requests to that address fail to
  // connect.
  FakeOllamaServer gone;
  const std::string dead_url = gone.base_url();
  gone.stop();
  const fs::path path = photo_note("caption_error: earlier\n");
  const std::string before = read_file(path);

  // Ollama: the model list already fails, so the note is not touched.
  auto ollama = caption(path, integrations::vlm_client_for_backend(false, dead_url, ""));
  ASSERT_FALSE(ollama);
  EXPECT_EQ(ollama.error().outermost(), "ollama not available — will retry automatically");
  EXPECT_EQ(ollama.error().kind(), ErrorKind::unavailable);
  EXPECT_EQ(read_file(path), before);

  // SwiftLM with its model on disk: the refused request puts the note back to pending.
  write_file(tmp_.path() / "home/Library/Application Support/MLX/HuggingFace/models/mlx-vl/config.json",
             "{}");
  // The first argument picks the backend: false with the first URL is Ollama, true with the second
  // is SwiftLM. The model name has to match the folder written above, or the job would stop at the
  // model check and never send the request.
  auto swift = caption(path, integrations::vlm_client_for_backend(true, "", dead_url),
                       system_caption_photo_library(), "mlx-vl");
  ASSERT_FALSE(swift);
  EXPECT_EQ(swift.error().outermost(), "Failed to POST to SwiftLM /v1/chat/completions");
  EXPECT_EQ(swift.error().kind(), ErrorKind::unavailable);
  auto fm = frontmatter(path);
  EXPECT_EQ(fm.visual_status, models::VisualStatus::Pending);
  EXPECT_EQ(fm.status, models::AssetStatus::Pending);
  // A failed connection is not written into the note as a reason, so the earlier text survives.
  EXPECT_EQ(fm.caption_error, "earlier");
  EXPECT_FALSE(fm.lock);
  // This time the note was written, for the lock and again to undo it, but both writes touch the
  // frontmatter alone.
  EXPECT_TRUE(read_file(path).ends_with("\nold body\n"));
}

// A photo-library stand-in whose fetch answers `answer`, or blocks until released.
CaptionPhotoLibrary library_answering(std::function<Result<std::string>()> answer) {
  // Starts from the system library and replaces the image fetch only; cloud ids and modification
  // dates are still answered by the system's functions.
  CaptionPhotoLibrary library = system_caption_photo_library();
  library.fetch_image = [answer](const std::string&) { return answer(); };
  return library;
}

TEST_F(CaptionAssetTest, FailuresTheNoteRecords) {
  // The caption request is scripted to fail with HTTP 500, but only the "backend error" case gets
  // that far; the others end while the image is being fetched or checked.
  FakeOllamaServer ollama({{"tags", tags({"llava"})},
                           {"generate", json::array({{{"status", 500}, {"body", "runner crashed"}}})}});
  auto client = integrations::vlm_client_for_backend(false, ollama.base_url(), "");
  // Holds the slow fetch back until the end of the test. If an assertion leaves the test early,
  // destroying the promise also makes the future ready, so the blocked thread is let go either
  // way.
  auto released = std::make_shared<std::promise<void>>();
  std::shared_future<void> release = released->get_future().share();

  // `error` is what the job returns and `caption_error` what the note keeps; the two texts differ
  // in several cases. The defaults describe a plain failure: no retry time and kind `other`.
  struct Case {
    std::string name;
    std::string keys;  // besides status and visual_status pending
    CaptionPhotoLibrary library;
    std::string error;
    std::optional<models::VisualStatus> visual;
    std::optional<std::string> caption_error;
    bool backs_off = false;
    ErrorKind kind = ErrorKind::other;
  };
  // Lies inside the vault but is never created, so the case fails on the missing file and not on
  // the place.
  const std::string missing = (tmp_.path() / "gone.jpg").string();
  // A note is text a round can write: the image it names elsewhere, or through a link, is not read.
  tavrin::testing::TempDir elsewhere;
  write_file(elsewhere / "private.jpg", kJpeg);
  const std::string outside = (elsewhere / "private.jpg").string();
  // The link itself lies in the vault and only its target does not, so a check of the written path
  // alone would let it through.
  fs::create_symlink(outside, tmp_.path() / "linked.jpg");
  const std::string linked = (tmp_.path() / "linked.jpg").string();
  std::vector<Case> cases = {
      {"a file elsewhere", "source_file: " + outside + "\n", system_caption_photo_library(),
       "Not captioned: " + outside + " is not in the vault or a media folder the person chose",
       models::VisualStatus::Failed,
       "Not captioned: " + outside + " is not in the vault or a media folder the person chose"},
      {"a link", "source_file: " + linked + "\n", system_caption_photo_library(),
       "Failed to read source image: " + linked + " passes through a link or leaves the vault",
       models::VisualStatus::Failed,
       "Failed to read source image: " + linked + " passes through a link or leaves the vault"},
      {"no source", "", system_caption_photo_library(), "Asset missing both photo_uuid and source_file",
       models::VisualStatus::Failed, "Asset missing both photo_uuid and source_file"},
      {"missing file", "source_file: " + missing + "\n", system_caption_photo_library(),
       "Source file not found: " + missing, models::VisualStatus::Failed,
       "Source file not found: " + missing},
      {"library here", "photo_uuid: ABC\n", system_caption_photo_library(),
       "Failed to fetch image: reading a photo needs the Photos library, which exists only on macOS (this "
       "build "
       "targets linux). No photo was read, written or skipped.",
       models::VisualStatus::Failed,
       "Failed to fetch image: reading a photo needs the Photos library, which exists only on macOS (this "
       "build "
       "targets linux). No photo was read, written or skipped.",
       false, ErrorKind::unavailable},
      // Only the kind tells a missing photo: the words alone are an ordinary fetch failure.
      {"fetch failure naming a missing asset", "photo_uuid: ABC\n",
       library_answering([]() -> Result<std::string> { return fail("Asset not found: ABC"); }),
       "Failed to fetch image: Asset not found: ABC", models::VisualStatus::Failed,
       "Failed to fetch image: Asset not found: ABC", false, ErrorKind::unavailable},
      {"only a cloud id", "cloud_identifier: C-1\n", system_caption_photo_library(),
       "No usable photo identifier", models::VisualStatus::Failed,
       "No usable photo identifier (no cloud_identifier and no photo_uuid)"},
      {"passing failure", "photo_uuid: ABC\n", library_answering([]() -> Result<std::string> {
         // The kind `dropped` is what makes this failure a passing one; a case below uses the same
         // words without it and ends as failed.
         return fail(ErrorKind::dropped, "The network connection was lost.");
       }),
       "Transient PhotoKit error: The network connection was lost.", models::VisualStatus::Pending,
       "Transient: The network connection was lost.", true},
      // Only the kind tells a passing failure: the words alone are an ordinary fetch failure.
      {"fetch failure in a passing failure's words", "photo_uuid: ABC\n",
       library_answering([]() -> Result<std::string> { return fail("The network connection was lost."); }),
       "Failed to fetch image: The network connection was lost.", models::VisualStatus::Failed,
       "Failed to fetch image: The network connection was lost.", false, ErrorKind::unavailable},
      {"empty image", "photo_uuid: ABC\n", library_answering([] { return Result<std::string>(""); }),
       "No high-res image available", models::VisualStatus::Failed,
       "No high-res image available for captioning"},
      {"backend error", "photo_uuid: ABC\n", library_answering([] { return Result<std::string>("img"); }),
       "Ollama API error (HTTP 500 Internal Server Error): runner crashed", models::VisualStatus::Failed,
       "Failed to generate caption: Ollama API error (HTTP 500 Internal Server Error): runner crashed", false,
       ErrorKind::server_error},
  };
  CaptionPhotoLibrary slow = library_answering([release] {
    release.wait();
    return Result<std::string>("late");
  });
  // Replaces the default of 70,000 ms, so the timeout is reached almost at once while the fetch is
  // still blocked.
  slow.fetch_limit = std::chrono::milliseconds(20);
  cases.push_back({"slow fetch", "photo_uuid: ABC\n", slow, "Timeout fetching image",
                   models::VisualStatus::Pending, "Timeout fetching image (may be in iCloud)", true});

  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own file, named after it, so no case sees what an earlier one recorded.
    const fs::path path = note(c.name + ".md", "status: pending\nvisual_status: pending\n" + c.keys);
    auto got = caption(path, client, c.library);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().to_string(), c.error);
    EXPECT_EQ(got.error().kind(), c.kind);
    auto fm = frontmatter(path);
    EXPECT_EQ(fm.visual_status, c.visual);
    EXPECT_EQ(fm.caption_error, c.caption_error);
    // A retry time goes with the two cases that return to pending; the failed ones must not carry
    // one.
    EXPECT_EQ(fm.caption_retry_after.has_value(), c.backs_off);
    // Checked for every case: a lock left behind would make the next attempt answer "Asset is
    // locked" until it went stale.
    EXPECT_FALSE(fm.lock);
    EXPECT_FALSE(fm.caption);
  }
  // Lets the blocked fetch finish; its "late" answer has no one waiting for it any more.
  released->set_value();
}

TEST_F(CaptionAssetTest, PhotoMissingFromTheLibraryIsNotApplicable) {
  FakeOllamaServer ollama(json::object({{"tags", tags({"llava"})}}));
  auto client = integrations::vlm_client_for_backend(false, ollama.base_url(), "");
  // Has an old `caption_error` that must be cleared, and no audio status, so the value checked
  // below must come from the job.
  const fs::path path =
      note("orphan.md", "status: pending\nvisual_status: pending\nphoto_uuid: ABC\ncaption_error: x\n");
  auto got = caption(path, client, library_answering([] {
                       return Result<std::string>(fail(ErrorKind::not_found, "Asset not found: ABC"));
                     }));
  ASSERT_FALSE(got);
  // An error is returned although the note ends as done: the job is over, but there is no caption.
  EXPECT_EQ(got.error().to_string(), "Photo not in library");
  auto fm = frontmatter(path);
  EXPECT_EQ(fm.visual_status, models::VisualStatus::NotApplicable);
  EXPECT_EQ(fm.audio_status, models::AudioStatus::NotApplicable);
  EXPECT_EQ(fm.status, models::AssetStatus::Done);
  EXPECT_FALSE(fm.caption_error);
}

TEST_F(CaptionAssetTest, NotesThatAreNotTakenStayUntouched) {
  FakeOllamaServer ollama(json::object({{"tags", tags({"llava:7b"})}}));
  auto client = integrations::vlm_client_for_backend(false, ollama.base_url(), "");
  // Ends in the current second, which keeps the job from treating the lock as stale.
  const std::string live = "elsewhere:1:" + std::to_string(timefmt::now().seconds);
  struct Case {
    std::string name;
    std::string keys;
    std::string model;
    std::string error;
    ErrorKind kind;
  } cases[] = {
      {"voice memo", "status: pending\naudio_status: pending\n", "llava:7b", "Asset no longer pending",
       ErrorKind::superseded},
      {"done", "status: done\nvisual_status: done\n", "llava:7b", "Asset no longer pending",
       ErrorKind::superseded},
      {"processing elsewhere", "status: processing\nvisual_status: processing\nlock: " + live + "\n",
       "llava:7b", "Asset no longer pending", ErrorKind::superseded},
      {"locked", "status: pending\nvisual_status: pending\nlock: " + live + "\n", "llava:7b",
       "Asset is locked", ErrorKind::busy},
      {"model missing", "status: pending\nvisual_status: pending\n", "llava:13b",
       "Vision model 'llava:13b' still downloading — will retry automatically", ErrorKind::unavailable},
  };
  // The file is compared byte for byte, since these refusals must come before the job's first
  // write.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = note(c.name + ".md", c.keys);
    const std::string before = read_file(path);
    auto got = caption(path, client, system_caption_photo_library(), c.model);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().to_string(), c.error);
    EXPECT_EQ(got.error().kind(), c.kind);
    EXPECT_EQ(read_file(path), before);
  }
  // Counted over all the cases: none of them may get as far as asking for a caption.
  EXPECT_EQ(ollama.count("/api/generate"), 0u);
  EXPECT_EQ(ollama.count("/api/pull"), 0u) << "no consent, no pull";
}

TEST_F(CaptionAssetTest, NoteLeftProcessingByAGoneWorkerIsCaptioned) {
  // No caption reply is scripted, so the "ok" expected below is the fake server's own default.
  FakeOllamaServer ollama(json::object({{"tags", tags({"llava"})}}));
  auto client = integrations::vlm_client_for_backend(false, ollama.base_url(), "");
  write_file(tmp_.path() / "cat.jpg", kJpeg);
  // The state is "processing" but there is no lock, which the job takes as a sign that the worker
  // is gone. With a live lock the same note would be refused.
  const fs::path path = note("left.md", "status: processing\nvisual_status: processing\nsource_file: " +
                                            (tmp_.path() / "cat.jpg").string() + "\n");
  // Has to exist before the job runs, or the takeover message would not be captured.
  log::LogCapture logs;
  ASSERT_TRUE(caption(path, client));
  EXPECT_TRUE(logs.contains("was left processing by a process that is gone; describing it now"));
  EXPECT_EQ(frontmatter(path).caption, "ok");
}

}  // namespace
}  // namespace tavrin::workers
