#include "workers/caption_queue_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "services/registry_index/rebuild/vault_notes.h"

namespace tavrin::workers {
namespace {

TEST(PathComponentTest, SplitsAtBothSeparators) {
  struct Case {
    std::string_view path;
    bool has_media;
  };
  const Case cases[] = {
      {"vault/media/a.jpg", true},
      {"vault\\media\\a.jpg", true},
      {"media", true},
      {"a/b/media", true},
      {"a\\media/b", true},
      {"vault/Media/a.jpg", false},
      {"vault/social-media/a", false},
      {"vault/medias/a", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(services::path_has_component(c.path, "media"), c.has_media) << c.path;
  EXPECT_TRUE(services::path_has_component("a//b", ""));
  EXPECT_TRUE(services::path_has_component("a/", ""));
}

TEST(CaptionQueueOrderTest, MediaFolderFirstThenNewestFirstStable) {
  std::vector<CaptionQueueEntry> q = {
      {"v/photos/new.jpg", "2026-05-01T10:00:00Z"},
      {"v/Media/caps.jpg", "2026-04-01T10:00:00Z"},
      {"v/media/old.jpg", "2020-01-01T00:00:00Z"},
      {"v/social-media/s.jpg", "2026-06-01T00:00:00Z"},
      {"v\\media\\newer.jpg", "2024-01-01T00:00:00Z"},
      {"v/none.jpg", caption_capture_time(std::nullopt, std::nullopt)},
      {"v/tie-a.jpg", "2026-04-01T10:00:00Z"},
  };
  std::stable_sort(q.begin(), q.end(), compare_caption_queue);
  std::vector<std::string> order;
  for (const auto& e : q) order.push_back(e.path);
  EXPECT_EQ(order,
            (std::vector<std::string>{"v\\media\\newer.jpg", "v/media/old.jpg", "v/social-media/s.jpg",
                                      "v/photos/new.jpg", "v/Media/caps.jpg", "v/tie-a.jpg", "v/none.jpg"}));
}

TEST(CaptionQueueOrderTest, CaptureTimeFallsBack) {
  EXPECT_EQ(caption_capture_time("a", "b"), "a");
  EXPECT_EQ(caption_capture_time(std::nullopt, "b"), "b");
  EXPECT_EQ(caption_capture_time(std::nullopt, std::nullopt), "1970-01-01T00:00:00Z");
}

}  // namespace
}  // namespace tavrin::workers
