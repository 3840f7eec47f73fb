#include "services/vault/git_data.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/log_capture.h"
#include "services/vault/remote.h"
#include "services/vault/vault_test_support.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace tavrin::services::vault {
namespace {

using namespace testing;

const std::string kId = "0123456789abcdef0123456789abcdef01234567";

TEST(GitRefs, LooseValuesAreIdsOrReferenceNames) {
  struct Case {
    std::string text;
    std::optional<std::string> id, target;
  };
  const Case cases[] = {
      {kId + "\n", kId, {}},
      {kId, kId, {}},
      {"0123456789ABCDEF0123456789abcdef01234567\n", kId, {}},
      {"ref: refs/heads/main\n", {}, "refs/heads/main"},
      {"ref: HEAD\n", {}, {}},
      {"ref: refs/heads/a..b\n", {}, {}},
      {kId + "\n\n", {}, {}},
      {kId + " extra\n", {}, {}},
      {kId.substr(1) + "\n", {}, {}},
      {"the private key\n", {}, {}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    const auto value = parse_loose_ref(c.text);
    if (!c.id && !c.target) {
      EXPECT_FALSE(value) << c.text;
      continue;
    }
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->id, c.id.value_or("")) << c.text;
    EXPECT_EQ(value->target, c.target.value_or("")) << c.text;
  }

  const PackedRefs packed =
      parse_packed_refs("# pack-refs with: peeled fully-peeled sorted \n" + kId + " refs/heads/main\n^" +
                        kId + "\nnot a line\n" + kId + " refs/tags/v1\n" + kId + " HEAD\n");
  EXPECT_THAT(packed.refs, ElementsAre(PackedRef{"refs/heads/main", kId}, PackedRef{"refs/tags/v1", kId}));
  EXPECT_THAT(packed.invalid, ElementsAre("not a line", kId + " HEAD"));
}

TEST(GitRefs, ReadsReferencesAsDataThroughNoLink) {
  TempDir tmp;
  const fs::path repo = tmp / "repo";
  git(tmp.path(), {"init", "-q", repo.string()});
  git(repo, {"commit", "-q", "--allow-empty", "-m", "one"});
  git(repo, {"tag", "v1"});
  git(repo, {"pack-refs", "--all"});
  git(repo, {"commit", "-q", "--allow-empty", "-m", "two"});
  const std::string head = trimmed(git(repo, {"rev-parse", "HEAD"}));
  const std::string tag = trimmed(git(repo, {"rev-parse", "v1"}));
  write_file(tmp / "private", kId + "\n");
  fs::create_symlink(tmp / "private", repo / ".git/refs/heads/leak");
  write_file(repo / ".git/refs/heads/alias", "ref: refs/heads/main\n");
  const GitFolder folder{repo, ".git"};

  EXPECT_EQ(read_ref_id(folder, "refs/heads/main"), head);  // loose over packed
  EXPECT_EQ(read_ref_id(folder, "refs/tags/v1"), tag);      // packed only
  EXPECT_EQ(read_ref_id(folder, "refs/heads/alias"), head);
  EXPECT_FALSE(read_ref_id(folder, "refs/heads/leak"));
  EXPECT_FALSE(read_ref_id(folder, "refs/heads/none"));
  EXPECT_FALSE(read_ref_id(folder, "refs/heads/../../../private"));
  EXPECT_THAT(read_direct_refs(folder),
              ElementsAre(PackedRef{"refs/heads/main", head}, PackedRef{"refs/tags/v1", tag}));

  // The repository's folder itself through a link is refused too.
  fs::create_symlink(repo / ".git", tmp / "linked");
  EXPECT_FALSE(read_ref_id(GitFolder{tmp.path(), "linked"}, "refs/heads/main"));
  ASSERT_EQ(::mkfifo((repo / ".git/refs/heads/fifo").c_str(), 0600), 0);
  auto fifo = read_git_file(folder, "refs/heads/fifo", 4096);
  EXPECT_FALSE(fifo);  // no regular file, and no read that blocks
}

TEST(GitRefs, UnusableReferencesGoAsideAndTheFetchGoesOn) {
  TwoMachines machines({{"a.md", "a\n"}});
  const fs::path here = machines.here();
  auto repo = open_vault_repo(here);
  ASSERT_TRUE(repo) << repo.error().to_string();
  git(here, {"tag", "kept"});
  git(here, {"pack-refs", "--all"});
  const std::string head = trimmed(git(here, {"rev-parse", "HEAD"}));
  TwoMachines::commit(machines.there(), {{"b.md", "b\n"}});
  git(machines.there(), {"push", "-q", "origin", "HEAD:main"});

  // What a process with the repository's folder in reach could leave there.
  const fs::path refs = here / ".git/refs/heads";
  write_file(here / "private-key", "the private key\n");
  fs::create_symlink(here / "private-key", refs / "leak");
  write_file(refs / "missing", kId + "\n");
  write_file(refs / "junk", "hello\n");
  write_file(refs / "busy.lock", kId + "\n");  // a writer's lock stays
  fs::create_directories(here / ".git/objects/aa");
  const std::string linked_object = "aa" + kId.substr(2);
  fs::create_symlink(here / "private-key", here / ".git/objects/aa" / kId.substr(2));
  write_file(refs / "linked-object", linked_object + "\n");
  {
    std::ofstream packed(here / ".git/packed-refs", std::ios::app);
    packed << kId << " refs/heads/packed-missing\n^" << kId << "\nbroken line\n";
  }

  log::LogCapture logs;
  auto fetched = fetch_origin(*repo);
  ASSERT_TRUE(fetched) << fetched.error().to_string();
  EXPECT_TRUE(*fetched);
  EXPECT_EQ(trimmed(git(here, {"rev-parse", "origin/main"})),
            trimmed(git(machines.there(), {"rev-parse", "HEAD"})));
  for (const char* name : {"leak", "missing", "junk", "linked-object"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(refs / name))) << name;
    EXPECT_TRUE(fs::exists(fs::symlink_status(here / ".git/refs.set-aside/heads" / name))) << name;
    EXPECT_TRUE(logs.contains(std::string("refs/heads/") + name + " is not a reference git can use")) << name;
  }
  EXPECT_TRUE(fs::is_symlink(here / ".git/refs.set-aside/heads/leak"));  // the link itself, not its file
  EXPECT_EQ(read_file(here / "private-key"), "the private key\n");
  EXPECT_TRUE(fs::exists(refs / "busy.lock"));
  const std::string aside = read_file(here / ".git/packed-refs.set-aside");
  EXPECT_THAT(aside, HasSubstr("refs/heads/packed-missing\n^" + kId + "\n"));
  EXPECT_THAT(aside, HasSubstr("broken line\n"));
  // What was sound stays as it was.
  EXPECT_EQ(trimmed(git(here, {"rev-parse", "main"})), head);
  EXPECT_EQ(trimmed(git(here, {"rev-parse", "kept"})), head);
  EXPECT_EQ(trimmed(git(here, {"for-each-ref", "--format=%(refname)", "refs/heads", "refs/tags"})),
            "refs/heads/main\nrefs/tags/kept");
}

}  // namespace
}  // namespace tavrin::services::vault
