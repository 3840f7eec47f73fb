/*
 * Checks the JSON writers against exact text and the log reader against logs the tests write
 * themselves. The reader is driven through read_resource_history_file with a path in a temporary
 * folder, so the service's own logs folder plays no part. Expected CPU values follow from the
 * minute spacing and the running totals in the sample lines, not from the percentages written
 * there.
 */
#include "workers/resource_history.h"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <limits>
#include <string>

#include <sys/stat.h>

#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::workers {
namespace {

TEST(ResourceHistory, WritersKeepFieldOrderAndWriteNonFiniteAsNull) {
  EXPECT_EQ(resource_history_write_json(ResourceHistory{}).dump(),
            R"({"interval_secs":60,"series":[],"swap":[]})");

  // ollama goes in before daemon, so the expected text also shows that series keep their insertion
  // order and are not sorted.
  ResourceHistory h;
  h.series.push_back({"ollama", {{1700000000, 900, 950, 250.0}}});
  h.series.push_back({"daemon", {{1700000000, 300, 310, 0.0}, {1700000060, 301, 311, 50.5}}});
  h.swap.push_back({1700000000, 512});
  EXPECT_EQ(
      resource_history_write_json(h).dump(),
      R"({"interval_secs":60,"series":[{"proc":"ollama","points":[{"t":1700000000,"rss_mb":900,)"
      R"("footprint_mb":950,"cpu_pct":250.0}]},{"proc":"daemon","points":[{"t":1700000000,"rss_mb":300,)"
      R"("footprint_mb":310,"cpu_pct":0.0},{"t":1700000060,"rss_mb":301,"footprint_mb":311,"cpu_pct":50.5}]}],)"
      R"("swap":[{"t":1700000000,"mb":512}]})");

  // JSON has no NaN or infinity, so both must come out as null.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    EXPECT_TRUE(resource_point_write_json({-1, 1, 1, bad})["cpu_pct"].is_null());
  EXPECT_EQ(swap_point_write_json({5, 6}).dump(), R"({"t":5,"mb":6})");
  EXPECT_EQ(resource_series_write_json({"daemon", {}}).dump(), R"({"proc":"daemon","points":[]})");
}

// The minute is padded to two digits because the reader takes the time apart by position.
std::string log_line(int minute, std::string_view rest) {
  return fmt::format("2026-12-18T10:{:02}:00Z,{}\n", minute, rest);
}

TEST(ResourceHistory, ReadsSeriesSwapAndCpuFromTheLogTail) {
  tavrin::testing::TempDir dir;
  const auto log = dir / "resources.log";
  // The log does not exist yet, which gives an empty history and not an error.
  EXPECT_EQ(resource_history_write_json(read_resource_history_file(log, 240)).dump(),
            R"({"interval_secs":60,"series":[],"swap":[]})");

  std::string text = "ts,proc,pid,rss_mb,footprint_mb,cpu_pct,cpu_secs\n";
  text += log_line(0, "ollama,9,900,950,0.0,10");
  text += log_line(0, "daemon,7,300,310,0.0,100");
  text += log_line(1, "daemon,7,301,311,50.0,130");  // +30 s of CPU in 60 s: 50 %
  text += log_line(2, "daemon,8,302,312,0.0,131");   // restarted: 0
  text += log_line(3, "daemon,8,303,313,0.0,120");   // total fell: 0
  text += log_line(4, "daemon,8,304,0.0,180");       // six fields: footprint = rss, last field the total
  text += log_line(5, "daemon,8,305,,0.0,180");      // empty footprint
  text += log_line(6, "daemon,,306,307,0.0,1");      // empty pid counts as 0
  // Thirty characters end just after "daemon,8,", which leaves four fields, fewer than the six the
  // reader needs.
  text += log_line(7, "daemon,8,1,0.0,1").substr(0, 30) + "\n";  // cut short: skipped
  text += log_line(8, "swap,,64,,,");
  text += log_line(9, "swap,,,,,");                     // empty megabytes: skipped
  text += "2026-13-18T10:00:00Z,daemon,8,1,1,0.0,1\n";  // no such month: skipped
  text += "2026-12-18,daemon,8,1,1,0.0,1\n";            // too short a time: skipped
  tavrin::testing::write_file(log, text);

  const auto h = read_resource_history_file(log, 240);
  // ollama and daemon; swap lines make no series.
  ASSERT_EQ(h.series.size(), 2u);
  EXPECT_EQ(h.series[0].proc, "ollama");
  const auto& d = h.series[1].points;
  // Minutes 0 to 6 give one point each; the lines after them are either skipped or swap.
  ASSERT_EQ(d.size(), 7u);
  EXPECT_EQ(d[0].t, 1797588000);
  EXPECT_DOUBLE_EQ(d[1].cpu_pct, 50.0);
  EXPECT_DOUBLE_EQ(d[2].cpu_pct, 0.0);
  EXPECT_DOUBLE_EQ(d[3].cpu_pct, 0.0);
  EXPECT_EQ(d[4].footprint_mb, 304u);
  EXPECT_DOUBLE_EQ(d[4].cpu_pct, 100.0);  // 120 -> 180 in 60 s
  EXPECT_EQ(d[5].footprint_mb, 305u);
  EXPECT_EQ(d[6].rss_mb, 306u);
  EXPECT_DOUBLE_EQ(d[6].cpu_pct, 0.0);  // pid 0 is another process
  ASSERT_EQ(h.swap.size(), 1u);
  EXPECT_EQ(h.swap[0].mb, 64u);
  // Minute 8 is 480 s after the first sample's 1797588000.
  EXPECT_EQ(h.swap[0].t, 1797588480);
}

TEST(ResourceHistory, KeepsOnlyTheLastLinesTheSamplesAsk) {
  tavrin::testing::TempDir dir;
  const auto log = dir / "resources.log";
  std::string text;
  // Each line has a label of its own, so the number of series equals the number of lines kept.
  for (int i = 0; i < 10000; ++i) text += fmt::format("2026-12-18T10:00:00Z,p{},1,{},{},0.0,1\n", i, i, i);
  tavrin::testing::write_file(log, text);
  // 8 × 7 = 56 is raised to 64, while 8 × 9 = 72 stands; the largest count is capped and yields
  // the whole file. The 1920 lines for 240 samples take 45 bytes each, 86,400 in all, so they span
  // more than one 64 KiB block.
  const std::pair<std::uint64_t, std::size_t> cases[] = {
      {240, 1920}, {0, 64}, {7, 64}, {9, 72}, {std::numeric_limits<std::uint64_t>::max(), 10000}};
  for (auto [samples, lines] : cases) {
    const auto h = read_resource_history_file(log, samples);
    ASSERT_EQ(h.series.size(), lines) << samples;
    EXPECT_EQ(h.series.front().proc, fmt::format("p{}", 10000 - lines)) << samples;
    EXPECT_EQ(h.series.back().proc, "p9999");
  }
  // Without a final line break the last line still counts.
  tavrin::testing::write_file(log, text + "2026-12-18T10:00:00Z,last,1,1,1,0.0,1");
  EXPECT_EQ(read_resource_history_file(log, 0).series.back().proc, "last");
  // The 64 lines are the added one and the 63 before it, p9937 to p9999.
  EXPECT_EQ(read_resource_history_file(log, 0).series.front().proc, "p9937");
}

TEST(ResourceHistory, AFifoOrFolderIsAnEmptyHistory) {
  tavrin::testing::TempDir dir;
  // A plain open of a FIFO for reading waits for a writer, so a reader that did that would hang
  // here.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(read_resource_history_file(dir / "fifo", 240).series.empty());
  EXPECT_TRUE(read_resource_history_file(dir.path(), 240).series.empty());
}

}  // namespace
}  // namespace tavrin::workers
