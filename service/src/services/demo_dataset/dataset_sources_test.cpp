/*
 * Checks the dataset's path and URL rules, the manifest parsers and the cache's file bookkeeping
 * without a network. The path, URL and manifest tests work on literal text, mostly as tables whose
 * failure messages print the offending input. The cache tests that need files build small trees in
 * temporary folders. Path rules are tested both directly and through the manifest parsers and
 * cache paths, so a change to them can fail tests in several groups.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/demo_dataset/dataset_cache.h"
#include "services/demo_dataset/dataset_sources.h"
#include "services/demo_dataset/manifests.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace tavrin::services::demo {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// The two bases differ so that an expected URL shows which endpoint was chosen. Passing this host
// also keeps these expectations independent of the published one.
constexpr DatasetHost kTestHost{.raw_base = "https://raw.test",
                                .media_base = "https://media.test",
                                .owner = "acme",
                                .repository = "demo"};

TEST(DemoDatasetSources, EncodesEachSegment) {
  struct Case {
    std::string_view path;
    std::string_view encoded;
  };
  // The accented letter is two UTF-8 bytes and gives two escapes, because encoding works on bytes
  // and not on characters. "a//b/" comes back unchanged: the encoder keeps empty segments, and
  // refusing them is the path guard's work.
  const Case cases[] = {
      {"fixtures/a b.md", "fixtures/a%20b.md"},
      {"caf\xC3\xA9/x", "caf%C3%A9/x"},
      {"~keep.-_/A9", "~keep.-_/A9"},
      {"a//b/", "a//b/"},
      {"50%+x?", "50%25%2Bx%3F"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_url_path(c.path), c.encoded) << c.path;
}

TEST(DemoDatasetSources, BuildsUrlsOnBothEndpoints) {
  EXPECT_EQ(fixture_raw_url("fixtures/x y.md", kTestHost),
            "https://raw.test/acme/demo/main/fixtures/x%20y.md");
  EXPECT_EQ(fixture_media_url("a/b.jpg", kTestHost), "https://media.test/media/acme/demo/main/a/b.jpg");
  // The upper-case ending still selects the media endpoint, and the URL keeps the path's own case,
  // since folding serves the comparison alone.
  EXPECT_EQ(fixture_url("a/b.JPG", kTestHost), "https://media.test/media/acme/demo/main/a/b.JPG");
  EXPECT_EQ(fixture_url("a/b.md", kTestHost), "https://raw.test/acme/demo/main/a/b.md");
  EXPECT_EQ(demo_manifest_url(kTestHost),
            "https://raw.test/acme/demo/main/fixtures/quobel/demo-vault/MANIFEST.txt");
  EXPECT_EQ(period_close_manifest_url(kTestHost),
            "https://raw.test/acme/demo/main/fixtures/kovrix/period-close/MANIFEST.txt");
  EXPECT_EQ(audio_manifest_url("p", kTestHost),
            "https://raw.test/acme/demo/main/generate/audio/manifests/p.yaml");
  EXPECT_EQ(photo_manifest_url("p", kTestHost),
            "https://raw.test/acme/demo/main/generate/photos/manifests/p.yaml");
}

TEST(DemoDatasetSources, MediaPathsAndCacheReuse) {
  struct Case {
    std::string_view path;
    bool media;
  };
  // ".jpg" is the shortest path that counts as media, with four characters and nothing before the
  // dot. "jpg" fails on length, and "a/photo.jpeg" fails because its last four characters are
  // "jpeg".
  const Case cases[] = {{"a/photo.JPG", true},   {"a/photo.jpg", true}, {"x.png", true}, {"v.M4a", true},
                        {"a/photo.jpeg", false}, {"a/notes.md", false}, {".jpg", true},  {"jpg", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(is_lfs_media_path(c.path), c.media) << c.path;
    // With a cached copy present the answer equals the media test, so one column serves both
    // checks. Without a copy there is nothing to keep, whatever the ending.
    EXPECT_EQ(keep_cached_fixture(c.path, true), c.media) << c.path;
    EXPECT_FALSE(keep_cached_fixture(c.path, false)) << c.path;
  }
}

TEST(DemoDatasetSources, PathGuard) {
  struct Case {
    std::string_view line;
    bool safe;
  };
  // "a/b/" and "a//b" fail for their empty segments, and "a/../b" fails although it would resolve
  // to a place inside the folder: the guard judges segments and resolves nothing.
  const Case cases[] = {
      {"fixtures/quobel/demo-vault/Notes/a.md", true},
      {"a", true},
      {"", false},
      {"/etc/passwd", false},
      {"a\\b", false},
      {"C:x", false},
      {"a/b/", false},
      {"a//b", false},
      {"a/./b", false},
      {"a/../b", false},
      {"..", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_dataset_path(c.line), c.safe) << c.line;
}

TEST(DemoDatasetManifests, LinesDropBlanksCommentsAndCarriageReturns) {
  // Trimming comes before the comment test, so the tab-indented "# x" is dropped as well, and "
  // a/b.md \r" loses its blanks and its carriage return.
  EXPECT_EQ(manifest_lines("# head\r\n\n  a/b.md \r\n\t# x\nc\n"), (Names{"a/b.md", "c"}));
}

// One bad line fails the whole parse, even after a good one as in the second case. A manifest
// without any file is an error too, not an empty list.
TEST(DemoDatasetManifests, DemoManifestKeepsOrderAndRefusesLinesOutsideTheVault) {
  auto ok = parse_demo_manifest(
      "# "
      "files\nfixtures/quobel/demo-vault/README.md\nfixtures/quobel/demo-vault/Notes/money/reports/"
      "2025-01.md\n");
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, (Names{"fixtures/quobel/demo-vault/README.md",
                        "fixtures/quobel/demo-vault/Notes/money/reports/2025-01.md"}));

  struct Case {
    std::string_view text;
    std::string_view error;
  };
  // "C:x.md" does lie below the folder as text, but its colon makes the path unacceptable, and the
  // message is the same as for a path outside. "demo-vaultish" begins with the folder's name yet
  // is a different folder.
  const Case cases[] = {
      {"# only comments\n\n   \n", "the household's manifest lists no files"},
      {"fixtures/quobel/demo-vault/a.md\nfixtures/quobel/demo-vault/../../x\n",
       "the household's manifest lists fixtures/quobel/demo-vault/../../x, which is outside "
       "fixtures/quobel/demo-vault"},
      {"fixtures/quobel/demo-vault/C:x.md\n",
       "the household's manifest lists fixtures/quobel/demo-vault/C:x.md, which is outside "
       "fixtures/quobel/demo-vault"},
      {"fixtures/quobel/demo-vaultish/a.md\n",
       "the household's manifest lists fixtures/quobel/demo-vaultish/a.md, which is outside "
       "fixtures/quobel/demo-vault"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_demo_manifest(c.text);
    // Fatal on purpose: the next line reads the error, which a successful parse does not hold.
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().to_string(), c.error);
  }
}

// Unlike the demo manifest, a bad line does not fail the parse. Good lines and refused ones come
// back in two lists, each in manifest order, so the one good path survives three bad neighbours.
TEST(DemoDatasetManifests, PeriodCloseLinesStayInTheirFolder) {
  auto parsed = parse_period_close_manifest(
      "fixtures/kovrix/period-close/Notes/bookkeeping/round.md\n"
      "fixtures/kovrix/period-close/../../../.bashrc\n"
      "fixtures/quobel/demo-vault/README.md\n"
      "/etc/passwd\n");
  EXPECT_EQ(parsed.paths, (Names{"fixtures/kovrix/period-close/Notes/bookkeeping/round.md"}));
  EXPECT_EQ(parsed.refused, (Names{"fixtures/kovrix/period-close/../../../.bashrc",
                                   "fixtures/quobel/demo-vault/README.md", "/etc/passwd"}));
}

// An item without a name is skipped, an indented item counts, and blanks around a name go while
// the one inside "memo two" stays. Names with a slash are left out, and so is "file: no", which
// has no leading dash.
TEST(DemoDatasetManifests, AudioManifestNames) {
  const auto names = audio_manifest_files(
      "- file: memo-one\n  datetime: x\n- file:\n  - file:   memo two  \n- file: ../x\n- file: a/b\nfile: "
      "no\n");
  EXPECT_EQ(names, (Names{"memo-one", "memo two"}));
  const auto path = demo_audio_dataset_path("memo two");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "fixtures/sorvel/audio/memo two.m4a");
  EXPECT_FALSE(demo_audio_dataset_path(".."));
  EXPECT_FALSE(demo_audio_dataset_path("a/b"));
}

TEST(DemoDatasetManifests, PhotoManifestPairsFilesWithEras) {
  // An era belongs to the item just above it. "first" has no era before "second" begins and is
  // dropped, the orphan era has no item yet, and "era: again" does not replace the era "second"
  // already has. "climbs", "slashed" and ".." are dropped because a file name or era must be a
  // single plain path segment.
  const auto entries = photo_manifest_entries(
      "era: orphan\n"
      "- file: first\n"
      "- file: second\n"
      "  era: 2019-summer\n"
      "era: again\n"
      "- file: climbs\n  era: ../..\n"
      "- file: slashed\n  era: 2020/inner\n"
      "- file: ..\n  era: 2021\n"
      "- file: last\n  era: 2022\n");
  EXPECT_EQ(entries, (std::vector<DemoPhotoEntry>{{.file = "second", .era = "2019-summer"},
                                                  {.file = "last", .era = "2022"}}));
  EXPECT_EQ(demo_photo_relative_path(entries[0]), "2019-summer/second.jpg");
  EXPECT_EQ(demo_photo_dataset_path("p", entries[1]), "generate/photos/library/p/2022/last.jpg");
  // The path builder checks its parts itself and does not rely on the parser: a slash in the era
  // or ".." as the person gives no path.
  EXPECT_FALSE(demo_photo_dataset_path("p", {.file = "x", .era = "a/b"}));
  EXPECT_FALSE(demo_photo_dataset_path("..", {.file = "x", .era = "2020"}));
}

TEST(DemoDatasetCache, CompleteEarlierFetchNeedsManifestAndVersion) {
  struct Case {
    bool manifest;
    std::optional<std::string_view> version;
    bool complete;
  };
  // White space around the version is ignored, so a file ending in a newline still matches. A
  // different version, no version file or no manifest copy each make the fetch incomplete.
  const Case cases[] = {
      {true, "1", true},  {true, "1\n", true},         {true, " 1 ", true},
      {true, "2", false}, {true, std::nullopt, false}, {false, "1", false},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    const fs::path root = demo_cache_root(dir.path());
    EXPECT_EQ(root, dir.path() / "DemoCache" / std::string(kDemoHouseholdSlug));
    if (c.manifest) testing::write_file(root / "fixtures/quobel/demo-vault/MANIFEST.txt", "x\n");
    if (c.version) testing::write_file(root / ".dataset-version", *c.version);
    fs::create_directories(root);
    EXPECT_EQ(has_complete_earlier_fetch(root), c.complete) << c.manifest << " " << c.version.value_or("-");
  }
  testing::TempDir dir;
  // The version is right here, so the folder standing at the manifest's path is the one thing that
  // can make the check fail.
  fs::create_directories(dir / "fixtures/quobel/demo-vault/MANIFEST.txt");
  testing::write_file(dir / ".dataset-version", "1");
  EXPECT_FALSE(has_complete_earlier_fetch(dir.path())) << "a folder is not a manifest copy";
}

TEST(DemoDatasetCache, ListsFilesAndFindsStaleOnes) {
  testing::TempDir dir;
  testing::write_file(dir / "MANIFEST.txt", "old");
  testing::write_file(dir / "README.md", "r");
  testing::write_file(dir / "Notes/money/reports/2025-01.md", "r");
  testing::write_file(dir / "Notes/money/rows/2024-12.md", "r");
  fs::create_directories(dir / "Notes/empty");
  // The link points at the root of the file system. The listing must name the link as an entry and
  // not walk through it, or it would take in the whole machine.
  fs::create_directory_symlink("/", dir / "Notes/root-link");

  auto listed = list_files_relative(dir.path());
  // Sorted here so that the comparison does not depend on the order in which the listing returns
  // its names.
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, (Names{"MANIFEST.txt", "Notes/money/reports/2025-01.md", "Notes/money/rows/2024-12.md",
                           "Notes/root-link", "README.md"}));
  EXPECT_TRUE(list_files_relative(dir / "missing").empty());

  const Names keep{"README.md", "Notes/money/reports/2025-01.md"};
  // "MANIFEST.txt" is missing from `keep` and still not reported: manifests do not count as stale.
  // The link is reported like an ordinary file.
  EXPECT_EQ(sorted_names_not_in(listed, keep), (Names{"Notes/money/rows/2024-12.md", "Notes/root-link"}));

  // Of the four names, "a.md" has a job and the two manifests are exempt in whichever folder they
  // lie, which leaves "z.md" as the stale one.
  const Names by_dataset_path{"fixtures/quobel/demo-vault/MANIFEST.txt", "fixtures/quobel/demo-vault/z.md",
                              "fixtures/quobel/demo-vault/a.md", "fixtures/kovrix/period-close/MANIFEST.txt"};
  const std::vector<DemoFetchJob> jobs{demo_fetch_job("fixtures/quobel/demo-vault/a.md")};
  EXPECT_EQ(jobs[0].url, fixture_raw_url("fixtures/quobel/demo-vault/a.md"));
  EXPECT_EQ(sorted_names_not_in_jobs(by_dataset_path, jobs), (Names{"fixtures/quobel/demo-vault/z.md"}));
}

// An unacceptable dataset path yields no cache path at all, so "../b.md" cannot name a file
// outside the cache folder.
TEST(DemoDatasetCache, CachePathsOnlyForSafeDatasetPaths) {
  EXPECT_EQ(dataset_cache_path("/c", "a/b.md"), fs::path("/c/a/b.md"));
  EXPECT_FALSE(dataset_cache_path("/c", "../b.md"));
  EXPECT_FALSE(dataset_cache_path("/c", "/etc/passwd"));
}

}  // namespace
}  // namespace tavrin::services::demo
