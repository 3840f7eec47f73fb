/*
 * Checks the label's cutting rules and the register's age filter and ordering. The second test
 * passes explicit start and read times, so the ages are exact without waiting; it expects an
 * otherwise empty register, as the table is shared by the whole process.
 */
#include "daemon/runtime_watch/inflight_requests.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tavrin::daemon {
namespace {

TEST(InflightRequests, LabelsUseThePathWithoutQuery) {
  EXPECT_EQ(inflight_label("GET", "/status"), "GET /status");
  EXPECT_EQ(inflight_label("GET", "/logs?lines=20"), "GET /logs");
  EXPECT_EQ(inflight_label("GET", ""), "GET /");
  EXPECT_EQ(inflight_label("GET", "?x=1"), "GET /");
  // A path of many kilobytes is cut, never inside a character.
  const std::string long_path =
      "/" + std::string(kMaxLabelPathBytes - 2, 'a') + "é" + std::string(13000, 'b');
  // The slash and 198 letters make 199 bytes; the two-byte "é" would end at 201, past the limit of
  // 200, so it is dropped whole.
  EXPECT_EQ(inflight_label("GET", long_path), "GET /" + std::string(kMaxLabelPathBytes - 2, 'a') + "…");
  const std::string exact = "/" + std::string(kMaxLabelPathBytes - 1, 'a');
  // Exactly 200 bytes of path stay uncut, and the query does not count towards the limit.
  EXPECT_EQ(inflight_label("GET", exact + "?q"), "GET " + exact);
}

TEST(InflightRequests, SnapshotListsOldEnoughEntriesOldestFirst) {
  // The upload began 1.5 s before the status request; the register is read at that moment.
  const auto now = std::chrono::steady_clock::now();
  auto upload =
      register_request_in_flight("POST /transcriptions/record", now - std::chrono::milliseconds(1500));
  auto status = register_request_in_flight("GET /status", now);

  auto all = requests_in_flight(0, now);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_TRUE(all[0].starts_with("POST /transcriptions/record 1.")) << all[0];
  EXPECT_TRUE(all[0].ends_with("s"));
  EXPECT_EQ(all[1], "GET /status 0.0s");

  // The ages are 1.5 s and 0 s: a minimum of 1 keeps the upload alone, and 2 keeps neither.
  auto older = requests_in_flight(1, now);
  ASSERT_EQ(older.size(), 1u);
  EXPECT_TRUE(older[0].starts_with("POST /transcriptions/record"));
  EXPECT_TRUE(requests_in_flight(2, now).empty());

  { InflightGuard gone = std::move(upload); }
  // The inner guard took over the upload's number and erased it at the end of its block; the
  // moved-from `upload` erases nothing later.
  EXPECT_EQ(requests_in_flight(0, now).size(), 1u);
}

}  // namespace
}  // namespace tavrin::daemon
