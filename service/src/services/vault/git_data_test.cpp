#include "services/vault/git_data.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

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
      // As git reads them: white space at the end does not count, and after the id and white
      // space anything may follow (FETCH_HEAD's form).
      {kId + "\n\n", kId, {}},
      {kId + "\r\n", kId, {}},
      {kId + " ", kId, {}},
      {kId + " extra\n", kId, {}},
      {"ref:refs/heads/main\r\n", {}, "refs/heads/main"},
      // git reads the value as a C string: a NUL ends it, whatever follows.
      {kId + std::string("\0more\n", 6), kId, {}},
      {kId + std::string("\0", 1), kId, {}},
      {std::string("ref: refs/heads/main\0junk\n", 26), {}, "refs/heads/main"},
      {std::string("\0", 1) + kId + "\n", {}, {}},
      {kId + "\v\n", {}, {}},
      {kId + "x\n", {}, {}},
      {"\n" + kId, {}, {}},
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
  EXPECT_EQ(packed.mended, 0u);

  // Lines ending in CRLF are read without the carriage return, and counted; a file cut off
  // after the last carriage return too.
  const PackedRefs crlf =
      parse_packed_refs("# pack-refs with: peeled fully-peeled sorted \r\n" + kId + " refs/tags/v1\r\n^" +
                        kId + "\r\n" + kId + " refs/tags/v2\n\r\n" + kId + " refs/tags/v3\r");
  EXPECT_THAT(crlf.refs, ElementsAre(PackedRef{"refs/tags/v1", kId}, PackedRef{"refs/tags/v2", kId},
                                     PackedRef{"refs/tags/v3", kId}));
  EXPECT_THAT(crlf.invalid, ElementsAre(""));
  EXPECT_EQ(crlf.mended, 5u);

  // Lines git's reader stops at: a second peeled line, an empty one, a header not first, a name
  // longer than libgit2 takes.
  const std::string long_name = "refs/heads/" + std::string(70000, 'n');
  const PackedRefs refused =
      parse_packed_refs(kId + " refs/tags/a\n^" + kId + "\n^" + kId + "\n\n# pack-refs with: peeled\n" + kId +
                        " " + long_name + "\n");
  EXPECT_THAT(refused.refs, ElementsAre(PackedRef{"refs/tags/a", kId}));
  EXPECT_THAT(refused.invalid, ElementsAre("^" + kId, "", "# pack-refs with: peeled", kId + " " + long_name));
}

// The names held to git itself: every byte between two letters of a branch's name and the forms
// git's rules name, each told by `git check-ref-format` (one shell runs them all). A NUL, which
// no argument can hold, ends the name git reads: never a name of the vault's.
TEST(GitRefs, ReferenceNamesAreTheOnesGitsCheckRefFormatTakes) {
  std::vector<std::string> names;
  for (int byte = 1; byte < 256; ++byte) names.push_back("refs/heads/a" + std::string(1, char(byte)) + "b");
  for (const char* name :
       {"refs/heads/main", "refs/heads/a/b", "refs/heads/a..b", "refs/heads/a.lock", "refs/heads/a.lock/b",
        "refs/heads/.a", "refs/heads/a/.b", "refs/heads/a.", "refs/heads/a/", "refs/heads//a", "refs/heads/@",
        "refs/heads/a@{b", "refs/heads/a@b", "refs/heads/-a", "refs/heads/caf\xc3\xa9", "refs/heads/\x7f",
        "refs/heads/a\x7f", "refs/heads/"})
    names.emplace_back(name);
  platform::ChildSpec spec;
  spec.argv = {"sh", "-c", "for n; do git check-ref-format \"$n\" && echo 1 || echo 0; done", "sh"};
  spec.argv.insert(spec.argv.end(), names.begin(), names.end());
  auto r = platform::run_child(spec);
  ASSERT_TRUE(r) << r.error().to_string();
  std::vector<std::string> said;
  for (std::size_t at = 0; at < r->out.size();) {
    const auto end = r->out.find('\n', at);
    said.push_back(r->out.substr(at, end - at));
    at = end == std::string::npos ? r->out.size() : end + 1;
  }
  ASSERT_EQ(said.size(), names.size()) << r->err;
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(is_branch_name(names[i]), said[i] == "1") << fmt::format("{:?}", names[i]);
  EXPECT_FALSE(is_branch_name(std::string("refs/heads/a\0b", 14)));
  EXPECT_FALSE(is_branch_name(std::string("refs/heads/main\0", 16)));

  // A line of packed-refs whose name holds a NUL is no reference, and goes aside with the rest.
  const std::string nul_line = kId + std::string(" refs/heads/a\0b", 15);
  const PackedRefs packed = parse_packed_refs(kId + " refs/heads/main\n" + nul_line + "\n");
  EXPECT_THAT(packed.refs, ElementsAre(PackedRef{"refs/heads/main", kId}));
  EXPECT_THAT(packed.invalid, ElementsAre(nul_line));
  TempDir tmp;
  const fs::path repo = tmp / "repo";
  git(tmp.path(), {"init", "-q", repo.string()});
  git(repo, {"commit", "-q", "--allow-empty", "-m", "one"});
  git(repo, {"pack-refs", "--all"});
  const std::string head = trimmed(git(repo, {"rev-parse", "HEAD"}));
  write_file(repo / ".git/packed-refs",
             head + " refs/heads/main\n" + head + std::string(" refs/heads/x\0y", 15) + "\n");
  const GitFolder folder{repo, ".git"};
  EXPECT_FALSE(read_ref_id(folder, std::string("refs/heads/x\0y", 14)));
  EXPECT_THAT(read_direct_refs(folder), ElementsAre(PackedRef{"refs/heads/main", head}));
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
  // Names git refuses, and one deeper than git reads.
  write_file(refs / "a..b", head + "\n");
  write_file(refs / "bell\a", head + "\n");
  fs::path deep = refs;
  for (int level = 0; level < 70; ++level) deep /= "d";
  fs::create_directories(deep);
  write_file(deep / "tip", head + "\n");
  {
    // The tag's line, the last one, gets a peeled line and then another.
    std::ofstream packed(here / ".git/packed-refs", std::ios::app);
    packed << "^" << head << "\n^" << head << "\n";
    packed << kId << " refs/heads/packed-missing\n^" << kId << "\nbroken line\n";
    packed << head << " refs/heads/" << std::string(70000, 'n') << "\n";
    packed << head << std::string(" refs/heads/nul\0after", 21) << "\n";
  }

  log::LogCapture logs;
  auto fetched = fetch_origin(*repo);
  ASSERT_TRUE(fetched) << fetched.error().to_string();
  EXPECT_TRUE(*fetched);
  EXPECT_EQ(trimmed(git(here, {"rev-parse", "origin/main"})),
            trimmed(git(machines.there(), {"rev-parse", "HEAD"})));
  for (const char* name : {"leak", "missing", "junk", "linked-object", "a..b", "bell\a"}) {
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
  EXPECT_THAT(aside, HasSubstr(std::string(70000, 'n') + "\n"));
  EXPECT_THAT(aside, HasSubstr(std::string(" refs/heads/nul\0after\n", 22)));
  EXPECT_THAT(read_file(here / ".git/packed-refs"), HasSubstr(" refs/tags/kept\n^" + head + "\n"));
  EXPECT_THAT(read_file(here / ".git/packed-refs"), ::testing::Not(HasSubstr(head + "\n^" + head)));
  EXPECT_TRUE(fs::exists(here / ".git/refs.set-aside/heads/d"));
  git(here, {"fetch", "-q", "origin"});  // git itself reads every reference there again
  // What was sound stays as it was.
  EXPECT_EQ(trimmed(git(here, {"rev-parse", "main"})), head);
  EXPECT_EQ(trimmed(git(here, {"rev-parse", "kept"})), head);
  EXPECT_EQ(trimmed(git(here, {"for-each-ref", "--format=%(refname)", "refs/heads", "refs/tags"})),
            "refs/heads/main\nrefs/tags/kept");
}

// A "packed-refs" written with CRLF line ends (git stops at its first line) is written anew
// from its lines, and git's own fetch and push work again.
TEST(GitRefs, APackedListWithCrlfLineEndsIsMendedAndGitWorksAgain) {
  TwoMachines machines({{"a.md", "a\n"}});
  const fs::path here = machines.here();
  git(here, {"tag", "-a", "-m", "kept", "kept"});
  git(here, {"pack-refs", "--all"});
  ASSERT_FALSE(fs::exists(here / ".git/refs/heads/main"));
  const std::string head = trimmed(git(here, {"rev-parse", "HEAD"}));
  const fs::path packed = here / ".git/packed-refs";
  const std::string lf = read_file(packed);
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  write_file(packed, crlf);
  TwoMachines::commit(machines.there(), {{"b.md", "b\n"}});
  git(machines.there(), {"push", "-q", "origin", "HEAD:main"});

  log::LogCapture logs;
  auto repo = open_vault_repo(here);
  ASSERT_TRUE(repo) << repo.error().to_string();
  auto fetched = fetch_origin(*repo);
  ASSERT_TRUE(fetched && *fetched) << (fetched ? "nothing fetched" : fetched.error().to_string());
  EXPECT_EQ(read_file(packed), lf);
  EXPECT_FALSE(fs::exists(here / ".git/packed-refs.set-aside"));
  const auto lines = std::count(lf.begin(), lf.end(), '\n');
  EXPECT_TRUE(
      logs.contains(fmt::format("{} had {} line(s) ending in a carriage return", packed.string(), lines)));
  EXPECT_EQ(trimmed(git(here, {"rev-parse", "HEAD"})), head);
  EXPECT_EQ(trimmed(git(here, {"for-each-ref", "--format=%(refname)", "refs/heads", "refs/tags"})),
            "refs/heads/main\nrefs/tags/kept");

  // git itself fetches and pushes from the mended repository.
  git(here, {"fetch", "-q", "origin"});
  git(here, {"merge", "-q", "--ff-only", "origin/main"});
  TwoMachines::commit(here, {{"c.md", "c\n"}});
  git(here, {"push", "-q", "origin", "HEAD:main"});
  EXPECT_EQ(trimmed(git(machines.there(), {"ls-remote", "origin", "refs/heads/main"})),
            trimmed(git(here, {"rev-parse", "HEAD"})) + "\trefs/heads/main");
}

// The current branch as git may write it is read (and pushed); a HEAD git cannot use goes back
// on the branch, what it was kept, and git works in the vault again.
TEST(GitRefs, TheBranchAsGitWritesItIsKeptAndAHeadGitCannotUseIsPutBack) {
  TwoMachines machines({{"a.md", "a\n"}});
  const fs::path here = machines.here();
  std::string mine;
  // Forms git reads as the id: a CRLF end, and a NUL with more after it.
  for (const std::string& after : {std::string("\r\n"), std::string("\0and more\n", 10)}) {
    const std::string head = trimmed(git(here, {"rev-parse", "HEAD"}));
    write_file(here / ".git/refs/heads/main", head + after);
    EXPECT_EQ(trimmed(git(here, {"rev-parse", "HEAD"})), head);  // git's own reading
    TwoMachines::commit(here, {{"b.md", "b" + std::to_string(after.size()) + "\n"}});
    mine = trimmed(git(here, {"rev-parse", "HEAD"}));
    write_file(here / ".git/refs/heads/main", mine + after);
    auto repo = open_vault_repo(here);
    ASSERT_TRUE(repo) << repo.error().to_string();
    auto pushed = push_branch(*repo);
    ASSERT_TRUE(pushed && *pushed) << (pushed ? "nothing pushed" : pushed.error().to_string());
    EXPECT_EQ(trimmed(git(machines.there(), {"ls-remote", "origin", "refs/heads/main"})),
              mine + "\trefs/heads/main");
    EXPECT_FALSE(fs::exists(here / ".git/refs.set-aside"));
  }

  write_file(here / "private-key", "the private key\n");
  const std::string tree = trimmed(git(here, {"rev-parse", "HEAD^{tree}"}));
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> spoil;
  };
  const Case cases[] = {
      {"junk", [](const fs::path& h) { write_file(h, "hello\n"); }},
      {"empty", [](const fs::path& h) { write_file(h, ""); }},
      {"a link", [&](const fs::path& h) { fs::create_symlink(here / "private-key", h); }},
      {"a missing object", [](const fs::path& h) { write_file(h, kId + "\n"); }},
      {"a tree", [&](const fs::path& h) { write_file(h, tree + "\n"); }},
  };
  for (const Case& c : cases) {
    const fs::path head_file = here / ".git/HEAD";
    fs::remove(head_file);
    fs::remove_all(here / ".git/HEAD.set-aside");
    c.spoil(head_file);
    log::LogCapture logs;
    auto repo = open_vault_repo(here);
    ASSERT_TRUE(repo) << c.what << ": " << repo.error().to_string();
    auto fetched = fetch_origin(*repo);
    EXPECT_TRUE(fetched && *fetched) << c.what;
    EXPECT_EQ(read_file(head_file), "ref: refs/heads/main\n") << c.what;
    EXPECT_TRUE(logs.contains("vault-sync: HEAD was none git can use")) << c.what;
    EXPECT_TRUE(fs::exists(fs::symlink_status(here / ".git/HEAD.set-aside"))) << c.what;
    if (std::string_view(c.what) == "a link") {
      EXPECT_TRUE(fs::is_symlink(here / ".git/HEAD.set-aside"));
    }
    EXPECT_EQ(trimmed(git(here, {"rev-parse", "HEAD"})), mine) << c.what;
  }
  EXPECT_EQ(read_file(here / "private-key"), "the private key\n");
}

}  // namespace
}  // namespace tavrin::services::vault
