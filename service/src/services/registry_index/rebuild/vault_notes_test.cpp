/*
 * Checks the folder searches and note walks against small trees in a scratch folder, and the path
 * and name helpers against literal strings that need no files. Where only the set of results
 * matters they are sorted first; where order is part of the promise, the walk's own output is
 * compared.
 */
#include "services/registry_index/rebuild/vault_notes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "services/registry_index/test_support.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;
using testing::write_file;

// Sorting discards the order of the walk, so a comparison through this helper says nothing about
// it.
std::vector<std::string> relative(const ScratchDir& dir, std::vector<fs::path> paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(fs::relative(p, dir.path()).string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(VaultNotesTest, NamedFolderSearch) {
  ScratchDir dir;
  // The root is listed at depth 0 and a/b/c/d/e at depth 5, the last one allowed, so the photos
  // folder in e is found while f, at depth 6, is not opened.
  for (auto d : {"me/voice/inner/voice", "me/local/office-pc/voice", "_unmapped/photos", "a/b/c/d/e/photos",
                 "a/b/c/d/e/f/photos"})
    fs::create_directories(dir / d);
  // me/voice/inner/voice is missing from the expected list because it lies inside a match, which
  // is not searched for its own name again.
  EXPECT_EQ(relative(dir, find_voice_dirs(dir.path())),
            (std::vector<std::string>{"me/local/office-pc/voice", "me/voice"}));
  // Six levels down is found, seven is not; nothing below _unmapped.
  EXPECT_EQ(relative(dir, find_photos_dirs(dir.path())), (std::vector<std::string>{"a/b/c/d/e/photos"}));
  // The root cannot be listed here, and the search swallows that error and returns an empty list.
  EXPECT_TRUE(find_media_dirs(dir / "missing").empty());
}

// The one walk finds what the three searches find, in their order: a folder named for one kind is
// still searched for the others (photos inside voice), but not for its own kind again.
TEST(VaultNotesTest, AllNoteFoldersInOneWalk) {
  ScratchDir dir;
  for (auto d : {"me/voice/photos", "me/voice/inner/voice", "me/photos/media", "me/media", "b/photos",
                 "_unmapped/voice", "a/b/c/d/e/media", "a/b/c/d/e/f/media", "z/voice/media/photos"})
    fs::create_directories(dir / d);
  // The folder search follows links, so what lies below me is found a second time below link.
  fs::create_directory_symlink(dir / "me", dir / "link");
  const auto all = find_note_dirs(dir.path());
  // These vectors are compared unsorted, so the order has to agree as well as the contents.
  EXPECT_EQ(all.photos, find_photos_dirs(dir.path()));
  EXPECT_EQ(all.voice, find_voice_dirs(dir.path()));
  EXPECT_EQ(all.media, find_media_dirs(dir.path()));
  std::vector<std::string> photos;  // as found, the link's folders under its own name
  for (const auto& p : all.photos) photos.push_back(p.lexically_relative(dir.path()).string());
  // For z/voice/media/photos the wanted bits go from 0b111 to 0b101 at voice and 0b001 at media,
  // which still leaves photos to be matched at the last level.
  EXPECT_EQ(photos, (std::vector<std::string>{"b/photos", "link/photos", "link/voice/photos", "me/photos",
                                              "me/voice/photos", "z/voice/media/photos"}));
  EXPECT_TRUE(find_note_dirs(dir / "missing").photos.empty());
}

TEST(VaultNotesTest, NoteWalk) {
  ScratchDir dir;
  write_file(dir / "voice/a.md", "");
  write_file(dir / "voice/inner/voice/b.md", "");
  write_file(dir / "voice/.hidden/c.md", "");
  write_file(dir / "voice/Note.MD", "");
  write_file(dir / "voice/d.txt", "");
  // The link points at the folder it lies in. The note walk takes it for a non-folder, and its
  // name does not end in ".md", so it is neither entered nor listed.
  fs::create_directory_symlink(dir / "voice", dir / "voice/loop");
  auto notes = list_markdown_files(dir / "voice");
  ASSERT_TRUE(notes);
  EXPECT_EQ(relative(dir, *notes),
            (std::vector<std::string>{"voice/.hidden/c.md", "voice/a.md", "voice/inner/voice/b.md"}));
  // In name order, each folder's notes in its place among the files, as the rebuild inserts them.
  for (auto f : {"m/d.md", "m/b/x.md", "m/a.md", "m/c/z/w.md", "m/c/y.md", "m/c0.md"})
    write_file(dir / f, "");
  // Names are compared within one folder, so "c" comes before "c0.md" and everything below c is
  // listed before that file.
  auto ordered = list_markdown_paths(dir / "m");
  ASSERT_TRUE(ordered);
  std::vector<std::string> names;
  for (const auto& p : *ordered) names.push_back(fs::path(p).lexically_relative(dir / "m").string());
  EXPECT_EQ(names, (std::vector<std::string>{"a.md", "b/x.md", "c/y.md", "c/z/w.md", "c0.md", "d.md"}));
  // The streaming walk hands on the same notes in the same order; a folder it cannot list is
  // named and passed over, and a missing one has nothing to report.
  std::vector<std::string> streamed, skipped;
  const std::function<void(std::string &&)> found = [&](std::string&& p) {
    streamed.push_back(std::move(p));
  };
  const std::function<void(const std::string&, const Error&)> skip = [&](const std::string& d, const Error&) {
    skipped.push_back(d);
  };
  walk_markdown_paths(dir / "m", found, skip);
  EXPECT_EQ(streamed, *ordered);
  // m/a.md exists but is a file, so the walk starts and opening it as a folder fails, which
  // reaches `skip`. The missing folder on the next line ends at the earlier status check and
  // reports nothing.
  walk_markdown_paths(dir / "m/a.md", found, skip);
  walk_markdown_paths(dir / "nothing", found, skip);
  EXPECT_EQ(streamed, *ordered);
  EXPECT_EQ(skipped, (std::vector<std::string>{(dir / "m/a.md").string()}));
  auto missing = list_markdown_files(dir / "nothing");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());
}

TEST(VaultNotesTest, ItemKinds) {
  // The rules are tried in order: a voice folder wins over any media type, then "video" counts in
  // any folder, then "audio" makes a memo only below media, and the rest are photos. Both
  // comparisons are exact, so "voices" and "Video" match nothing.
  struct Case {
    const char* path;
    std::optional<std::string> media_type;
    const char* kind;
  } cases[] = {
      {"R/me/voice/a.md", "video", "voice_memo"},  {"R/me/media/a.md", "audio", "voice_memo"},
      {"R/me/media/a.md", "video", "video"},       {"R/me/media/a.md", std::nullopt, "photo"},
      {"R/me/photos/a.md", "audio", "photo"},      {"R/me/photos/a.md", "video", "video"},
      {"R/me/photos/a.md", std::nullopt, "photo"}, {"R\\me\\voice\\a.md", std::nullopt, "voice_memo"},
      {"R/me/voices/a.md", "Video", "photo"},
  };
  for (const auto& c : cases) EXPECT_EQ(item_kind_from_path(c.path, c.media_type), c.kind) << c.path;
}

TEST(VaultNotesTest, IdentitiesSlugsAndPathText) {
  EXPECT_EQ(identity_from_registry_path("/v/Registry/me/people/ann.md", "/v/Registry"), "me");
  // Iterating a path with a trailing slash yields an empty last component; the function stops
  // before comparing it with "me".
  EXPECT_EQ(identity_from_registry_path("/v/Registry/me/people/ann.md", "/v/Registry/"), "me");
  EXPECT_EQ(identity_from_registry_path("/v/Registry/.trash/a.md", "/v/Registry"), std::nullopt);
  EXPECT_EQ(identity_from_registry_path("/elsewhere/me/a.md", "/v/Registry"), std::nullopt);
  // The registry folder itself has no component left after the prefix, so it has no identity.
  EXPECT_EQ(identity_from_registry_path("/v/Registry", "/v/Registry"), std::nullopt);

  // The space and "#" form one run and give a single dash.
  EXPECT_EQ(slugify_machine_name("Office PC #2"), "office-pc-2");
  EXPECT_EQ(slugify_machine_name("---"), "unknown-mac");
  // The two UTF-8 bytes of "Ø" are not ASCII letters, and a run at the start adds no dash because
  // nothing has been written yet.
  EXPECT_EQ(slugify_machine_name("Ørjan"), "rjan");
  EXPECT_EQ(slugify_machine_name("ØÆÅ"), "unknown-mac");

  EXPECT_EQ(path_text("/v/caf\xc3\xa9.md"), "/v/caf\xc3\xa9.md");
  // Bad bytes are replaced one by one here: \xff gives one U+FFFD, and \xc0\xaf below gives two.
  EXPECT_EQ(path_text("/v/bad\xff.md"), "/v/bad\xef\xbf\xbd.md");
  EXPECT_EQ(path_text("/v/\xc0\xaf.md"), "/v/\xef\xbf\xbd\xef\xbf\xbd.md");  // overlong "/"
}

}  // namespace
}  // namespace tavrin::services
