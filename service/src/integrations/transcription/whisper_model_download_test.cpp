// Fetching a missing model: one download for callers at the same time, checksum, events, logs.
#include "integrations/transcription/whisper_model_download.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <future>

#include "integrations/ollama/ollama_test_fake.h"
#include "integrations/transcription/whisper_model_files.h"
#include "testing/fake_download_server.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"
#include "utils/async/block_on.h"
#include "utils/async/runtime.h"

namespace tavrin::integrations::transcription {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// 3,800,000 bytes and their SHA-1.
const std::string kModelBody = [] {
  std::string out;
  // 19 bytes times 200,000 gives 3,800,000: past one event step of 2 MiB, but short of the first
  // 10 MiB log step, so the end alone is logged.
  for (int i = 0; i < 200000; ++i) out += "quobel model bytes\n";
  return out;
}();
// Belongs to exactly the body above; a change to its text or its count needs a new sum here.
constexpr std::string_view kModelSha1 = "32c170e71e162c3e0ab798e1c9b1df8b090914eb";

// Gives each test its own data folder, and through serve() a local server with a catalogue that
// points at it. Member order matters: folders_ is built from scratch_, and destruction in reverse
// puts the previous catalogue back before the server goes away.
class WhisperModelDownloadTest : public ::testing::Test {
 protected:
  // "test-model" has no expected size, so the small file is complete.
  void serve(json answers, std::string sha1 = std::string(kModelSha1)) {
    // The server has to exist first, because the catalogue's base address is taken from it. That
    // address ends in a slash, since the file name is appended to it directly.
    server_.emplace(kModelBody, std::move(answers));
    catalogue_.emplace(
        WhisperModelCatalogue{server_->url("/repo/resolve/main/"), {{"test-model", std::move(sha1)}}});
  }
  fs::path model_file() const { return scratch_ / "data/Halvetic/models/ggml-test-model.bin"; }

  tavrin::testing::TempDir scratch_;
  utils::ScopedServiceFolders folders_{tavrin::testing::test_folders(scratch_.path(), scratch_ / "data")};
  std::optional<tavrin::testing::FakeDownloadServer> server_;
  std::optional<ScopedWhisperModelCatalogue> catalogue_;
  tavrin::testing::LogLines log_{"tavrin::integrations::transcription::whisper_model_download"};
};

// Both coroutines share one io_context and one thread. Each finds the file missing; one gets the
// permit and downloads, the other waits and then takes the finished file on its second look.
TEST_F(WhisperModelDownloadTest, TwoCallersMissingOneModelFetchItOnce) {
  serve(json::array({{{"mode", "serve"}}}));
  ollama::PublishedEvents events;
  boost::asio::io_context io;
  auto first =
      boost::asio::co_spawn(io, download_whisper_model_if_needed("test-model"), boost::asio::use_future);
  auto second =
      boost::asio::co_spawn(io, download_whisper_model_if_needed("test-model"), boost::asio::use_future);
  // Nothing has run before this call; it drives both coroutines to their end, so the futures read
  // below are already filled.
  io.run();
  for (auto* done : {&first, &second}) {
    auto path = done->get();
    ASSERT_TRUE(path) << path.error().to_string();
    EXPECT_EQ(*path, model_file());
  }
  // One request for two callers is the point of the test: a second would mean the look under the
  // lock was skipped.
  ASSERT_EQ(server_->requests().size(), 1u);
  EXPECT_EQ(server_->requests()[0]["path"], "/repo/resolve/main/ggml-test-model.bin");
  EXPECT_EQ(tavrin::testing::read_file(model_file()), kModelBody);
  EXPECT_TRUE(log_.has("Model was downloaded by another task, using existing model"));
  EXPECT_TRUE(log_.has("Successfully downloaded model to: " + model_file().string()));
  // 3,800,000 / 1,048,576 is 3.62, printed as 3.6MB.
  EXPECT_TRUE(log_.has("Download progress (Whisper: test-model): 100.0% (3.6MB/3.6MB)"));

  auto published = events.take();
  ASSERT_GE(published.size(), 3u);  // past 2 MiB, the end, the completion
  EXPECT_EQ(
      published.back().second,
      (json{{"kind", "whisper"}, {"model", "test-model"}, {"percentage", 100.0}, {"status", "complete"}}));
  // The completion event is sent after the download returns, so the last progress report, with the
  // full byte count, is the one before it.
  const auto& last = published[published.size() - 2].second;
  EXPECT_EQ(last["completed"], kModelBody.size());
  EXPECT_EQ(last["total"], kModelBody.size());
  EXPECT_EQ(last["kind"], "whisper");

  // Ready now: no lock, no request.
  boost::asio::io_context again;
  auto third =
      boost::asio::co_spawn(again, download_whisper_model_if_needed("test-model"), boost::asio::use_future);
  again.run();
  EXPECT_TRUE(third.get());
  // The count is still that of the first round: the third call was answered from disk.
  EXPECT_EQ(server_->requests().size(), 1u);
}

// The server sends the good body, but the catalogue expects another sum, so the check fails on a
// transfer that is otherwise complete.
TEST_F(WhisperModelDownloadTest, AWrongChecksumLeavesNothingThatReadsAsReady) {
  serve(json::array({{{"mode", "serve"}}}), std::string(40, '0'));
  boost::asio::io_context io;
  auto done =
      boost::asio::co_spawn(io,
                            whisper_ensure_model_downloaded(
                                "test-model", utils::downloader_with_limits(utils::downloader_new(), 2, 1ms)),
                            boost::asio::use_future);
  io.run();
  auto path = done.get();
  ASSERT_FALSE(path);
  const std::string error = path.error().to_string();
  EXPECT_TRUE(error.starts_with("Failed to download model test-model: Download of ")) << error;
  // The cause chain ends in check_file_sha1's own message, which names both sums.
  EXPECT_TRUE(error.ends_with(fmt::format(": Checksum mismatch for {}: expected SHA-1 {}, got {}",
                                          model_file().string(), std::string(40, '0'), kModelSha1)))
      << error;
  EXPECT_FALSE(fs::exists(model_file()));
  // Compares with a successful Result holding false: a missing file is a normal answer, not an
  // error.
  EXPECT_EQ(whisper_model_status("test-model"), Result<bool>(false));
  // The limit given above is 2 and both requests are made, so a mismatch is tried again before the
  // error is returned.
  EXPECT_EQ(server_->requests().size(), 2u);
}

TEST_F(WhisperModelDownloadTest, OnlyCatalogueVariantsAreDownloadedButAUsersOwnFileLoads) {
  serve(json::array({{{"mode", "serve"}}}));
  auto fetch = [](std::string model) {
    // A new context for each call, because one whose run() has ended would need a restart before
    // it could run more work.
    boost::asio::io_context io;
    auto done = boost::asio::co_spawn(io, download_whisper_model_if_needed(std::move(model)),
                                      boost::asio::use_future);
    io.run();
    return done.get();
  };
  auto refused = fetch("tiny.en");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "Failed to download model tiny.en: 'tiny.en' is not a model that can be downloaded (known: "
            "test-model)");
  // The name is refused by the path check inside the readiness look, which reads as "not ready";
  // the catalogue lookup then turns it down before an address is built.
  auto escaping = fetch("../../x");
  ASSERT_FALSE(escaping);
  EXPECT_TRUE(server_->requests().empty());

  // Four bytes are enough: "tiny.en" has no expected size and the file has no marker, so it is
  // ready and the catalogue is not consulted.
  tavrin::testing::write_file(scratch_ / "data/Halvetic/models/ggml-tiny.en.bin", "mine");
  auto own = fetch("tiny.en");
  ASSERT_TRUE(own) << own.error().to_string();
  EXPECT_EQ(own->filename(), "ggml-tiny.en.bin");
}

// Four reports give three lines. The first has an unknown total and shows 0.0%, and 15,000,000 is
// not a multiple of 10,485,760 and is skipped.
TEST(WhisperDownloadProgress, LogsAtExactTenMebibyteStepsAndAtTheEnd) {
  tavrin::testing::LogLines log("tavrin::integrations::transcription::whisper_model_download");
  utils::ModelDownloadProgress progress{"m", "whisper", 2'097'152, 0};
  on_whisper_download_progress("m", progress, 10'485'760, 0);
  on_whisper_download_progress("m", progress, 15'000'000, 31'457'280);
  on_whisper_download_progress("m", progress, 20'971'520, 31'457'280);
  // Both a multiple of the step and the end, yet logged once.
  on_whisper_download_progress("m", progress, 31'457'280, 31'457'280);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "Download progress (Whisper: m): 0.0% (10.0MB/0.0MB)",
                             "Download progress (Whisper: m): 66.7% (20.0MB/30.0MB)",
                             "Download progress (Whisper: m): 100.0% (30.0MB/30.0MB)",
                         }));
}

TEST_F(WhisperModelDownloadTest, AFirstUseFetchRunsInTheBackgroundAndKeepsItsFailure) {
  serve(json::array({{{"mode", "serve"}}}));
  ollama::PublishedEvents events;
  utils::Runtime rt{2};
  // start_whisper_model_fetch needs a current runtime, so it is called from inside a coroutine on
  // `rt`. The lambda may capture by reference because block_on waits for the answer before the
  // lambda is destroyed.
  const auto start = [&](const std::string& model, std::function<void()> on_ready) {
    return utils::block_on(rt, [&]() -> boost::asio::awaitable<bool> {
      co_return start_whisper_model_fetch(model, on_ready, 60s,
                                          utils::downloader_with_limits(utils::downloader_new(), 1, 1ms));
    }());
  };
  std::promise<void> ready;
  ASSERT_TRUE(start("test-model", [&] { ready.set_value(); }));
  // The fetch runs on the runtime's threads, so the test waits for the callback. It is called
  // after the record is updated, which makes the state checks below free of a race.
  ASSERT_EQ(ready.get_future().wait_for(120s), std::future_status::ready);
  EXPECT_EQ(tavrin::testing::read_file(model_file()), kModelBody);
  EXPECT_FALSE(whisper_model_fetch_state("test-model").downloading);
  EXPECT_EQ(whisper_model_fetch_state("test-model").failure, std::nullopt);

  // A model the catalogue does not list cannot be fetched: the reason is kept and published,
  // and no new fetch starts within the retry gap.
  auto failed = log_.when("Speech model unlisted could not be fetched: ");
  // The log wait is set up before the start, so the line cannot slip by unseen. The null callback
  // is permitted and would not be reached on a failure anyway.
  ASSERT_TRUE(start("unlisted", nullptr));
  // This warning is written after the reason is stored and the event sent, so both can be read
  // once it appears.
  ASSERT_EQ(failed.wait_for(120s), std::future_status::ready);
  const WhisperModelFetchState state = whisper_model_fetch_state("unlisted");
  EXPECT_FALSE(state.downloading);
  ASSERT_TRUE(state.failure);
  EXPECT_TRUE(state.failure->starts_with("Failed to download model unlisted: 'unlisted' is not a model"))
      << *state.failure;
  auto published = events.take();
  ASSERT_FALSE(published.empty());
  // The event carries the same text as the stored reason.
  EXPECT_EQ(
      published.back().second,
      (json{{"error", *state.failure}, {"kind", "whisper"}, {"model", "unlisted"}, {"status", "failed"}}));
  // The failure is moments old and the gap is 60 s. The record lives as long as the process, so a
  // later test that starts "unlisted" would meet this failure too.
  EXPECT_FALSE(start("unlisted", nullptr));
}

}  // namespace
}  // namespace tavrin::integrations::transcription
