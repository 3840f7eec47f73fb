// The resumable downloader against a scripted loopback file host.
#include "utils/web/downloader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "testing/fake_download_server.h"
#include "testing/files.h"
#include "testing/log_lines.h"
#include "testing/temp_dir.h"
#include "utils/async/runtime.h"

#include <future>
#include <mutex>

namespace tavrin::utils {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using tavrin::testing::FakeDownloadServer;
using tavrin::testing::read_file;
using tavrin::testing::write_file;
using namespace std::chrono_literals;

// Bytes whose every offset differs from its neighbours', so a resume at the wrong place shows.
std::string download_body(std::size_t size) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 2654435761u >> 7) ^ (i >> 11));
  return out;
}

struct DownloadRun {
  Result<> result;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
};

DownloadRun download(const Downloader& d, const std::string& url, const fs::path& dest) {
  DownloadRun run;
  boost::asio::io_context io;
  auto done = boost::asio::co_spawn(
      io,
      download_file_resumable(d, url, dest,
                              [&](std::uint64_t a, std::uint64_t b) { run.progress.emplace_back(a, b); }),
      boost::asio::use_future);
  io.run();
  run.result = done.get();
  return run;
}

std::vector<json> asked_ranges(const FakeDownloadServer& server) {
  std::vector<json> out;
  for (const auto& r : server.requests()) out.push_back(r["range"]);
  return out;
}

class DownloaderTest : public ::testing::Test {
 protected:
  Downloader quick(std::uint32_t attempts = 2) {
    return downloader_with_limits(downloader_new(), attempts, 1ms);
  }
  void mark() { write_file(download_marker_path(dest_), "downloading"); }

  tavrin::testing::TempDir dir_;
  fs::path dest_ = dir_ / "models/ggml-base.bin";
  const std::string body_ = download_body(5 * 1024 * 1024 + 123);
  tavrin::testing::LogLines log_{"tavrin::utils::downloader"};
};

TEST_F(DownloaderTest, FreshDownloadWritesTheFileReportsProgressAndLeavesNoMarker) {
  FakeDownloadServer server(body_, json::array({{{"mode", "serve"}}}));
  auto run = download(downloader_new(), server.url(), dest_);
  ASSERT_TRUE(run.result) << run.result.error().to_string();
  EXPECT_EQ(read_file(dest_), body_);
  EXPECT_FALSE(fs::exists(download_marker_path(dest_)));
  ASSERT_GE(run.progress.size(), 3u);  // past 2 MiB, past 4 MiB, the end
  for (std::size_t i = 1; i + 1 < run.progress.size();
       ++i)  // the last call comes at the end, whatever the step
    EXPECT_GT(run.progress[i].first, run.progress[i - 1].first + 2'097'152 - 1);
  EXPECT_EQ(run.progress.back().first, body_.size());
  EXPECT_EQ(run.progress.back().second, body_.size());
  EXPECT_EQ(asked_ranges(server), std::vector<json>{nullptr});
  EXPECT_TRUE(log_.has("Download complete: " + dest_.string()));
}

TEST_F(DownloaderTest, AnInterruptedTransferResumesWithARangeAndEndsUnmarked) {
  FakeDownloadServer server(
      body_, json::array({{{"mode", "serve"}, {"cut_after", 1'000'000}}, {{"mode", "serve"}}}));
  auto run = download(quick(), server.url(), dest_);
  ASSERT_TRUE(run.result) << run.result.error().to_string();
  EXPECT_EQ(asked_ranges(server), (std::vector<json>{nullptr, "bytes=1000000-"}));
  EXPECT_TRUE(log_.has("Resuming download at byte 1000000"));
  EXPECT_EQ(read_file(dest_), body_);
  EXPECT_FALSE(fs::exists(download_marker_path(dest_)));
}

TEST_F(DownloaderTest, AStalledTransferIsGivenUpAndResumed) {
  FakeDownloadServer server(body_,
                            json::array({{{"mode", "serve"}, {"stall_after", 4096}}, {{"mode", "serve"}}}));
  Downloader d = quick();
  d.stall_timeout = 1s;
  auto run = download(d, server.url(), dest_);
  ASSERT_TRUE(run.result) << run.result.error().to_string();
  EXPECT_TRUE(log_.has(
      fmt::format("Download attempt 1/2 failed for {}: Download stalled: no data for 1s at 4096/{} bytes",
                  server.url(), body_.size())));
  EXPECT_EQ(asked_ranges(server), (std::vector<json>{nullptr, "bytes=4096-"}));
  EXPECT_EQ(read_file(dest_), body_);
}

TEST_F(DownloaderTest, AWholeMarkedFileIsFinishedByA416) {
  write_file(dest_, body_);
  mark();
  FakeDownloadServer server(body_, json::array({{{"mode", "serve"}}}));
  auto run = download(quick(), server.url(), dest_);
  ASSERT_TRUE(run.result) << run.result.error().to_string();
  EXPECT_EQ(asked_ranges(server), std::vector<json>{fmt::format("bytes={}-", body_.size())});
  EXPECT_EQ(run.progress,
            (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{body_.size(), body_.size()}}));
  EXPECT_FALSE(fs::exists(download_marker_path(dest_)));
  EXPECT_EQ(read_file(dest_), body_);
}

TEST_F(DownloaderTest, A416ThatDoesNotCoverTheFileRestartsFromByteZero) {
  for (json refusal : {json{{"mode", "416"}, {"total", 99}}, json{{"mode", "416"}}}) {
    SCOPED_TRACE(refusal.dump());
    write_file(dest_, body_.substr(0, 1000));
    mark();
    FakeDownloadServer server(body_, json::array({refusal, {{"mode", "serve"}}}));
    auto run = download(quick(), server.url(), dest_);
    ASSERT_TRUE(run.result) << run.result.error().to_string();
    EXPECT_TRUE(log_.has(fmt::format(
        "Download attempt 1/2 failed for {}: Range not satisfiable; restarting from byte 0", server.url())));
    EXPECT_EQ(asked_ranges(server), (std::vector<json>{"bytes=1000-", nullptr}));
    EXPECT_EQ(read_file(dest_), body_);
    EXPECT_FALSE(fs::exists(download_marker_path(dest_)));
  }
}

TEST_F(DownloaderTest, AServerIgnoringTheRangeIsReadFromByteZero) {
  write_file(dest_, std::string(1000, 'z'));
  mark();
  FakeDownloadServer server(body_, json::array({{{"mode", "ignore_range"}}}));
  auto run = download(quick(), server.url(), dest_);
  ASSERT_TRUE(run.result) << run.result.error().to_string();
  EXPECT_TRUE(log_.has("Server ignored Range request (status 200 OK), restarting from byte 0"));
  EXPECT_EQ(read_file(dest_), body_);
}

TEST_F(DownloaderTest, AFinishedFileWithoutMarkerIsDownloadedAgainFromByteZero) {
  write_file(dest_, std::string(body_.size(), 'z'));
  FakeDownloadServer server(body_, json::array({{{"mode", "serve"}}}));
  ASSERT_TRUE(download(quick(), server.url(), dest_).result);
  EXPECT_EQ(asked_ranges(server), std::vector<json>{nullptr});
  EXPECT_EQ(read_file(dest_), body_);
}

TEST_F(DownloaderTest, RedirectsAreFollowed) {
  FakeDownloadServer server(body_,
                            json::array({{{"mode", "redirect"}, {"to", "/elsewhere"}}, {{"mode", "serve"}}}));
  ASSERT_TRUE(download(quick(1), server.url(), dest_).result);
  EXPECT_EQ(server.requests().at(1)["path"], "/elsewhere");
  EXPECT_EQ(read_file(dest_), body_);
}

// Every attempt fails the same way; the last error is wrapped and the partial file stays.
TEST_F(DownloaderTest, FailuresAreRetriedAndReportedWithTheLastError) {
  struct Case {
    json answer;
    bool resume;
    std::uint32_t attempts;
    std::string error;  // of each attempt
  };
  const std::string size = std::to_string(body_.size());
  const std::vector<Case> cases = {
      {{{"mode", "no_length"}},
       false,
       3,
       "Failed to determine total size from '{url}' — cannot verify completeness"},
      // One attempt: the next would find the longer file and start again.
      {{{"mode", "long"}, {"extra", 10}},
       true,
       1,
       "Download ended early: " + std::to_string(body_.size() + 10) + " of " + size + " bytes"},
      {{{"mode", "status"}, {"status", 404}}, false, 3, "HTTP status 404 Not Found for url ({url})"},
      {{{"mode", "status"}, {"status", 503}},
       false,
       2,
       "HTTP status 503 Service Unavailable for url ({url})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.dump());
    fs::remove(dest_);
    fs::remove(download_marker_path(dest_));
    if (c.resume) {
      write_file(dest_, body_.substr(0, 1000));
      mark();
    }
    FakeDownloadServer server(body_, json::array({c.answer}));
    std::string error = c.error;
    if (auto at = error.find("{url}"); at != std::string::npos) error.replace(at, 5, server.url());
    auto run = download(quick(c.attempts), server.url(), dest_);
    ASSERT_FALSE(run.result);
    // The partial file is named only when one stands to resume from.
    std::error_code ec;
    const bool kept = fs::is_regular_file(dest_, ec) && fs::file_size(dest_, ec) > 0;
    if (c.resume) {
      EXPECT_TRUE(kept);
    }
    EXPECT_EQ(
        run.result.error().to_string(),
        kept ? fmt::format("Download of {} failed after {} attempts (partial file kept at {} for resume): {}",
                           server.url(), c.attempts, dest_.string(), error)
             : fmt::format("Download of {} failed after {} attempts: {}", server.url(), c.attempts, error));
    EXPECT_EQ(server.requests().size(), c.attempts);
    EXPECT_TRUE(log_.has(
        fmt::format("Download attempt {0}/{0} failed for {1}: {2}", c.attempts, server.url(), error)));
  }
}

TEST_F(DownloaderTest, NoConnectionFailsEveryAttemptAndZeroAttemptsMeansOne) {
  std::string url;
  {
    FakeDownloadServer gone(body_, json::array());
    url = gone.url();
  }
  Downloader d = downloader_with_limits(downloader_new(), 0, 1h);  // a pause would hang the test
  EXPECT_EQ(d.max_attempts, 1u);
  auto run = download(d, url, dest_);
  ASSERT_FALSE(run.result);
  ASSERT_FALSE(fs::exists(dest_));
  EXPECT_EQ(run.result.error().outermost(), fmt::format("Download of {} failed after 1 attempts", url));
  EXPECT_TRUE(run.result.error().messages().at(1).starts_with("error sending request for url (" + url + ")"));
}

TEST_F(DownloaderTest, AFailedCheckDeletesTheFileSoNothingReadsAsFinished) {
  FakeDownloadServer server(body_, json::array({{{"mode", "serve"}}}));
  Downloader d = quick(2);
  int checks = 0;
  d.check = [&](const fs::path& file) -> Result<> {
    ++checks;
    EXPECT_EQ(read_file(file), body_);
    return fail("checksum mismatch");
  };
  auto run = download(d, server.url(), dest_);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().root_cause(), "checksum mismatch");
  EXPECT_EQ(checks, 2);
  EXPECT_FALSE(fs::exists(dest_));
  // A whole marked file is checked too before a 416 lets its marker go.
  write_file(dest_, body_);
  mark();
  d.max_attempts = 1;
  ASSERT_FALSE(download(d, server.url(), dest_).result);
  EXPECT_FALSE(fs::exists(dest_));
}

TEST_F(DownloaderTest, AParentThatCannotBeCreatedFailsAtOnce) {
  write_file(dir_ / "models", "a file, not a folder");
  FakeDownloadServer server(body_, json::array({{{"mode", "serve"}}}));
  auto run = download(quick(), server.url(), dest_);
  ASSERT_FALSE(run.result);
  EXPECT_EQ(run.result.error().messages().size(), 1u);
  EXPECT_TRUE(server.requests().empty());
}

// A stopping service waits for its blocking jobs; a running transfer gives up instead of
// holding it for the rest of a large file (here: for ever).
TEST_F(DownloaderTest, StoppingTheRuntimeEndsARunningTransfer) {
  FakeDownloadServer server(body_, json::array({{{"mode", "serve"}, {"stall_after", 3'000'000}}}));
  Downloader d = downloader_new();
  d.stall_timeout = 24h;
  std::promise<void> flowing;
  std::once_flag once;
  {
    Runtime rt(1, 1);
    boost::asio::co_spawn(rt.io(),
                          download_file_resumable(d, server.url(), dest_,
                                                  [&](std::uint64_t, std::uint64_t) {
                                                    std::call_once(once, [&] { flowing.set_value(); });
                                                  }),
                          boost::asio::detached);
    ASSERT_EQ(flowing.get_future().wait_for(60s), std::future_status::ready);
  }  // stops the runtime and joins its blocking pool
  EXPECT_TRUE(fs::exists(download_marker_path(dest_)));
  EXPECT_GT(fs::file_size(dest_), 2'097'152u);
}

TEST(DownloadMarkerPath, IsTheFileNameFollowedByDownloading) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/m/ggml-base.bin", "/m/ggml-base.bin.downloading"},
      {"/m/node.zip", "/m/node.zip.downloading"},
      {"/m/a.tar.gz", "/m/a.tar.gz.downloading"},
      {"/m/archive", "/m/archive.downloading"},
      {"/m/.cache", "/m/.cache.downloading"},
      {"model.bin", "model.bin.downloading"},
  };
  for (const auto& [dest, marker] : cases) EXPECT_EQ(download_marker_path(dest), fs::path(marker)) << dest;
}

TEST(ContentRangeTotal, ReadsTheNumberAfterTheLastSlash) {
  const std::vector<std::pair<std::optional<std::string_view>, std::optional<std::uint64_t>>> cases = {
      {"bytes */52428800", 52428800},
      {"bytes 0-99/52428800", 52428800},
      {"bytes 0-99/ +7\t", 7},
      {"bytes 0-99/*", std::nullopt},
      {"bytes 0-99/", std::nullopt},
      {"bytes 0-99/18446744073709551615", 18446744073709551615ull},
      {"bytes 0-99/18446744073709551616", std::nullopt},
      {"bytes 0-99/12x", std::nullopt},
      {"bytes 0-99/-1", std::nullopt},
      {"bytes 0-99/1\x7f", std::nullopt},
      {"42", 42},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [value, total] : cases)
    EXPECT_EQ(content_range_total(value), total) << value.value_or("<none>");
}

}  // namespace
}  // namespace tavrin::utils
