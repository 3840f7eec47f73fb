// A path on a round's word: beneath one of its roots as written, never in a closed, private or
// configuration folder, then opened beneath the root through no link, a FIFO never hanging it.
#include "services/round_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "client/person_stamp.h"
#include "client/private_folder_test_support.h"
#include "testing/files.h"
#include "testing/folders.h"
#include "testing/temp_dir.h"
#include "utils/files/service_folders.h"

namespace tavrin::services {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::write_file;

class RoundPathsTest : public ::testing::Test {
 protected:
  RoundPathsTest() {
    fs::create_directories(home() / "secret");
    fs::create_directories(vault());
    fs::create_directories(music());
    write_file(scratch_ / "cfg" / "closed-folders.json", R"(["~/secret"])");
    write_file(vault() / "Media" / "memo.wav", "RIFF memo");
    write_file(music() / "song.wav", "RIFF song");
    write_file(home() / "secret" / "plan.wav", "RIFF plan");
    write_file(home() / "elsewhere.wav", "RIFF elsewhere");
    EXPECT_TRUE(client::private_folder());  // 0700, as the app makes it
    write_file(private_folder() / "person-token", "token");
    fs::create_symlink(home() / "secret" / "plan.wav", vault() / "Media" / "to-closed.wav");
    fs::create_symlink(home() / "elsewhere.wav", vault() / "Media" / "to-elsewhere.wav");
    fs::create_directory_symlink(home(), vault() / "Media" / "home");
    ::mkfifo((vault() / "Media" / "pipe.wav").c_str(), 0600);
  }

  fs::path home() const { return scratch_ / "home"; }
  fs::path vault() const { return scratch_ / "vault"; }
  fs::path music() const { return home() / "Music"; }
  fs::path private_folder() const { return scratch_ / "data" / "Quobel" / "private"; }
  std::vector<fs::path> roots() const { return {vault(), home()}; }
  std::string read_person(const fs::path& relative) const {
    struct stat st {};
    auto fd = open_file_beneath(RootedPath{vault(), relative}, st);
    std::string text(fd ? static_cast<std::size_t>(st.st_size) : 0, '\0');
    if (fd && ::pread(fd->get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
      text.clear();
    return text;
  }

  tavrin::testing::TempDir scratch_;
  client::PrivateFolderScope private_folder_{scratch_ / "data", scratch_ / "home"};
  utils::ScopedServiceFolders folders_{
      tavrin::testing::test_folders(scratch_.path(), scratch_ / "local", scratch_ / "cfg")};
};

TEST_F(RoundPathsTest, APathIsJudgedOnItsTextBeneathItsRoots) {
  const struct {
    fs::path path;
    std::string refusal;  // empty: allowed, with this root
    fs::path root{};
  } cases[] = {
      {vault() / "Media" / "memo.wav", "", vault()},
      {music() / "song.wav", "", home()},
      {vault() / "Media" / "gone.wav", "", vault()},  // a missing file is for the opener to tell
      {scratch_ / "other" / "x.wav", "is not in the vault or a media folder"},
      {vault(), "is not in the vault or a media folder"},  // the root itself is no file of it
      {"Media/memo.wav", "is not an absolute path"},
      {vault() / "Media" / ".." / ".." / "home" / "elsewhere.wav", "climbs out of its folder"},
      // Closed whatever the root, whether the file exists or not, as written or through a link.
      {home() / "secret" / "plan.wav", "is in a folder closed to agents (~/secret)"},
      {home() / "secret" / "none.wav", "is in a folder closed to agents (~/secret)"},
      {vault() / "Media" / "to-closed.wav", "is in a folder closed to agents (~/secret)"},
      {private_folder() / "person-token", "is not in the vault or a media folder"},
      {std::string(vault() / "Media" / "memo.wav") + std::string("\0.txt", 5), "NUL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto where = path_beneath_roots(c.path, roots(), kRoundMediaRoots);
    if (c.refusal.empty()) {
      ASSERT_TRUE(where) << where.error().to_string();
      EXPECT_EQ(where->root, c.root);
      EXPECT_EQ(where->whole(), c.path);
    } else {
      ASSERT_FALSE(where);
      EXPECT_TRUE(where.error().is(ErrorKind::invalid_input));
      EXPECT_NE(where.error().to_string().find(c.refusal), std::string::npos) << where.error().to_string();
    }
  }
  // The private folder is refused even beneath a root that holds it.
  auto in_private = path_beneath_roots(private_folder() / "person-token", {scratch_.path()}, "the scratch");
  ASSERT_FALSE(in_private);
  EXPECT_NE(in_private.error().to_string().find("the app's private folder"), std::string::npos);
}

TEST_F(RoundPathsTest, TheFileIsOpenedBeneathItsRootThroughNoLink) {
  const auto open = [&](const fs::path& relative) {
    struct stat st {};
    return open_file_beneath(RootedPath{vault(), relative}, st);
  };
  EXPECT_TRUE(open("Media/memo.wav"));
  for (const char* through_a_link :
       {"Media/to-elsewhere.wav", "Media/home/elsewhere.wav", "Media/to-closed.wav"}) {
    auto opened = open(through_a_link);
    ASSERT_FALSE(opened) << through_a_link;
    EXPECT_TRUE(utils::leaves_folder(opened.error())) << opened.error().to_string();
  }
  auto fifo = open("Media/pipe.wav");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().root_cause(), "not a regular file");
  auto missing = open("Media/gone.wav");
  ASSERT_FALSE(missing);
  EXPECT_FALSE(utils::leaves_folder(missing.error()));
}

// A file named on a round's word is read as that round sees the vault: a recording it just made
// is read from its own layer, one it removed (a whiteout) is missing, a link or FIFO it made there
// is refused as what it is, and the person's own file stays the person's where its layer holds
// nothing of it. Another round's layer is never read: what only that one holds is missing.
TEST_F(RoundPathsTest, ARoundsFileIsReadAsThatRoundSeesIt) {
  const fs::path first = scratch_ / "first-upper";
  const fs::path second = scratch_ / "second-upper";
  write_file(second / "Media" / "new.wav", "RIFF the round's");
  write_file(first / "Media" / "new.wav", "RIFF the first round's");
  write_file(second / "Media" / "only-second.wav", "RIFF second");
  const bool whiteouts = ::mknod((second / "Media" / "memo.wav").c_str(), S_IFCHR | 0000, makedev(0, 0)) == 0;
  fs::create_symlink(home() / "secret" / "plan.wav", second / "Media" / "made-link.wav");
  fs::create_directory_symlink(home(), second / "Linked");
  ::mkfifo((second / "Media" / "made-pipe.wav").c_str(), 0600);
  const auto read_as = [&](const fs::path& upper, const fs::path& relative) -> Result<std::string> {
    struct stat st {};
    auto fd = open_file_as_round_sees(RootedPath{vault(), relative}, RoundLayer{vault(), upper}, st);
    if (!fd) return fail(std::move(fd.error()));
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (::pread(fd->get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
      return fail("short read");
    return text;
  };
  const auto read = [&](const fs::path& relative) { return read_as(second, relative); };
  EXPECT_EQ(read("Media/new.wav").value_or("?"), "RIFF the round's");
  EXPECT_EQ(read_as(first, "Media/new.wav").value_or("?"), "RIFF the first round's");
  EXPECT_EQ(read("Media/only-second.wav").value_or("?"), "RIFF second");
  EXPECT_FALSE(read_as(first, "Media/only-second.wav")) << "another round's file";
  EXPECT_FALSE(read_as(fs::path(), "Media/only-second.wav")) << "no round's file for a caller of none";
  if (whiteouts) {
    auto removed = read("Media/memo.wav");
    ASSERT_FALSE(removed);
    EXPECT_FALSE(utils::leaves_folder(removed.error()));
    EXPECT_EQ(read_as(first, "Media/memo.wav").value_or("?"), "RIFF memo") << "another round's removal";
  }
  for (const char* link : {"Media/made-link.wav", "Linked/elsewhere.wav"}) {
    auto refused = read(link);
    ASSERT_FALSE(refused) << link;
    EXPECT_TRUE(utils::leaves_folder(refused.error())) << link << ": " << refused.error().to_string();
    EXPECT_EQ(refused.error().to_string().find(second.string()), std::string::npos)
        << "the refusal names the layer's folder: " << refused.error().to_string();
  }
  auto fifo = read("Media/made-pipe.wav");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().root_cause(), "not a regular file");
  // Where its layer holds nothing of it, the person's own, opened as ever: through no link.
  EXPECT_EQ(read("Media/memo.wav").has_value(), !whiteouts);
  EXPECT_EQ(RoundPathsTest::read_person("Media/memo.wav"), "RIFF memo");
  EXPECT_TRUE(utils::leaves_folder(read("Media/to-closed.wav").error()));
  EXPECT_EQ(read("../home/elsewhere.wav").has_value(), false);
}

TEST_F(RoundPathsTest, ThePersonsOwnCallIsRefusedOnlyTheAppsOwnFolders) {
  EXPECT_FALSE(refuse_sealed_file(home() / "secret" / "plan.wav"));
  EXPECT_FALSE(refuse_sealed_file(home() / "elsewhere.wav"));
  auto token = refuse_sealed_file(private_folder() / "person-token");
  ASSERT_TRUE(token);
  EXPECT_NE(token->to_string().find("the app's private folder"), std::string::npos);
  EXPECT_TRUE(refuse_sealed_file(scratch_ / "cfg" / "config.json"));
}

TEST(SingleFileName, OneComponentOnly) {
  for (const char* name : {"beach-01.jpg", ".hidden", "a b.jpg"})
    EXPECT_TRUE(is_single_file_name(name)) << name;
  for (const std::string& name : {std::string(), std::string("."), std::string(".."), std::string("a/b.jpg"),
                                  std::string("/etc/passwd"), std::string("../x"), std::string("a\0b", 3)})
    EXPECT_FALSE(is_single_file_name(name)) << name;
}

}  // namespace
}  // namespace tavrin::services
