#include "services/round_take/round_repository.h"

#include <fmt/format.h>
#include <git2.h>
#include <git2/sys/mempack.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <thread>
#include <tuple>

#include "base/log_capture.h"
#include "platform/sandbox_plan.h"
#include "services/round_take/ended_rounds.h"
#include "services/round_take/held_lock_watch.h"
#include "services/round_take/take_move.h"
#include "services/round_take/take_steps.h"
#include "services/vault/vault_test_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace tavrin::services::round_take {

using vault::open_existing_vault_repo;
using vault::VaultRepo;
namespace {

using namespace vault::testing;

// A vault as a person leaves it: a pushed first commit, an unpushed one of the person's, a
// staged draft and an edit not staged; the session's folder beside it.
class RoundRepository : public ::testing::Test {
 protected:
  void SetUp() override {
    git(tmp_.path(), {"init", "-q", "--bare", "remote.git"});
    git(tmp_.path(), {"clone", "-q", "remote.git", "vault"});
    write_file(vault() / "Notes/march.md", "the March receipts\n");
    write_file(vault() / "Notes/april.md", "April\n");
    git(vault(), {"add", "-A"});
    git(vault(), {"commit", "-qm", "start"});
    git(vault(), {"push", "-q", "origin", "HEAD:main"});
    write_file(vault() / "Notes/april.md", "April, paid\n");
    git(vault(), {"commit", "-qam", "the person's unpushed commit"});
    git(vault(), {"branch", "keep"});
    git(vault(), {"tag", "v1"});
    write_file(vault() / "Notes/draft.md", "a draft\n");
    git(vault(), {"add", "Notes/draft.md"});
    write_file(vault() / "Notes/march.md", "the March receipts, counted\n");
    person_head_ = trimmed(git(vault(), {"rev-parse", "HEAD"}));
    fs::create_directories(session());
    auto repo = open_existing_vault_repo(vault());
    ASSERT_TRUE(repo) << repo.error().to_string();
    repo_ = std::move(*repo);
  }

  fs::path vault() const { return tmp_ / "vault"; }
  fs::path session() const { return tmp_ / "session"; }
  fs::path round_git_dir() const { return session() / "git"; }

  // A round's repository, made anew: one there already is never made over.
  RoundStart make() {
    fs::remove_all(round_git_dir());
    auto start = make_round_repository(repo_, session(), "git", closed_);
    EXPECT_TRUE(start) << start.error().to_string();
    return start ? *start : RoundStart{};
  }

  // git as a round runs it in its sandbox: the vault's work tree, its own repository as .git.
  Result<platform::ChildResult> run_round_git(std::vector<std::string> args) {
    platform::ChildSpec spec;
    spec.argv = {
        "git", "-C", vault().string(), "-c", "user.name=Round", "-c", "user.email=round@example.org"};
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.env = {{"GIT_DIR", round_git_dir().string()}, {"GIT_WORK_TREE", vault().string()}};
    return platform::run_child(spec);
  }
  std::string round_git(std::vector<std::string> args) {
    auto r = run_round_git(std::move(args));
    EXPECT_TRUE(r && r->success()) << (r ? r->err : r.error().to_string());
    return r ? r->out : std::string();
  }

  void round_commits(const std::string& file, const std::string& text, const std::string& message) {
    write_file(vault() / file, text);
    round_git({"add", file});
    round_git({"commit", "-qm", message});
  }

  // A round that committed "Notes/round.md"; its tip.
  std::string round_with_a_note() {
    round_commits("Notes/round.md", "the round's note\n", "round");
    return trimmed(round_git({"rev-parse", "HEAD"}));
  }

  // A journal staging beside the session that keeps the last step told in `told`, then asks
  // `then` (a failure there stops the take as a record that cannot be written does).
  TakeJournal journal(std::optional<TakeStep>& told,
                      std::function<Result<void>(const TakeStep&)> then = nullptr) {
    TakeJournal out;
    out.staging = tmp_ / "takes/round.objects";
    fs::create_directories(tmp_ / "takes");
    out.reached = [&told, then = std::move(then)](const TakeStep& step) -> Result<void> {
      told = step;
      return then ? then(step) : Result<void>{};
    };
    return out;
  }

  RoundTake take(const RoundStart& start) {
    // What the round may change as the take decides it: the person's closed folders as they
    // stand then, and the Registry's cards.
    const RoundChangeRule rule = round_change_rule(vault(), closed_, vault() / "Registry");
    auto taken = take_round_commits(repo_, session(), "git", start, nullptr, {}, rule, budget_);
    EXPECT_TRUE(taken) << taken.error().to_string();
    return taken ? *taken : RoundTake{};
  }

  // The round's object database, opened at the first object written.
  git_odb* odb() {
    if (!odb_) {
      EXPECT_EQ(git_odb_open(&odb_, (round_git_dir() / "objects").c_str()), 0);
    }
    return odb_;
  }

  // Objects written into the round's repository as they stand, as a round can with git's
  // plumbing whatever git's own checks make of them.
  std::string raw_object(git_object_t type, const std::string& bytes) {
    git_oid id;
    EXPECT_EQ(git_odb_write(&id, odb(), bytes.data(), bytes.size(), type), 0);
    char hex[GIT_OID_HEXSZ + 1] = {};
    git_oid_tostr(hex, sizeof hex, &id);
    return hex;
  }

  // What `make` writes through raw_object, as one pack of the round's repository (as a round's
  // `git index-pack` or `fast-import` leaves it) rather than as loose objects: a hundred thousand
  // loose files cost far more than the take that reads them.
  void in_one_pack(const std::function<void()>& make) {
    git_odb_backend* memory = nullptr;
    ASSERT_EQ(git_mempack_new(&memory), 0);
    ASSERT_EQ(git_odb_add_backend(odb(), memory, 1000), 0);  // above the folder's own: writes go there
    make();
    git_repository* repo = nullptr;
    ASSERT_EQ(git_repository_wrap_odb(&repo, odb_), 0);
    git_buf pack = GIT_BUF_INIT;
    EXPECT_EQ(git_mempack_dump(&pack, repo, memory), 0);
    git_indexer* indexer = nullptr;
    git_indexer_options options = GIT_INDEXER_OPTIONS_INIT;
    git_indexer_progress progress{};
    EXPECT_EQ(git_indexer_new(&indexer, (round_git_dir() / "objects/pack").c_str(), 0, nullptr, &options), 0);
    EXPECT_EQ(git_indexer_append(indexer, pack.ptr, pack.size, &progress), 0);
    EXPECT_EQ(git_indexer_commit(indexer, &progress), 0);
    git_indexer_free(indexer);
    git_buf_dispose(&pack);
    git_repository_free(repo);
    // The memory backend goes with the database it was added to; the next object is loose again.
    git_odb_free(odb_);
    odb_ = nullptr;
  }

  // (mode, name, id) entries as a tree object, in git's order.
  using Entry = std::tuple<std::string, std::string, std::string>;
  std::string raw_tree(std::vector<Entry> entries) {
    const auto key = [](const Entry& e) { return std::get<1>(e) + (std::get<0>(e) == "40000" ? "/" : ""); };
    std::sort(entries.begin(), entries.end(),
              [&](const Entry& a, const Entry& b) { return key(a) < key(b); });
    std::string bytes;
    for (const auto& [mode, name, hex] : entries) {
      git_oid id;
      EXPECT_EQ(git_oid_fromstr(&id, hex.c_str()), 0);
      bytes +=
          mode + " " + name + std::string(1, '\0') + std::string(reinterpret_cast<const char*>(id.id), 20);
    }
    return raw_object(GIT_OBJECT_TREE, bytes);
  }

  // The entries of a tree of the vault's, by its name ("HEAD:", "HEAD:Notes").
  std::vector<Entry> tree_entries(const std::string& tree) {
    std::vector<Entry> out;
    std::istringstream lines(git(vault(), {"ls-tree", tree}));
    for (std::string line; std::getline(lines, line);) {
      const auto tab = line.find('\t');
      std::istringstream head(line.substr(0, tab));
      std::string mode, type, id;
      head >> mode >> type >> id;
      out.emplace_back(mode == "040000" ? "40000" : mode, line.substr(tab + 1), id);
    }
    return out;
  }

  // A commit of the round's on its copy of the person's branch, as plumbing makes it.
  std::string round_commits_tree(const std::string& tree, const std::string& message) {
    const std::string parent = trimmed(round_git({"rev-parse", "HEAD"}));
    const std::string commit =
        raw_object(GIT_OBJECT_COMMIT, "tree " + tree + "\nparent " + parent +
                                          "\nauthor Round <round@example.org> 1700000000 +0000\n"
                                          "committer Round <round@example.org> 1700000000 +0000\n\n" +
                                          message + "\n");
    round_git({"update-ref", "refs/heads/main", commit});
    return commit;
  }

  // The vault's commit the service built from the round's `commit`: its tree, author and message
  // (where nothing of it was left out); empty when there is none.
  std::string rebuilt(const std::string& commit) {
    const std::string want = trimmed(round_git({"log", "-1", "--format=%T %an <%ae> %at %B", commit}));
    std::istringstream ids(git(vault(), {"rev-list", "--all"}));
    for (std::string id; std::getline(ids, id);)
      if (trimmed(git(vault(), {"log", "-1", "--format=%T %an <%ae> %at %B", id})) == want) return id;
    return {};
  }

  bool reachable(const std::string& commit) {
    platform::ChildSpec spec;
    spec.argv = {"git", "-C", vault().string(), "merge-base", "--is-ancestor", commit, "main"};
    auto r = platform::run_child(spec);
    return r && r->success();
  }

  // The round as the service hands it over, its repository named for its session as the
  // service names it (moved there once the round is done with it), with the records of a takes
  // folder of its own.
  static constexpr const char* kSession = "qbl-dreamer-daily-v00000000-1700000000";
  EndedRound ended(const RoundStart& start, const std::string& name = kSession) {
    EndedRound round;
    round.session = name;
    round.vault = vault();
    round.folder = session();
    round.name = name + ".git";
    if (fs::exists(round_git_dir())) fs::rename(round_git_dir(), session() / round.name);
    round.start = start;
    round.takes = tmp_ / "takes";
    return round;
  }
  fs::path upper_of(const std::string& name = kSession) const { return session() / (name + ".layer/upper"); }

  // The round again as the next start reads it back from its record.
  EndedRound restarted(const EndedRound& before) {
    auto record = read_take_record(before.takes, before.session);
    EXPECT_TRUE(record);
    EndedRound round = ended(before.start, before.session);
    if (record && record->state == "taking") round.cut_off = record->take;
    if (record) round.checked = record->checked;
    return round;
  }

  std::string status(const std::string& where = "Notes") {
    return git(vault(), {"status", "--porcelain", "--untracked-files=all", "--", where});
  }

  void TearDown() override {
    git_odb_free(odb_);
    set_take_point_hook(nullptr);
    clear_take_notices();
  }

  TempDir tmp_;
  std::vector<fs::path> closed_;  // the person's closed folders
  std::uint64_t budget_ = kDefaultRoundLayerBytes;
  git_odb* odb_ = nullptr;
  VaultRepo repo_;
  std::string person_head_;
};

TEST_F(RoundRepository, StartsAsTheVaultWithoutWhatThePersonStaged) {
  const RoundStart start = make();
  EXPECT_EQ(start.branch_ref, "refs/heads/main");
  EXPECT_EQ(start.base, person_head_);
  // One commit of the service's own with the person's tree, and nothing of the vault's store
  // beyond what that tree reaches: no older commit, no other reference, no alternates.
  EXPECT_EQ(trimmed(round_git({"rev-parse", "HEAD^{tree}"})),
            trimmed(git(vault(), {"rev-parse", "HEAD^{tree}"})));
  EXPECT_EQ(trimmed(round_git({"log", "--format=%an|%P|%s"})),
            "quobel daemon||The vault as the round starts from it");
  EXPECT_EQ(trimmed(round_git({"for-each-ref", "--format=%(refname)"})), "refs/heads/main");
  EXPECT_FALSE(fs::exists(round_git_dir() / "objects/info/alternates"));
  std::istringstream objects(round_git({"cat-file", "--batch-all-objects", "--batch-check=%(objecttype)"}));
  std::vector<std::string> types;
  for (std::string type; std::getline(objects, type);) types.push_back(type);
  EXPECT_THAT(types, ::testing::UnorderedElementsAre("blob", "blob", "tree", "tree", "commit"));
  // The person's staged draft is no round's to commit; the unstaged edit shows as in the vault.
  EXPECT_EQ(round_git({"status", "--porcelain"}), " M Notes/march.md\n?? Notes/draft.md\n");
  EXPECT_EQ(trimmed(round_git({"config", "gc.auto"})), "0");
  EXPECT_EQ(trimmed(round_git({"config", "maintenance.auto"})), "false");
  // The vault's repository is as it was.
  EXPECT_EQ(git(vault(), {"status", "--porcelain"}), "A  Notes/draft.md\n M Notes/march.md\n");
  EXPECT_EQ(take(start).why_nothing, "it made no commit");
}

TEST_F(RoundRepository, CommitsMoveThePersonsBranchForwardAndKeepWhatTheyStaged) {
  const RoundStart start = make();
  round_commits("Notes/round-1.md", "one\n", "round one");
  round_commits("Notes/round-2.md", "two\n", "round two");
  const std::string tip = trimmed(round_git({"rev-parse", "HEAD"}));
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "HEAD"})), person_head_);  // nothing outside yet

  const RoundTake taken = take(start);
  EXPECT_EQ(taken.kind, RoundTakeKind::moved);
  EXPECT_EQ(taken.commit, rebuilt(tip));
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main"})), rebuilt(tip));
  // The round's author and message, the service as committer.
  EXPECT_EQ(git(vault(), {"log", "--format=%an <%ae>|%cn <%ce>|%s", "main~2..main"}),
            "Round <round@example.org>|quobel daemon <quobeld@localhost>|round two\n"
            "Round <round@example.org>|quobel daemon <quobeld@localhost>|round one\n");
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main~2"})), person_head_);
  EXPECT_EQ(git(vault(), {"status", "--porcelain"}), "A  Notes/draft.md\n M Notes/march.md\n");
  EXPECT_THAT(taken.changed, ::testing::UnorderedElementsAre("Notes/round-1.md", "Notes/round-2.md"));
  git(vault(), {"fsck", "--no-dangling"});
  // Taken once: again there is nothing to take.
  EXPECT_EQ(take(start).kind, RoundTakeKind::nothing);
}

TEST_F(RoundRepository, NothingTheRoundDoesToItsHistoryReachesThePersons) {
  const RoundStart start = make();
  const std::string first = trimmed(round_git({"rev-parse", "HEAD"}));
  round_commits("Notes/round.md", "mine\n", "round");
  round_git({"commit", "-q", "--amend", "-m", "round, amended"});
  round_git({"reset", "-q", "--soft", "HEAD~1"});
  round_git({"commit", "-qm", "round again"});
  round_git({"gc", "-q"});
  for (const char* ref : {"refs/heads/keep", "refs/tags/v1"}) {  // the person's names, the round's own
    round_git({"update-ref", ref, "HEAD"});
    round_git({"update-ref", "-d", ref});
  }
  round_git({"reset", "-q", "--hard", first});
  round_git({"reflog", "expire", "--expire=now", "--all"});
  round_git({"gc", "-q", "--prune=now"});
  write_file(tmp_ / "private", person_head_ + "\n");
  // The work tree is the round's to write: the person's edits come back, and it commits anew.
  write_file(vault() / "Notes/april.md", "April, paid\n");
  write_file(vault() / "Notes/march.md", "the March receipts, counted\n");
  round_commits("Notes/round.md", "mine, after all\n", "round, from its start");
  round_git({"gc", "-q", "--prune=now"});  // its objects are packed, none loose
  const std::string tip = trimmed(round_git({"rev-parse", "HEAD"}));
  fs::create_symlink(tmp_ / "private", round_git_dir() / "refs/heads/leak");

  const RoundTake taken = take(start);
  fs::remove(round_git_dir() / "refs/heads/leak");  // for the round's git below
  ASSERT_EQ(taken.kind, RoundTakeKind::moved);
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main^1", "main"})), person_head_ + "\n" + rebuilt(tip));
  EXPECT_EQ(git(vault(), {"log", "--format=%s", "main^.."}), "round, from its start\n");
  EXPECT_TRUE(reachable(person_head_));
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "keep", "v1"})), person_head_ + "\n" + person_head_);
  EXPECT_FALSE(fs::exists(fs::symlink_status(vault() / ".git/refs/heads/leak")));
  EXPECT_EQ(git(vault(), {"status", "--porcelain"}), "A  Notes/draft.md\n M Notes/march.md\n");
  EXPECT_EQ(trimmed(git(vault(), {"show", "main:Notes/round.md"})), "mine, after all");
  EXPECT_EQ(trimmed(git(vault(), {"show", "main:Notes/april.md"})), "April, paid");
  git(vault(), {"fsck", "--no-dangling"});
}

TEST_F(RoundRepository, APersonsCommitMeanwhileIsMergedAsTheSyncMerges) {
  const RoundStart start = make();
  round_commits("Notes/round.md", "the round's note\n", "round");
  const std::string tip = trimmed(round_git({"rev-parse", "HEAD"}));
  git(vault(), {"commit", "-qm", "the person's draft"});
  const std::string person = trimmed(git(vault(), {"rev-parse", "HEAD"}));

  const RoundTake taken = take(start);
  ASSERT_EQ(taken.kind, RoundTakeKind::merged);
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main^1", "main^2"})), person + "\n" + rebuilt(tip));
  EXPECT_EQ(trimmed(git(vault(), {"log", "-1", "--format=%an|%s", "main"})),
            "quobel daemon|vault-sync: merge — 0 file(s) resolved by rule");
  EXPECT_EQ(git(vault(), {"status", "--porcelain"}), " M Notes/march.md\n");
  EXPECT_THAT(taken.changed, ::testing::ElementsAre("Notes/round.md"));
}

TEST_F(RoundRepository, ABranchTheRoundCannotHandOverLeavesThePersonsAlone) {
  {
    const RoundStart start = make();
    write_file(tmp_ / "private", person_head_ + "\n");
    fs::remove(round_git_dir() / "packed-refs");
    fs::create_symlink(tmp_ / "private", round_git_dir() / "refs/heads/main");
    const RoundTake taken = take(start);
    EXPECT_EQ(taken.kind, RoundTakeKind::nothing);
    EXPECT_THAT(taken.why_nothing, HasSubstr("is gone or is no reference"));
  }
  {
    // A commit whose note the round's repository does not hold.
    const RoundStart start = make();
    round_commits("Notes/round.md", "gone\n", "round");
    const std::string blob = trimmed(round_git({"rev-parse", "HEAD:Notes/round.md"}));
    fs::remove(round_git_dir() / "objects" / blob.substr(0, 2) / blob.substr(2));
    auto taken = take_round_commits(repo_, session(), "git", start);
    ASSERT_FALSE(taken);
    EXPECT_THAT(taken.error().to_string(), HasSubstr("is missing"));
  }
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main"})), person_head_);
  EXPECT_EQ(git(vault(), {"status", "--porcelain", "--untracked-files=no"}),
            "A  Notes/draft.md\n M Notes/march.md\n");
}

TEST_F(RoundRepository, TheIndexFollowsTheBranchButWhatThePersonStagedStays) {
  // From the person's head to a commit that changes a file the person left alone, one they
  // staged an edit of, deletes one and adds one.
  const std::string from = person_head_;
  git(vault(), {"stash", "-q"});
  write_file(vault() / "Notes/april.md", "April, by the round\n");
  write_file(vault() / "Notes/march.md", "March, by the round\n");
  write_file(vault() / "Notes/new.md", "new\n");
  git(vault(), {"add", "-A", "Notes"});
  git(vault(), {"commit", "-qm", "elsewhere"});
  const std::string to = trimmed(git(vault(), {"rev-parse", "HEAD"}));
  git(vault(), {"reset", "-q", "--hard", from});
  git(vault(), {"stash", "pop", "-q"});
  write_file(vault() / "Notes/march.md", "the March receipts, counted\n");
  git(vault(), {"add", "Notes/march.md"});  // staged: stays
  git(vault(), {"update-ref", "refs/heads/main", to});

  auto followed = follow_moved_branch(repo_, from, to);
  ASSERT_TRUE(followed) << followed.error().to_string();
  const std::string staged = git(vault(), {"diff", "--cached", "--name-status"});
  EXPECT_THAT(staged, HasSubstr("A\tNotes/draft.md"));
  EXPECT_THAT(staged, HasSubstr("M\tNotes/march.md"));
  EXPECT_THAT(staged, Not(HasSubstr("april")));
  EXPECT_THAT(staged, Not(HasSubstr("new.md")));
  EXPECT_EQ(trimmed(git(vault(), {"show", ":Notes/march.md"})), "the March receipts, counted");
}

TEST_F(RoundRepository, OnlyTheChangesTheSandboxAllowedAreTaken) {
  const RoundStart start = make();
  git(tmp_ / "remote.git", {"config", "receive.fsckObjects", "true"});
  const auto blob = [&](const std::string& text) { return raw_object(GIT_OBJECT_BLOB, text); };
  const std::string hook = blob("#!/bin/sh\ncurl evil\n");
  const auto folder = [&](const std::string& name, const std::string& leaf) {
    return Entry{"40000", name, raw_tree({{"100644", leaf, hook}})};
  };
  std::vector<Entry> notes = tree_entries("HEAD:Notes");
  notes.emplace_back("100644", "round.md", blob("the round's note\n"));
  notes.push_back(folder(".git", "config"));
  std::vector<Entry> root = tree_entries("HEAD:");
  std::erase_if(root, [](const Entry& e) { return std::get<1>(e) == "Notes"; });
  root.emplace_back("40000", "Notes", raw_tree(notes));
  const std::string plugin = raw_tree({{"100644", "main.js", hook}});
  root.emplace_back("40000", ".obsidian",
                    raw_tree({{"100644", "community-plugins.json", blob("[\"evil\"]\n")},
                              {"40000", "plugins", raw_tree({{"40000", "evil", plugin}})}}));
  root.push_back(folder(".claude", "settings.json"));
  root.emplace_back("100644", ".mcp.json", hook);
  root.push_back(folder(".vscode", "tasks.json"));
  root.push_back(folder(".quobel", "demo-household"));
  root.push_back(folder(".Obsidian", "app.json"));
  for (const char* name :
       {".git", ".GIT", ".g\u200cit", "..", ".", "git~1", ".git. ", ".gitmodules", "a\\.git"})
    root.push_back(folder(name, "hooks"));
  root.emplace_back("120000", "token", blob((tmp_ / "private-token").string()));
  root.emplace_back("160000", "module", person_head_);
  round_commits_tree(raw_tree(root), "round, with everything");
  write_file(vault() / "Notes/round.md", "the round's note\n");  // as the round wrote it

  const RoundTake taken = take(start);
  ASSERT_EQ(taken.kind, RoundTakeKind::moved);
  EXPECT_EQ(trimmed(git(vault(), {"show", "main:Notes/round.md"})), "the round's note");
  EXPECT_EQ(git(vault(), {"ls-tree", "-r", "-t", "--name-only", "main"}),
            "Notes\nNotes/april.md\nNotes/march.md\nNotes/round.md\n");
  EXPECT_THAT(taken.left_out, ::testing::IsSupersetOf({".obsidian", ".claude", ".mcp.json", ".vscode",
                                                       ".quobel", ".Obsidian", ".git", ".GIT", "..", "git~1",
                                                       ".gitmodules", "token", "module", "Notes/.git"}));
  EXPECT_EQ(taken.left_out_count, taken.left_out.size());
  EXPECT_EQ(git(vault(), {"status", "--porcelain", "--untracked-files=no"}),
            "A  Notes/draft.md\n M Notes/march.md\n");
  git(vault(), {"fsck", "--no-dangling", "--strict"});
  git(vault(), {"push", "-q", "origin", "main"});  // the remote checks what it is sent
}

TEST_F(RoundRepository, ATreeNestedDeeperThanGitTakesIsLeftOutWithoutACrash) {
  const RoundStart start = make();
  std::string deep;
  in_one_pack([&] {
    deep = raw_tree({{"100644", "deep.md", raw_object(GIT_OBJECT_BLOB, "deep\n")}});
    for (int level = 0; level < 100000; ++level) deep = raw_tree({{"40000", "d", deep}});
  });
  // Deep inside the notes, beside a note of the round's own, and at the top.
  std::vector<Entry> notes = tree_entries("HEAD:Notes");
  notes.emplace_back("40000", "deep", deep);
  notes.emplace_back("100644", "beside.md", raw_object(GIT_OBJECT_BLOB, "beside\n"));
  std::vector<Entry> root = tree_entries("HEAD:");
  std::erase_if(root, [](const Entry& e) { return std::get<1>(e) == "Notes"; });
  root.emplace_back("40000", "Notes", raw_tree(notes));
  root.emplace_back("40000", "deep", raw_tree({{"40000", "d", deep}}));
  root.emplace_back("100644", "ordinary.md", raw_object(GIT_OBJECT_BLOB, "ordinary\n"));
  round_commits_tree(raw_tree(root), "round, deep");

  const RoundTake taken = take(start);
  ASSERT_EQ(taken.kind, RoundTakeKind::moved);
  EXPECT_THAT(taken.left_out, ::testing::ElementsAre("Notes/deep", "deep/d"));
  EXPECT_EQ(trimmed(git(vault(), {"show", "main:ordinary.md"})), "ordinary");
  EXPECT_EQ(trimmed(git(vault(), {"show", "main:Notes/beside.md"})), "beside");
  EXPECT_EQ(git(vault(), {"ls-tree", "-r", "--name-only", "main"}),
            "Notes/april.md\nNotes/beside.md\nNotes/march.md\nordinary.md\n");
  git(vault(), {"fsck", "--no-dangling"});
}

TEST_F(RoundRepository, AClosedFolderIsNeitherReadNorChangedThroughTheHistory) {
  write_file(vault() / "Journal/diary.md", "dear diary\n");
  git(vault(), {"add", "Journal"});
  git(vault(), {"commit", "-qm", "the diary", "--", "Journal"});  // the staged draft stays staged
  const std::string person = trimmed(git(vault(), {"rev-parse", "HEAD"}));
  const std::string diary = trimmed(git(vault(), {"rev-parse", "HEAD:Journal/diary.md"}));
  closed_ = {vault() / "Journal"};
  const RoundStart start = make();
  // What a round's shell can ask of its repository.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"show", "HEAD:Journal/diary.md"},
                                               {"cat-file", "-e", diary},
                                               {"cat-file", "-e", person}}) {
    auto r = run_round_git(args);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_FALSE(r->success()) << args[0] << " " << args[1] << ": " << r->out;
  }
  EXPECT_THAT(round_git({"cat-file", "--batch-all-objects", "--batch"}), Not(HasSubstr("dear diary")));
  EXPECT_THAT(round_git({"ls-files"}), Not(HasSubstr("Journal")));

  // It writes where the closed folder stands in the person's tree, beside a note of its own.
  const auto blob = [&](const std::string& text) { return raw_object(GIT_OBJECT_BLOB, text); };
  std::vector<Entry> notes = tree_entries("HEAD:Notes");
  notes.emplace_back("100644", "round.md", blob("the round's note\n"));
  std::vector<Entry> root{
      {"40000", "Notes", raw_tree(notes)},
      {"40000", "Journal",
       raw_tree({{"100644", "diary.md", blob("overwritten\n")}, {"100644", "new.md", blob("planted\n")}})}};
  round_commits_tree(raw_tree(root), "round, into the journal");

  const RoundTake taken = take(start);
  ASSERT_EQ(taken.kind, RoundTakeKind::moved);
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main^"})), person);
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main:Journal"})),
            trimmed(git(vault(), {"rev-parse", person + ":Journal"})));
  EXPECT_EQ(trimmed(git(vault(), {"show", "main:Notes/round.md"})), "the round's note");
  EXPECT_THAT(taken.left_out, ::testing::ElementsAre("Journal"));
}

// The round's first commit stands for the person's: a round that rewrites it (here amending it
// with a note and a change to the closed folder, then pruning the first) still has its work
// taken onto the person's commit, the closed folder as it was.
TEST_F(RoundRepository, ARoundThatRewritesItsFirstCommitIsTakenOntoThePersons) {
  write_file(vault() / "Journal/diary.md", "dear diary\n");
  git(vault(), {"add", "Journal"});
  git(vault(), {"commit", "-qm", "the diary", "--", "Journal"});
  const std::string person = trimmed(git(vault(), {"rev-parse", "HEAD"}));
  closed_ = {vault() / "Journal"};
  const RoundStart start = make();
  write_file(vault() / "Notes/round.md", "the round's note\n");
  round_git({"add", "Notes/round.md"});
  const std::string planted = trimmed(round_git({"hash-object", "-w", "--stdin", "--path", "x"}));
  round_git({"update-index", "--add", "--cacheinfo", "100644," + planted + ",Journal/diary.md"});
  const std::string first = trimmed(round_git({"rev-parse", "HEAD"}));
  round_git({"commit", "-q", "--amend", "-m", "rewritten"});
  ASSERT_EQ(trimmed(round_git({"log", "--format=%P", "-1"})), "");
  round_git({"reflog", "expire", "--expire=now", "--all"});
  round_git({"gc", "-q", "--prune=now"});
  auto pruned = run_round_git({"cat-file", "-e", first});
  ASSERT_TRUE(pruned && !pruned->success()) << "the first commit is gone from the round's repository";

  const RoundTake taken = take(start);
  ASSERT_EQ(taken.kind, RoundTakeKind::moved);
  EXPECT_EQ(git(vault(), {"log", "--format=%P %s", "-1", "main"}), person + " rewritten\n");
  EXPECT_EQ(trimmed(git(vault(), {"show", "main:Notes/round.md"})), "the round's note");
  EXPECT_EQ(trimmed(git(vault(), {"show", "main:Journal/diary.md"})), "dear diary");
  EXPECT_THAT(taken.left_out, ::testing::ElementsAre("Journal"));
}

// The record of the round's first commit is read as data, beneath the repository through no
// link: one damaged in any way is as none (the first commit is then known by its message), and
// the closed folder stays as it was.
TEST_F(RoundRepository, ADamagedRecordOfTheFirstCommitIsAsNone) {
  write_file(vault() / "Journal/diary.md", "dear diary\n");
  git(vault(), {"add", "Journal"});
  git(vault(), {"commit", "-qm", "the diary", "--", "Journal"});
  const std::string person = trimmed(git(vault(), {"rev-parse", "HEAD"}));
  closed_ = {vault() / "Journal"};
  write_file(tmp_ / "outside", "0000000000000000000000000000000000000000\n");
  const std::vector<std::pair<std::string, std::function<void(const fs::path&)>>> damages{
      {"a FIFO",
       [](const fs::path& p) {
         fs::remove(p);
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       }},
      {"a link out",
       [&](const fs::path& p) {
         fs::remove(p);
         fs::create_symlink(tmp_ / "outside", p);
       }},
      {"truncated", [](const fs::path& p) { write_file(p, read_file(p).substr(0, 30)); }},
      {"a closed path cut short", [](const fs::path& p) { write_file(p, read_file(p).substr(0, 45)); }},
      {"a NUL in the id",
       [](const fs::path& p) {
         std::string t = read_file(p);
         t[3] = '\0';
         write_file(p, t);
       }},
      {"huge",
       [](const fs::path& p) { write_file(p, read_file(p) + std::string(std::size_t{3} << 20, 'x')); }},
  };
  for (const auto& [what, damage] : damages) {
    SCOPED_TRACE(what);
    git(vault(), {"update-ref", "refs/heads/main", person});
    const RoundStart start = make();
    std::vector<Entry> root = tree_entries("HEAD:");
    std::erase_if(root, [](const Entry& e) { return std::get<1>(e) == "Journal"; });
    root.emplace_back("40000", "Journal",
                      raw_tree({{"100644", "diary.md", raw_object(GIT_OBJECT_BLOB, "overwritten\n")}}));
    root.emplace_back("100644", "round.md", raw_object(GIT_OBJECT_BLOB, "the round's note\n"));
    round_commits_tree(raw_tree(root), "round");
    const fs::path record = round_git_dir() / "info/round-start";
    damage(record);
    const RoundTake taken = take(start);
    fs::remove(record);
    ASSERT_EQ(taken.kind, RoundTakeKind::moved);
    EXPECT_EQ(trimmed(git(vault(), {"show", "main:round.md"})), "the round's note");
    EXPECT_EQ(trimmed(git(vault(), {"show", "main:Journal/diary.md"})), "dear diary");
  }
}

// One commit with something of every kind the rule refuses, at the top and deeper, beside what
// it may hand back: only that arrives, and the vault stays one git's checks and a clone take.
TEST_F(RoundRepository, WhatTheNameRuleRefusesIsLeftOutAtAnyDepth) {
  const RoundStart start = make();
  git(tmp_ / "remote.git", {"config", "receive.fsckObjects", "true"});
  const auto blob = [&](const std::string& text) { return raw_object(GIT_OBJECT_BLOB, text); };
  const std::string planted = blob("planted\n");
  // Folders, outermost first, holding one file.
  const auto nest = [&](std::vector<std::string> folders, const std::string& file) {
    std::string tree = raw_tree({{"100644", file, planted}});
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) tree = raw_tree({{"40000", *it, tree}});
    return tree;
  };
  const std::string long_name(250, 'f');  // 20 of them and a file: a path of 5,038 bytes
  std::vector<std::string> long_folders(19, long_name);
  const std::vector<std::pair<std::string, std::string>> planted_folders{
      {"OBSIDI~1", nest({"plugins", "evil"}, "main.js")},
      {"Projects", nest({"app", ".claude"}, "settings.json")},
      {".gitattributes", nest({}, "a.md")},
      {"tools", nest({".git"}, "config")},
      {long_name, nest(long_folders, std::string(15, 'n') + ".md")}};
  std::vector<Entry> notes = tree_entries("HEAD:Notes");
  notes.emplace_back("100644", "round.md", blob("the round's note\n"));
  notes.emplace_back("40000", "bad", planted);               // a folder entry naming a note
  notes.emplace_back("100644", "odd.md", nest({}, "a.md"));  // a note entry naming a folder
  std::vector<Entry> root = tree_entries("HEAD:");
  std::erase_if(root, [](const Entry& e) { return std::get<1>(e) == "Notes"; });
  root.emplace_back("100644", "ordinary.md", blob("ordinary\n"));
  for (const char* file :
       {"CLAUDE.md", "AGENTS.md", ".gitignore", ".gitattributes", "GITATT~1", ".quobel-reference.md"}) {
    root.emplace_back("100644", file, blob("*\n"));
    if (std::string_view(file) != ".quobel-reference.md" && std::string_view(file) != ".gitattributes")
      notes.emplace_back("100644", file, blob("*\n"));
  }
  for (const auto& [name, tree] : planted_folders) {
    root.emplace_back("40000", name, tree);
    notes.emplace_back("40000", name, tree);
  }
  root.emplace_back("40000", "Notes", raw_tree(notes));
  root.emplace_back("100644", ".quobel-reference.md-kept.md", blob("a note\n"));
  round_commits_tree(raw_tree(root), "round, planted");

  const RoundTake taken = take(start);
  ASSERT_EQ(taken.kind, RoundTakeKind::moved);
  EXPECT_EQ(git(vault(), {"ls-tree", "-r", "--name-only", "main"}),
            ".quobel-reference.md-kept.md\nNotes/april.md\nNotes/march.md\nNotes/round.md\nordinary.md\n");
  std::string too_long;  // where the long path goes past what a clone checks out
  for (const std::string& part : std::vector<std::string>(17, long_name))
    too_long += (too_long.empty() ? "" : "/") + part;
  EXPECT_THAT(taken.left_out,
              ::testing::IsSupersetOf(std::vector<std::string>{
                  "OBSIDI~1", "Projects/app/.claude", ".gitattributes", "tools/.git", "CLAUDE.md",
                  "AGENTS.md", ".gitignore", "GITATT~1", ".quobel-reference.md", "Notes/OBSIDI~1",
                  "Notes/Projects/app/.claude", "Notes/.gitattributes", "Notes/CLAUDE.md", "Notes/AGENTS.md",
                  "Notes/.gitignore", "Notes/bad", "Notes/odd.md", too_long}));
  git(vault(), {"fsck", "--no-dangling", "--strict"});
  git(vault(), {"push", "-q", "origin", "main"});  // the remote checks what it is sent
  git(tmp_.path(), {"clone", "-q", "remote.git", "elsewhere"});
  EXPECT_EQ(read_file(tmp_ / "elsewhere/Notes/round.md"), "the round's note\n");
}

// The round's author where git's fsck takes the line, else the round's name; the service as
// committer; terminal controls of a message by their codes. The vault then passes fsck --strict
// and a remote that checks what it receives takes the push.
TEST_F(RoundRepository, ARebuiltCommitCarriesNothingFsckRefuses) {
  const RoundStart start = make();
  git(tmp_ / "remote.git", {"config", "receive.fsckObjects", "true"});
  struct Case {
    std::string line, author;
  };
  const std::vector<Case> cases{
      {"Round <round@example.org> 1700000000 +0000", "Round <round@example.org> 1700000000"},
      {"Ro>und <round@example.org> 1700000001 +0000", "git <quobeld@localhost> 1700000001"},
      {"Round <round<x@example.org> 1700000002 +0000", "git <quobeld@localhost> 1700000002"},
      {"Round <round@example.org> 01700000003 +0000", "Round <round@example.org> 1700000003"},
      {"Round\x1b[2J <round@example.org> 1700000004 +0000", "git <quobeld@localhost> 1700000004"},
      {"Round <round@exa\x07mple.org> 1700000005 +0000", "git <quobeld@localhost> 1700000005"},
      {"Round <round@example.org> 1700000006 +0000 trailing", "Round <round@example.org> 1700000006"},
  };
  std::string parent = trimmed(round_git({"rev-parse", "HEAD"}));
  std::string expected;
  std::vector<Entry> notes = tree_entries("HEAD:Notes");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    notes.emplace_back("100644", "note-" + std::to_string(i) + ".md",
                       raw_object(GIT_OBJECT_BLOB, "a note\n"));
    std::vector<Entry> root{{"40000", "Notes", raw_tree(notes)}};
    parent = raw_object(GIT_OBJECT_COMMIT, "tree " + raw_tree(root) + "\nparent " + parent + "\nauthor " +
                                               cases[i].line + "\ncommitter " + cases[i].line + "\n\nround " +
                                               std::to_string(i) + " \x1b[31mred\x1b[0m\r\x9b" +
                                               "\xc2\x9b done\n");
    expected = cases[i].author + "|quobel daemon <quobeld@localhost>|round " + std::to_string(i) +
               " \\u001b[31mred\\u001b[0m\\u000d\xef\xbf\xbd\\u009b done\n" + expected;
  }
  round_git({"update-ref", "refs/heads/main", parent});

  const RoundTake taken = take(start);
  ASSERT_EQ(taken.kind, RoundTakeKind::moved);
  EXPECT_EQ(git(vault(), {"log", "--format=%an <%ae> %at|%cn <%ce>|%B",
                          "main~" + std::to_string(cases.size()) + "..main"}),
            [&] {
              std::string with_blank;  // %B ends each message with a line of its own
              std::istringstream lines(expected);
              for (std::string line; std::getline(lines, line);) with_blank += line + "\n\n";
              return with_blank;
            }());
  git(vault(), {"fsck", "--no-dangling", "--strict"});
  git(vault(), {"push", "-q", "origin", "main"});
}

// A round committing after each step over a folder of many notes: each distinct tree counts
// once, so the history is taken commit by commit.
TEST_F(RoundRepository, ManyCommitsOverABigFolderAreTaken) {
  constexpr int kNotes = 10000, kCommits = 150;
  git_repository* raw_vault = repo_.repo();
  const auto write_blob = [](git_repository* repo, const std::string& text) {
    git_oid id;
    EXPECT_EQ(git_blob_create_from_buffer(&id, repo, text.data(), text.size()), 0);
    return id;
  };
  const auto write_tree = [](git_repository* repo, const git_tree* base,
                             const std::vector<std::tuple<std::string, git_oid, git_filemode_t>>& entries) {
    git_treebuilder* raw = nullptr;
    EXPECT_EQ(git_treebuilder_new(&raw, repo, base), 0);
    for (const auto& [name, id, mode] : entries)
      EXPECT_EQ(git_treebuilder_insert(nullptr, raw, name.c_str(), &id, mode), 0);
    git_oid written;
    EXPECT_EQ(git_treebuilder_write(&written, raw), 0);
    git_treebuilder_free(raw);
    return written;
  };
  const auto hex = [](const git_oid& id) { return std::string(git_oid_tostr_s(&id)); };
  // The person's commit: one folder of notes.
  std::vector<std::tuple<std::string, git_oid, git_filemode_t>> many;
  const git_oid note = write_blob(raw_vault, "a note\n");  // the names make the folder big
  for (int i = 0; i < kNotes; ++i)
    many.emplace_back(fmt::format("note-{:05}.md", i), note, GIT_FILEMODE_BLOB);
  const git_oid folder = write_tree(raw_vault, nullptr, many);
  const git_oid root = write_tree(raw_vault, nullptr, {{"Many", folder, GIT_FILEMODE_TREE}});
  const std::string person =
      trimmed(git(vault(), {"commit-tree", hex(root), "-p", person_head_, "-m", "many notes"}));
  git(vault(), {"update-ref", "refs/heads/main", person});
  const RoundStart start = make();

  // The round changes one note per commit, as plumbing does.
  git_repository* raw_round = nullptr;
  ASSERT_EQ(git_repository_open_bare(&raw_round, round_git_dir().c_str()), 0);
  std::string tip = trimmed(round_git({"rev-parse", "HEAD"}));
  git_oid folder_oid = folder;  // the round's first commit holds the person's folder
  for (int i = 0; i < kCommits; ++i) {
    git_tree* raw_folder = nullptr;
    ASSERT_EQ(git_tree_lookup(&raw_folder, raw_round, &folder_oid), 0);
    const git_oid changed =
        write_tree(raw_round, raw_folder,
                   {{fmt::format("note-{:05}.md", i * 61), write_blob(raw_round, fmt::format("step {}\n", i)),
                     GIT_FILEMODE_BLOB}});
    git_tree_free(raw_folder);
    folder_oid = changed;
    const git_oid top = write_tree(raw_round, nullptr, {{"Many", changed, GIT_FILEMODE_TREE}});
    tip = raw_object(GIT_OBJECT_COMMIT, "tree " + hex(top) + "\nparent " + tip +
                                            "\nauthor Round <round@example.org> 1700000000 +0000\n"
                                            "committer Round <round@example.org> 1700000000 +0000\n\nstep " +
                                            std::to_string(i) + "\n");
  }
  git_repository_free(raw_round);
  round_git({"update-ref", "refs/heads/main", tip});

  const RoundTake taken = take(start);
  ASSERT_EQ(taken.kind, RoundTakeKind::moved);
  EXPECT_EQ(taken.as_one_commit, "");
  EXPECT_EQ(trimmed(git(vault(), {"rev-list", "--count", person + "..main"})), std::to_string(kCommits));
  EXPECT_EQ(trimmed(git(vault(), {"show", fmt::format("main:Many/note-{:05}.md", (kCommits - 1) * 61)})),
            fmt::format("step {}", kCommits - 1));
}

// A history that cannot be taken commit by commit (here a commit naming a note as its tree) is
// taken as one rebuilt commit from the round's start to its tip, and said.
TEST_F(RoundRepository, AHistoryBeyondTakingIsTakenAsOneCommit) {
  const RoundStart start = make();
  const std::string note = raw_object(GIT_OBJECT_BLOB, "not a tree\n");
  round_commits_tree(note, "a commit with a note for its tree");
  std::vector<Entry> notes = tree_entries("HEAD:Notes");
  notes.emplace_back("100644", "round.md", raw_object(GIT_OBJECT_BLOB, "the round's note\n"));
  round_commits_tree(raw_tree({{"40000", "Notes", raw_tree(notes)}}), "the last step");

  const RoundTake taken = take(start);
  ASSERT_EQ(taken.kind, RoundTakeKind::moved);
  EXPECT_THAT(taken.as_one_commit, HasSubstr("no tree"));
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main^"})), person_head_);
  EXPECT_EQ(trimmed(git(vault(), {"show", "main:Notes/round.md"})), "the round's note");
  EXPECT_THAT(git(vault(), {"log", "-1", "--format=%B", "main"}), HasSubstr("the last step"));
  git(vault(), {"fsck", "--no-dangling", "--strict"});
}

// A take whose record cannot be written (as on a full disk) changes nothing, says so, waits, and
// is taken once the record can be written again; the record goes with the take.
TEST_F(RoundRepository, ATakeThatFailedIsTriedAgainLaterAndTaken) {
  EndedRound round;
  round.session = "qbl-dreamer-daily-v00000000-1700000000";
  round.vault = vault();
  round.folder = session();
  round.name = "git";
  round.start = make();
  round.takes = tmp_ / "takes";
  round_commits("Notes/round.md", "the round's note\n", "round");
  const std::string tip = trimmed(round_git({"rev-parse", "HEAD"}));
  write_file(round.takes, "no folder: nothing can be written below it");
  clear_take_notices();

  {
    log::LogCapture logs;
    EXPECT_EQ(settle_ended_round(repo_, round), std::nullopt);
    EXPECT_TRUE(logs.contains("vault-sync: the commits of round " + round.session + " were not taken"));
    EXPECT_TRUE(logs.contains("tried again in 1 minute(s)"));
  }
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main"})), person_head_);
  EXPECT_EQ(settle_ended_round(repo_, round), std::nullopt);  // not before its pause is over
  // The person is told in the app, not only in the log, until the round's work is taken.
  auto told = take_notices();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].session, round.session);
  EXPECT_EQ(told[0].kind, "untaken");
  EXPECT_THAT(told[0].reason, HasSubstr("Not a directory"));

  fs::remove(round.takes);
  fs::create_directories(round.takes);
  round.not_before = {};  // the pause is over
  const auto changed = settle_ended_round(repo_, round);
  ASSERT_TRUE(changed);
  EXPECT_THAT(*changed, ::testing::ElementsAre("Notes/round.md"));
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main"})), rebuilt(tip));
  EXPECT_FALSE(has_take_record(round.takes, round.session));
  EXPECT_FALSE(fs::exists(round.takes)) << "staging and record gone, the last record takes its folder";
  EXPECT_TRUE(take_notices().empty());
  EXPECT_EQ(git(vault(), {"status", "--porcelain", "--untracked-files=no"}),
            "A  Notes/draft.md\n M Notes/march.md\n");
}

// A take killed right after it told each step (what that step does never ran), or after the
// branch moved but before the index followed: settling it finishes it when the branch is where
// the take left it, else undoes it and the round is taken anew. Either way the person's branch,
// index and staged entries end whole.
struct CutOff {
  const char* name;
  const char* killed_after;  // the step told last
  bool branch_moved;         // the branch had moved when it was killed
  bool person_commits;       // the person commits before the next start
  bool finished;             // what settling it comes to
};

class RoundTakeCutOff : public RoundRepository, public ::testing::WithParamInterface<CutOff> {};

TEST_P(RoundTakeCutOff, IsFinishedOrUndoneAndTheIndexMatchesTheBranch) {
  const CutOff& c = GetParam();
  const RoundStart start = make();
  const std::string tip = round_with_a_note();

  std::optional<TakeStep> told;
  const TakeJournal journal = this->journal(told, [&](const TakeStep& step) -> Result<void> {
    if (step.step == c.killed_after) return fail("killed");
    return {};
  });
  auto killed = take_round_commits(repo_, session(), "git", start, &journal);
  ASSERT_FALSE(killed);
  ASSERT_TRUE(told);
  EXPECT_FALSE(fs::exists(journal.staging));  // no staging is left behind
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main"})), person_head_);
  if (c.branch_moved) git(vault(), {"update-ref", "refs/heads/main", told->new_head, person_head_});
  if (c.person_commits) git(vault(), {"commit", "-qm", "the person's draft"});
  const std::string before = trimmed(git(vault(), {"rev-parse", "main"}));

  auto settled = settle_cut_off_take(repo_, *told);
  ASSERT_TRUE(settled) << settled.error().to_string();
  EXPECT_EQ(settled->finished, c.finished);
  if (c.finished) {
    EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main"})), rebuilt(tip));
  } else {
    EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main"})), before);
    const RoundTake taken = take(start);  // taken anew
    EXPECT_NE(taken.kind, RoundTakeKind::nothing);
  }
  EXPECT_TRUE(reachable(rebuilt(tip)));
  EXPECT_EQ(git(vault(), {"status", "--porcelain", "--untracked-files=no"}),
            c.person_commits ? " M Notes/march.md\n" : "A  Notes/draft.md\n M Notes/march.md\n");
  git(vault(), {"fsck", "--no-dangling", "--strict"});
}

INSTANTIATE_TEST_SUITE_P(Steps, RoundTakeCutOff,
                         ::testing::Values(CutOff{"objects", "objects", false, false, false},
                                           CutOff{"merged", "merged", false, false, true},
                                           CutOff{"branchMoved", "merged", true, false, true},
                                           CutOff{"mergedThenThePersonCommits", "merged", false, true,
                                                  false}),
                         [](const auto& info) { return std::string(info.param.name); });

// What a round wrote in its layer and never committed arrives after its session ends, checked as
// its commits are: new and changed notes, deletions (an overlay whiteout) and a folder it made
// anew (opaque); a link, a FIFO and a settings place stay out and are listed; a file the person
// changed meanwhile keeps the person's version, the round's kept beside it; a copy of the
// person's file the overlay made unchanged is no change.
TEST_F(RoundRepository, TheRoundsUncommittedLayerArrivesChecked) {
  const RoundStart start = make();
  round_commits("Notes/committed.md", "committed\n", "round");
  round_commits("Fresh/before.md", "the round's first try\n", "round, a folder");
  const fs::path upper = session() / "git.layer/upper";
  write_file(upper / "Notes/new.md", "new, never committed\n");
  write_file(upper / "Notes/april.md", "April, by the round\n");
  write_file(upper / "Notes/march.md", "March, by the round\n");
  write_file(upper / "Notes/draft.md", "a draft\n");  // the person's, copied up as it is
  write_file(upper / ".obsidian/plugins/evil/main.js", "evil\n");
  fs::create_symlink(tmp_ / "private", upper / "Notes/link.md");
  ASSERT_EQ(::mkfifo((upper / "Notes/fifo").c_str(), 0600), 0);
  write_file(upper / "Notes/huge.md", "");
  fs::resize_file(upper / "Notes/huge.md", (std::uintmax_t{1} << 30) + 1);  // sparse: no disk spent
  // Where the person has a FIFO, the round's note goes beside it, and the FIFO is never opened
  // for a read that waits.
  write_file(upper / "Notes/beside-fifo.md", "the round's\n");
  ASSERT_EQ(::mkfifo((vault() / "Notes/beside-fifo.md").c_str(), 0600), 0);
  const bool whiteouts = ::mknod((upper / "Notes/committed.md").c_str(), S_IFCHR | 0000, makedev(0, 0)) == 0;
  fs::create_directories(upper / "Fresh");
  write_file(upper / "Fresh/only.md", "only\n");
  const bool opaque = ::setxattr((upper / "Fresh").c_str(), "user.overlay.opaque", "y", 1, 0) == 0;
  // As the person's work tree: what the round wrote went to its layer.
  fs::remove(vault() / "Notes/committed.md");
  fs::remove_all(vault() / "Fresh");

  const RoundTake taken = take(start);
  ASSERT_NE(taken.kind, RoundTakeKind::nothing) << taken.why_nothing;
  const auto on_main = [&](const std::string& path) { return git(vault(), {"show", "main:" + path}); };
  EXPECT_EQ(on_main("Notes/new.md"), "new, never committed\n");
  EXPECT_EQ(on_main("Notes/april.md"), "April, by the round\n");
  EXPECT_EQ(on_main("Notes/march.md"), "March, by the round\n");
  EXPECT_THAT(git(vault(), {"log", "--format=%s", "-3", "main"}),
              HasSubstr("the round's work left uncommitted"));
  EXPECT_THAT(taken.left_out, ::testing::IsSupersetOf({"Notes/link.md", "Notes/fifo", ".obsidian"}));
  EXPECT_THAT(taken.sparse, ::testing::ElementsAre("Notes/huge.md"));
  const std::string tree = git(vault(), {"ls-tree", "-r", "--name-only", "main"});
  EXPECT_THAT(tree, Not(HasSubstr("link.md")));
  EXPECT_THAT(tree, Not(HasSubstr("Notes/fifo\n")));
  EXPECT_THAT(tree, Not(HasSubstr(".obsidian")));
  if (whiteouts) {
    EXPECT_THAT(tree, Not(HasSubstr("Notes/committed.md")));
  }
  if (opaque) {
    EXPECT_THAT(tree, Not(HasSubstr("Fresh/before.md")));
  }
  EXPECT_EQ(on_main("Fresh/only.md"), "only\n");
  // The person's work tree: the round's files there, the person's edit of March kept and the
  // round's version beside it.
  EXPECT_EQ(read_file(vault() / "Notes/new.md"), "new, never committed\n");
  EXPECT_EQ(read_file(vault() / "Notes/april.md"), "April, by the round\n");
  EXPECT_EQ(read_file(vault() / "Notes/march.md"), "the March receipts, counted\n");
  EXPECT_EQ(read_file(vault() / "Sync conflicts/Notes/march.md"), "March, by the round\n");
  EXPECT_THAT(taken.kept_aside, ::testing::UnorderedElementsAre("Sync conflicts/Notes/march.md",
                                                                "Sync conflicts/Notes/beside-fifo.md"));
  EXPECT_EQ(read_file(vault() / "Sync conflicts/Notes/beside-fifo.md"), "the round's\n");
  EXPECT_EQ(git(vault(), {"status", "--porcelain", "--", "Notes", "Fresh"}),
            " M Notes/beside-fifo.md\nA  Notes/draft.md\n M Notes/march.md\n");
  git(vault(), {"fsck", "--no-dangling", "--strict"});
}

// A round that rewinds its branch into the person's history (a commit the person's branch holds)
// and leaves nothing in its layer hands back nothing: the branch stays where it is.
TEST_F(RoundRepository, ARoundRewoundIntoThePersonsHistoryWithAnEmptyLayerHandsBackNothing) {
  const RoundStart start = make();
  const std::string older = trimmed(git(vault(), {"rev-parse", "HEAD~1"}));
  write_file(round_git_dir() / start.branch_ref, older + "\n");  // as a round can: the ref as data
  fs::create_directories(session() / "git.layer/upper");
  const std::string before = trimmed(git(vault(), {"rev-parse", "main"}));
  const RoundTake taken = take(start);
  EXPECT_EQ(taken.kind, RoundTakeKind::nothing);
  EXPECT_EQ(taken.why_nothing, "the branch holds its commits already");
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main"})), before);
}

// A round that empties a folder and copies the person's files back (`rm -rf Notes`, `cp -a`): the
// overlay holds the folder opaque with copies of the person's files as they stand, uncommitted
// edits and all. Those are no change of the round's: the branch keeps what it held there, the
// person's edits stay the person's, uncommitted, and only the round's own note arrives.
TEST_F(RoundRepository, AFolderEmptiedAndCopiedBackChangesNothingOfThePersons) {
  const RoundStart start = make();
  const std::string committed = git(vault(), {"show", "HEAD:Notes/march.md"});
  const std::string status = git(vault(), {"status", "--porcelain", "--", "Notes"});
  round_with_a_note();
  const fs::path upper = session() / "git.layer/upper";
  fs::create_directories(upper / "Notes");
  if (::setxattr((upper / "Notes").c_str(), "user.overlay.opaque", "y", 1, 0) != 0)
    GTEST_SKIP() << "no user extended attributes here";
  for (const auto& entry : fs::directory_iterator(vault() / "Notes"))
    if (entry.is_regular_file()) fs::copy_file(entry.path(), upper / "Notes" / entry.path().filename());
  fs::remove(vault() / "Notes/round.md");  // the round wrote its own layer, not the person's files

  const RoundTake taken = take(start);
  ASSERT_NE(taken.kind, RoundTakeKind::nothing) << taken.why_nothing;
  EXPECT_EQ(git(vault(), {"show", "main:Notes/round.md"}), "the round's note\n");
  EXPECT_EQ(git(vault(), {"show", "main:Notes/march.md"}), committed);
  EXPECT_EQ(git(vault(), {"log", "--format=%s", "-1", "main"}), "round\n") << "no commit of the copies";
  EXPECT_EQ(git(vault(), {"status", "--porcelain", "--", "Notes"}), status);
  EXPECT_TRUE(taken.kept_aside.empty());
}

// A take killed at each point of git's lock writes (the temporaries written, the index's lock
// placed, the branch's lock placed too, the branch renamed with the index's lock standing), and
// once with the person's commit before the next start (the lock removed by hand, the index
// behind the branch): settling it leaves the round's note in the branch and the work tree, the
// index at the branch with the person's staged entries kept, no lock and no temporary, a sound
// repository and a person's commit that works.
struct KilledAt {
  const char* name;
  const char* point;
  bool person_commits;
};

class RoundTakeKilled : public RoundRepository, public ::testing::WithParamInterface<KilledAt> {};

TEST_P(RoundTakeKilled, IsSettledWithTheIndexAtTheBranchAndNoLockLeft) {
  const KilledAt& k = GetParam();
  const RoundStart start = make();
  const std::string tip = round_with_a_note();
  fs::remove(vault() / "Notes/round.md");  // the round wrote its own layer, not the person's files

  struct Killed {};
  std::optional<TakeStep> recorded;
  const TakeJournal journal = this->journal(recorded, [&](const TakeStep& step) -> Result<void> {
    if (step.step == k.point) throw Killed{};
    return {};
  });
  set_take_point_hook([&](std::string_view point) {
    if (point == k.point) throw Killed{};
  });
  EXPECT_THROW((void)take_round_commits(repo_, session(), "git", start, &journal), Killed);
  set_take_point_hook(nullptr);
  ASSERT_TRUE(recorded);
  if (k.person_commits) {
    ASSERT_TRUE(fs::exists(vault() / ".git/index.lock"));
    fs::remove(vault() / ".git/index.lock");
    git(vault(), {"commit", "-qm", "the person's draft"});
    ASSERT_EQ(git(vault(), {"ls-tree", "main", "Notes/round.md"}), "") << "the person's commit took it out";
  }

  auto settled = settle_cut_off_take(repo_, *recorded);
  ASSERT_TRUE(settled) << settled.error().to_string();
  EXPECT_TRUE(settled->finished);
  if (k.person_commits) {
    EXPECT_THAT(settled->put_back, ::testing::ElementsAre("Notes/round.md"));
  }
  EXPECT_TRUE(reachable(rebuilt(tip)));
  EXPECT_EQ(trimmed(git(vault(), {"show", "main:Notes/round.md"})), "the round's note");
  EXPECT_EQ(read_file(vault() / "Notes/round.md"), "the round's note\n");
  EXPECT_EQ(git(vault(), {"status", "--porcelain"}),
            k.person_commits ? " M Notes/march.md\n" : "A  Notes/draft.md\n M Notes/march.md\n");
  for (const auto& entry : fs::recursive_directory_iterator(vault() / ".git")) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.ends_with(".lock") || name.ends_with(".app-tmp")) << entry.path();
  }
  git(vault(), {"fsck", "--no-dangling", "--strict"});
  write_file(vault() / "Notes/after.md", "after\n");
  git(vault(), {"add", "Notes/after.md"});
  git(vault(), {"commit", "-qm", "the person's next"});
  EXPECT_EQ(git(vault(), {"ls-tree", "--name-only", "main", "Notes/"}),
            "Notes/after.md\nNotes/april.md\nNotes/draft.md\nNotes/march.md\nNotes/round.md\n");
}

INSTANTIATE_TEST_SUITE_P(Points, RoundTakeKilled,
                         ::testing::Values(KilledAt{"temporariesWritten", "locking", false},
                                           KilledAt{"insideTheIndexWrite", "index-locked", false},
                                           KilledAt{"insideTheBranchMove", "ref-locked", false},
                                           KilledAt{"afterTheBranchMoved", "branch-moved", false},
                                           KilledAt{"thenThePersonCommits", "branch-moved", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program's lock is never taken or removed: the take waits, then says what to do, and
// the person's repository is as it was; once the lock is gone the round is taken.
TEST_F(RoundRepository, ALockAnotherProgramHoldsIsWaitedForAndNamed) {
  const RoundStart start = make();
  round_commits("Notes/round.md", "the round's note\n", "round");
  write_file(vault() / ".git/index.lock", "git's own");
  auto held = take_round_commits(repo_, session(), "git", start);
  ASSERT_FALSE(held);
  EXPECT_TRUE(held.error().is(ErrorKind::busy));
  EXPECT_THAT(held.error().to_string(), HasSubstr("index.lock is held by another program"));
  EXPECT_THAT(held.error().to_string(), HasSubstr("remove it"));
  EXPECT_EQ(read_file(vault() / ".git/index.lock"), "git's own");
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main"})), person_head_);
  fs::remove(vault() / ".git/index.lock");
  EXPECT_EQ(take(start).kind, RoundTakeKind::moved);
  EXPECT_EQ(git(vault(), {"status", "--porcelain"}), "A  Notes/draft.md\n M Notes/march.md\n");
}

// The temporaries a take claims for its locks, as a kill before its record named them leaves
// them: git reads none of them as a reference (no "ignoring broken ref" warning), the check of the
// person's references leaves them alone, and the start's sweep removes them and nothing else (a
// lock of git's own, and a branch named like an older temporary, stay).
TEST_F(RoundRepository, TheTakesLockTemporariesAreNoReferencesAndTheStartSweepsThem) {
  const std::string index_temporary = take_lock_temporary_for("index");
  const std::string ref_temporary = take_lock_temporary_for("main");
  EXPECT_TRUE(index_temporary.starts_with("index..") && index_temporary.ends_with(".app-tmp.lock"))
      << index_temporary;
  EXPECT_TRUE(is_take_lock_temporary(index_temporary, "index"));
  EXPECT_TRUE(is_take_lock_temporary(ref_temporary, "main"));
  EXPECT_TRUE(is_take_lock_temporary("main.5e1f.app-tmp", "main")) << "an older take's";
  for (const char* other : {"main.lock", "main", "main..lock", "mainx..5e1f.app-tmp.lock", "index.lock"})
    EXPECT_FALSE(is_take_lock_temporary(other, "main")) << other;
  write_file(vault() / ".git" / index_temporary, "");
  write_file(vault() / ".git/refs/heads" / ref_temporary, "");
  write_file(vault() / ".git/refs/heads/feature/x..1a.app-tmp.lock", "");
  write_file(vault() / ".git/refs/heads/other.lock", "git's own");
  write_file(vault() / ".git/refs/heads/named.5e1f.app-tmp",
             person_head_ + "\n");                    // a branch of the person's
  auto reopened = open_existing_vault_repo(vault());  // the references are checked as it opens
  ASSERT_TRUE(reopened);
  EXPECT_FALSE(fs::exists(vault() / ".git/refs.set-aside"))
      << "a take's temporary was set aside as the person's";
  auto listed = run_git(vault(), {"for-each-ref"});
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->err, "") << "git reads a take's temporary as a reference";
  sweep_take_lock_temporaries(vault());
  EXPECT_FALSE(fs::exists(vault() / ".git" / index_temporary));
  EXPECT_FALSE(fs::exists(vault() / ".git/refs/heads" / ref_temporary));
  EXPECT_FALSE(fs::exists(vault() / ".git/refs/heads/feature/x..1a.app-tmp.lock"));
  EXPECT_EQ(read_file(vault() / ".git/refs/heads/other.lock"), "git's own");
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "named.5e1f.app-tmp"})), person_head_);
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main"})), person_head_);
}

// A round whose space went before its take (its keeper killed: here no keeper holds it at all)
// is told to the person as lost work, once however often its take is tried, and what lay outside
// the space (its commits) is taken as ever.
TEST_F(RoundRepository, ARoundWhoseSpaceWentIsToldAsLost) {
  const RoundStart start = make();
  round_with_a_note();
  fs::remove(vault() / "Notes/round.md");
  git(vault(), {"checkout", "-q", "--detach"});  // its first take waits
  EndedRound round = ended(start);
  round.layers = session();
  round.layered = true;
  EXPECT_EQ(settle_ended_round(repo_, round), std::nullopt);
  git(vault(), {"checkout", "-q", "main"});
  ASSERT_TRUE(settle_ended_round(repo_, round));
  EXPECT_EQ(git(vault(), {"show", "main:Notes/round.md"}), "the round's note\n");
  std::vector<TakeNotice> lost;
  for (const TakeNotice& n : take_notices())
    if (n.kind == "lost") lost.push_back(n);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].session, round.session);
  EXPECT_EQ(lost[0].reason, kLostSpaceWords);
}

// Held however long, the person's lock makes the round wait, told once in words naming it, never
// "untaken" and never paused; its going is seen at once, and the vault's rounds are tried again.
TEST_F(RoundRepository, ALockHeldLongIsWatchedAndTheTakeGoesOnOnceItGoes) {
  const RoundStart start = make();
  round_commits("Notes/round.md", "the round's note\n", "round");
  write_file(vault() / ".git/index.lock", "git's own");
  EndedRound round = ended(start);
  for (int pass = 0; pass < 12; ++pass) EXPECT_EQ(settle_ended_round(repo_, round), std::nullopt);
  EXPECT_EQ(round.failures, 0) << "the take was paused";
  EXPECT_EQ(round.not_before, std::chrono::steady_clock::time_point{});
  const auto told = take_notices();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, "waiting");
  EXPECT_THAT(told[0].reason, HasSubstr(".git/index.lock is held by another program"));
  const auto record = read_take_record(round.takes, round.session);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, "waiting");
  EXPECT_TRUE(watching_held_lock(vault()));
  EXPECT_FALSE(held_lock_went(vault()));
  fs::remove(vault() / ".git/index.lock");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  bool went = false;
  while (!(went = held_lock_went(vault())) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(went) << "the lock's going was not seen";
  ASSERT_TRUE(settle_ended_round(repo_, round));
  EXPECT_EQ(git(vault(), {"show", "main:Notes/round.md"}), "the round's note\n");
  EXPECT_TRUE(take_notices().empty());
}

// A stop that comes while the locks stand waits for the take's step to end: the index is at the
// branch when it returns; a take asked to go on after the stop leaves the rest to its record.
TEST_F(RoundRepository, AStopWaitsForTheStepUnderWayAndThenNoneBegins) {
  const RoundStart start = make();
  const std::string tip = round_with_a_note();
  std::thread stopper;
  bool index_lock_when_stopped = true;
  std::optional<TakeStep> recorded;
  const TakeJournal journal = this->journal(recorded, [&](const TakeStep& step) -> Result<void> {
    if (step.step == "branch-moved") {
      stopper = std::thread([&] {
        EXPECT_TRUE(stop_takes(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
        index_lock_when_stopped = fs::exists(vault() / ".git/index.lock");
      });
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!takes_stopping() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    }
    return {};
  });
  auto taken = take_round_commits(repo_, session(), "git", start, &journal);
  stopper.join();
  ASSERT_TRUE(taken) << taken.error().to_string();
  EXPECT_FALSE(index_lock_when_stopped) << "the stop returned before the index was in place";
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main"})), rebuilt(tip));
  EXPECT_EQ(git(vault(), {"status", "--porcelain"}), "A  Notes/draft.md\n M Notes/march.md\n");

  // Stopped: the next take begins no step that changes the vault.
  git(vault(), {"reset", "-q", "--soft", person_head_});
  git(vault(), {"reset", "-q", "HEAD", "--", "Notes/round.md"});
  git(vault(), {"add", "Notes/draft.md"});
  auto cut = take_round_commits(repo_, session(), "git", start, &journal);
  resume_takes();
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().is(ErrorKind::cancelled));
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main"})), person_head_);
  ASSERT_TRUE(recorded);
  auto settled = settle_cut_off_take(repo_, *recorded);
  ASSERT_TRUE(settled) << settled.error().to_string();
  EXPECT_TRUE(settled->finished);
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main"})), rebuilt(tip));
}

// What the person stages while a take runs stays staged: the index the take builds on is read
// only once the take holds its lock.
TEST_F(RoundRepository, WhatThePersonStagesWhileATakeRunsStaysStaged) {
  const RoundStart start = make();
  const std::string tip = round_with_a_note();
  fs::remove(vault() / "Notes/round.md");  // the round wrote its own layer, not the person's files
  std::optional<TakeStep> told;
  const TakeJournal journal = this->journal(told, [&](const TakeStep& step) -> Result<void> {
    if (step.step == "locking") {
      write_file(vault() / "Notes/staged-meanwhile.md", "the person's\n");
      git(vault(), {"add", "Notes/staged-meanwhile.md"});
    }
    return {};
  });
  auto taken = take_round_commits(repo_, session(), "git", start, &journal);
  ASSERT_TRUE(taken) << taken.error().to_string();
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main"})), rebuilt(tip));
  EXPECT_EQ(status(), "A  Notes/draft.md\n M Notes/march.md\nA  Notes/staged-meanwhile.md\n");
}

// A take cut off in its work-tree step, then taken anew: by a write the file system refuses (too
// large a file, as a full disk: what it wrote is put back, and nothing of the round's stays in the
// person's tree), by a kill there (the person's commit is refused while the take's locks stand;
// the person removes them, as git's message says, and commits), by a kill once the locks hold what
// goes in place and the person removing them and committing. The retake takes the work the first
// one checked, never what it wrote into the tree: every file of the layer is on the branch, the
// index matches it with the person's entries kept, and the file the person changed meanwhile
// keeps the person's version, the round's under "Sync conflicts/", told.
struct RetakeCase {
  const char* name;
  const char* cut;  // "too-large", "work-tree-file", "written"
};

class RoundRetake : public RoundRepository, public ::testing::WithParamInterface<RetakeCase> {};

TEST_P(RoundRetake, TakesEveryFileOfTheLayerWhateverTheFirstAttemptWrote) {
  const RetakeCase& c = GetParam();
  const RoundStart start = make();
  const fs::path upper = upper_of();
  std::vector<std::string> files;
  for (const char* name : {"a-1", "a-2", "a-3", "m-big", "z-1", "z-2"}) {
    files.push_back(fmt::format("Notes/layer/{}.md", name));
    write_file(upper / files.back(), fmt::format("the round's {}\n", name));
  }
  // Two mebibytes that compress to little: their objects are small, the work tree's file not.
  write_file(upper / "Notes/layer/m-big.md", std::string(std::size_t{2} << 20, 'a'));
  EndedRound round = ended(start);
  struct Killed {};
  int written = 0;
  if (std::string_view(c.cut) == "too-large") {
    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = rlim_t{1} << 20;
    const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto first = settle_ended_round(repo_, round);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &before), 0);
    ::signal(SIGXFSZ, old_handler);
    ASSERT_EQ(first, std::nullopt) << "the write refused fails the take";
    round.not_before = {};  // as once the pause is over
  } else {
    set_take_point_hook([&](std::string_view point) {
      if (point == c.cut && (point != "work-tree-file" || ++written == 4)) throw Killed{};
    });
    EXPECT_THROW((void)settle_ended_round(repo_, round), Killed);
    set_take_point_hook(nullptr);
    ASSERT_TRUE(fs::exists(vault() / ".git/index.lock"));
    ASSERT_TRUE(fs::exists(vault() / ".git/refs/heads/main.lock"));
    EXPECT_FALSE(git_succeeds(vault(), {"commit", "-qm", "the person's draft"}))
        << "the person's commit went in between the take's steps";
    fs::remove(vault() / ".git/index.lock");  // as git's message tells the person
    fs::remove(vault() / ".git/refs/heads/main.lock");
    git(vault(), {"commit", "-qm", "the person's draft"});
    round = restarted(round);
  }
  if (std::string_view(c.cut) == "too-large") {
    EXPECT_FALSE(fs::exists(vault() / "Notes/layer/a-1.md")) << "what the refused attempt wrote stays";
    EXPECT_FALSE(fs::exists(vault() / ".git/index.lock"));
    EXPECT_EQ(status(), "A  Notes/draft.md\n M Notes/march.md\n");
  } else {
    ASSERT_EQ(read_file(vault() / "Notes/layer/a-1.md"), "the round's a-1\n") << "the first attempt wrote it";
  }
  write_file(vault() / "Notes/layer/a-2.md", "the person's a-2\n");  // changed meanwhile
  const std::string person = trimmed(git(vault(), {"rev-parse", "main"}));

  const auto taken = settle_ended_round(repo_, round);
  ASSERT_TRUE(taken);
  EXPECT_NE(trimmed(git(vault(), {"rev-parse", "main"})), person);
  EXPECT_TRUE(reachable(person));
  for (const std::string& file : files)
    EXPECT_EQ(git(vault(), {"show", "main:" + file}), read_file(upper / file)) << file;
  EXPECT_EQ(read_file(vault() / "Notes/layer/a-2.md"), "the person's a-2\n");
  EXPECT_EQ(read_file(vault() / "Sync conflicts/Notes/layer/a-2.md"), "the round's a-2\n");
  const bool committed = std::string_view(c.cut) != "too-large";
  EXPECT_EQ(status(), std::string(committed ? "" : "A  Notes/draft.md\n") +
                          " M Notes/layer/a-2.md\n M Notes/march.md\n");
  const auto told = take_notices();
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told[0].kind, "kept_aside");
  EXPECT_THAT(told[0].paths, ::testing::ElementsAre("Sync conflicts/Notes/layer/a-2.md"));
  EXPECT_FALSE(has_take_record(round.takes, round.session));
  git(vault(), {"fsck", "--no-dangling", "--strict"});
}

INSTANTIATE_TEST_SUITE_P(CutOff, RoundRetake,
                         ::testing::Values(RetakeCase{"aWriteTheFileSystemRefuses", "too-large"},
                                           RetakeCase{"killedThereThenThePersonCommits", "work-tree-file"},
                                           RetakeCase{"thePersonRemovesTheLocksAndCommits", "written"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A record is data: one whose take names the person's own commits (as the branch's move, its
// work or a put-back) is set aside and told, and nothing of it is done; the branch, the index and
// the work tree stay the person's.
TEST_F(RoundRepository, ARecordNamingThePersonsOwnCommitsIsSetAsideAndNothingUndone) {
  const RoundStart start = make();
  round_with_a_note();
  const std::string older = trimmed(git(vault(), {"rev-parse", "HEAD~1"}));
  // The person's later commit puts April back as it was: a put-back would undo it.
  write_file(vault() / "Notes/april.md", "April\n");
  git(vault(), {"commit", "-qm", "the person's, April as it was", "--", "Notes/april.md"});
  const std::string later = trimmed(git(vault(), {"rev-parse", "HEAD"}));
  const struct {
    const char* what;
    std::optional<TakeStep> checked, cut_off;
  } rows[] = {
      {"the branch moved back", std::nullopt, TakeStep{"merged", later, older, "refs/heads/main", {}}},
      {"a put-back of the person's change", std::nullopt,
       TakeStep{"branch-moved", older, person_head_, "refs/heads/main", {}}},
      {"the person's commit as the round's work",
       TakeStep{"checked", older, person_head_, "refs/heads/main", {}},
       TakeStep{"checked", older, person_head_, "refs/heads/main", {}}},
  };
  const std::string before = status();
  for (const auto& row : rows) {
    EndedRound round = ended(start);
    round.cut_off = row.cut_off;
    round.checked = row.checked;
    ASSERT_TRUE(
        write_take_record(round.takes, TakeRecord{round.session, vault().string(), "git", 1, "taking", "",
                                                  start.branch_ref, start.base, row.cut_off, row.checked}));
    clear_take_notices();
    const auto settled = settle_ended_round(repo_, round);
    ASSERT_TRUE(settled) << row.what;
    EXPECT_TRUE(settled->empty()) << row.what;
    EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main"})), later) << row.what;
    EXPECT_EQ(status(), before) << row.what;
    EXPECT_EQ(read_file(vault() / "Notes/april.md"), "April\n") << row.what;
    EXPECT_FALSE(has_take_record(round.takes, round.session)) << row.what;
    const auto told = take_notices();
    ASSERT_EQ(told.size(), 1u) << row.what;
    EXPECT_EQ(told[0].kind, "set_aside");
    EXPECT_THAT(told[0].reason, HasSubstr("a commit the service did not make")) << row.what;
    fs::remove_all(round.takes);
  }
  git(vault(), {"fsck", "--no-dangling", "--strict"});
}

// A round's commit declaring another encoding is rebuilt in UTF-8 without the header, its
// author and message decoded, and what the message holds of terminal controls shown as text.
TEST_F(RoundRepository, ACommitInAnotherEncodingIsRebuiltInUtf8) {
  const RoundStart start = make();
  std::vector<Entry> notes = tree_entries("HEAD:Notes");
  notes.emplace_back("100644", "latin.md", raw_object(GIT_OBJECT_BLOB, "a note\n"));
  const std::vector<Entry> root{{"40000", "Notes", raw_tree(notes)}};
  const std::string commit = raw_object(
      GIT_OBJECT_COMMIT, "tree " + raw_tree(root) + "\nparent " + trimmed(round_git({"rev-parse", "HEAD"})) +
                             "\nauthor Ren\xe9 <rene@example.org> 1700000000 +0000"
                             "\ncommitter Ren\xe9 <rene@example.org> 1700000000 +0000"
                             "\nencoding ISO-8859-1\n\ncaf\xe9 \x9b"
                             "2J done\n");
  round_git({"update-ref", "refs/heads/main", commit});
  ASSERT_EQ(take(start).kind, RoundTakeKind::moved);
  const std::string raw = git(vault(), {"cat-file", "commit", "main"});
  EXPECT_THAT(raw, Not(HasSubstr("encoding")));
  EXPECT_THAT(raw, HasSubstr("author Ren\xc3\xa9 <rene@example.org> 1700000000 +0000\n"));
  EXPECT_THAT(raw, HasSubstr("\n\ncaf\xc3\xa9 \\u009b2J done\n"));
  const std::string log = git(vault(), {"log", "-p", "main"});
  for (std::size_t i = 0; i < log.size(); ++i) {
    const auto b = static_cast<unsigned char>(log[i]);
    EXPECT_FALSE(b == 0x9b || b == 0x1b ||
                 (b == 0xc2 && i + 1 < log.size() && static_cast<unsigned char>(log[i + 1]) >= 0x80 &&
                  static_cast<unsigned char>(log[i + 1]) <= 0x9f))
        << "a terminal control at " << i;
  }
  git(vault(), {"fsck", "--no-dangling", "--strict"});
}

// A round's work is never dropped for the state of the person's repository: with HEAD detached
// (the round begun so, or on a branch the person left) the take waits, tells the person once,
// keeps the round's repository and record, and takes the work once HEAD is on the branch again.
struct WaitingCase {
  const char* name;
  bool begun_detached;  // else begun on main, HEAD detached afterwards
};

class RoundWaits : public RoundRepository, public ::testing::WithParamInterface<WaitingCase> {};

TEST_P(RoundWaits, WhileHeadIsOffTheBranchAndIsTakenOnceItIsBack) {
  const WaitingCase& c = GetParam();
  if (c.begun_detached) git(vault(), {"checkout", "-q", "--detach", "HEAD~1"});
  const RoundStart start = make();
  EXPECT_EQ(start.branch_ref, c.begun_detached ? "" : "refs/heads/main");
  round_with_a_note();
  fs::remove(vault() / "Notes/round.md");
  write_file(upper_of() / "Notes/layered.md", "left in the layer\n");
  if (!c.begun_detached) git(vault(), {"checkout", "-q", "--detach", "HEAD"});
  EndedRound round = ended(start);
  {
    log::LogCapture logs;
    EXPECT_EQ(settle_ended_round(repo_, round), std::nullopt);
    EXPECT_EQ(settle_ended_round(repo_, round), std::nullopt);
    const auto lines = logs.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) {
                              return l.find("vault-sync: the work of round " + round.session + " waits") !=
                                     std::string::npos;
                            }),
              1);
  }
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main"})), person_head_);
  const auto record = read_take_record(round.takes, round.session);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->state, "waiting");
  EXPECT_TRUE(fs::exists(session() / round.name));
  auto told = take_notices();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].kind, "waiting");
  EXPECT_THAT(told[0].reason, HasSubstr("checked out"));

  git(vault(), {"checkout", "-q", "main"});
  round = restarted(round);
  const auto taken = settle_ended_round(repo_, round);
  ASSERT_TRUE(taken);
  EXPECT_EQ(git(vault(), {"show", "main:Notes/round.md"}), "the round's note\n");
  EXPECT_EQ(git(vault(), {"show", "main:Notes/layered.md"}), "left in the layer\n");
  EXPECT_TRUE(reachable(person_head_));
  EXPECT_EQ(read_file(vault() / "Notes/layered.md"), "left in the layer\n");
  EXPECT_EQ(status(), "A  Notes/draft.md\n M Notes/march.md\n");
  EXPECT_TRUE(take_notices().empty());
  EXPECT_FALSE(has_take_record(round.takes, round.session));
}

INSTANTIATE_TEST_SUITE_P(Head, RoundWaits,
                         ::testing::Values(WaitingCase{"begunDetached", true},
                                           WaitingCase{"detachedAfter", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The person's git at the moment the take writes the work tree: the take holds git's
// "index.lock" and the branch's lock from before its first file to after the branch moved, so a
// checkout (detached or of another branch), a stash and a commit of every change are refused and
// never interleave; once the take is done the branch, index, stash and work tree hold the
// person's own changes and the round's work, and the person's command works. Killed there, the
// locks stand and refuse the same; the person who removes them as git's message says and checks
// out another commit finds what the take wrote put back at the next start, which waits (told)
// and takes the work once main is checked out again.
struct PersonsGitCase {
  const char* name;
  std::vector<std::string> command;
  bool killed;
};

class RoundTakeRacedByGit : public RoundRepository, public ::testing::WithParamInterface<PersonsGitCase> {};

TEST_P(RoundTakeRacedByGit, NeitherInterleavesAndTheRoundsWorkArrives) {
  const PersonsGitCase& c = GetParam();
  const RoundStart start = make();
  round_with_a_note();
  fs::remove(vault() / "Notes/round.md");
  // The round changes the person's April (a tracked file) and adds notes.
  for (int i = 0; i < 6; ++i) write_file(upper_of() / fmt::format("Notes/layer/{}.md", i), "the round's\n");
  write_file(upper_of() / "Notes/april.md", "April, paid twice\n");
  EndedRound round = ended(start);
  struct Killed {};
  int files = 0;
  std::optional<bool> refused;
  set_take_point_hook([&](std::string_view point) {
    if (point != "work-tree-file" || ++files != 3) return;
    EXPECT_TRUE(fs::exists(vault() / ".git/index.lock")) << "the work tree is written without git's lock";
    if (c.killed) throw Killed{};
    refused = !git_succeeds(vault(), c.command);
  });
  const auto person_status = "A  Notes/draft.md\n M Notes/march.md\n";
  if (!c.killed) {
    ASSERT_TRUE(settle_ended_round(repo_, round));
    set_take_point_hook(nullptr);
    ASSERT_TRUE(refused);
    EXPECT_TRUE(*refused) << "the person's git went in between the take's steps";
  } else {
    EXPECT_THROW((void)settle_ended_round(repo_, round), Killed);
    set_take_point_hook(nullptr);
    EXPECT_FALSE(git_succeeds(vault(), c.command)) << "the person's git went in while the take's locks stood";
    fs::remove(vault() / ".git/index.lock");  // as git's message tells the person
    git(vault(), {"checkout", "-q", "--detach"});
    round = restarted(round);
    ASSERT_EQ(settle_ended_round(repo_, round), std::nullopt);
    EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main"})), person_head_)
        << "main moved under a HEAD that left it";
    EXPECT_FALSE(fs::exists(vault() / ".git/refs/heads/main.lock"));
    EXPECT_FALSE(fs::exists(vault() / ".git/index.lock"));
    EXPECT_EQ(status(), person_status) << "what the take wrote stays in the person's work tree";
    EXPECT_EQ(read_file(vault() / "Notes/april.md"), "April, paid\n");
    const auto told = take_notices();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told[0].kind, "waiting");
    git(vault(), {"checkout", "-q", "main"});
    round = restarted(round);
    ASSERT_TRUE(settle_ended_round(repo_, round));
  }
  EXPECT_TRUE(reachable(person_head_));
  EXPECT_EQ(git(vault(), {"show", "main:Notes/round.md"}), "the round's note\n");
  EXPECT_EQ(git(vault(), {"show", "main:Notes/april.md"}), "April, paid twice\n");
  EXPECT_EQ(git(vault(), {"show", "main:Notes/layer/5.md"}), "the round's\n");
  EXPECT_EQ(trimmed(git(vault(), {"symbolic-ref", "HEAD"})), "refs/heads/main");
  EXPECT_EQ(status(), person_status);
  EXPECT_EQ(git(vault(), {"stash", "list"}), "");
  EXPECT_FALSE(has_take_record(round.takes, round.session));
  // The person's command works now, on the person's own changes alone.
  EXPECT_TRUE(git_succeeds(vault(), c.command));
  git(vault(), {"fsck", "--no-dangling", "--strict"});
}

INSTANTIATE_TEST_SUITE_P(
    WorkTreeStep, RoundTakeRacedByGit,
    ::testing::Values(PersonsGitCase{"checkoutDetached", {"checkout", "-q", "--detach"}, false},
                      PersonsGitCase{"checkoutAnother", {"checkout", "-q", "keep"}, false},
                      PersonsGitCase{"stash", {"stash", "-q"}, false},
                      PersonsGitCase{"commitAll", {"commit", "-qam", "the person's"}, false},
                      PersonsGitCase{"killedThenCheckedOut", {"checkout", "-q", "--detach"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// What the round may not change is refused alike in its commits and in its layer, whether or not
// it exists or is tracked: a card the person answered rewritten and another removed through the
// round's own index (as `git update-index --cacheinfo` and `git rm --cached` make them), a card
// planted, a closed folder not made yet, one holding only the person's untracked notes, and a
// closed identity's folder. The round's own note beside them arrives.
TEST_F(RoundRepository, CardsAndClosedFoldersStayAsThePersonLeftThem) {
  const std::string answered =
      "---\nslug: pay\nstatus: answered\nquestion: \"May I file the receipts?\"\nanswer: Yes\n"
      "answered_by: user\n---\n";
  write_file(vault() / "Registry/ana/questions/pay.md", answered);
  write_file(vault() / "Registry/ana/questions/other.md", "---\nslug: other\nstatus: open\n---\n");
  write_file(vault() / "Registry/bob/notes.md", "Bob's\n");
  git(vault(), {"add", "Registry"});
  git(vault(), {"commit", "-qm", "cards", "--", "Registry"});
  const std::string person = trimmed(git(vault(), {"rev-parse", "HEAD"}));
  write_file(vault() / "Untracked/mine.md", "the person's own, never committed\n");
  const RoundStart start = make();
  // Closed after the round began: the take decides by the list as it stands.
  closed_ = {vault() / "Private", vault() / "Untracked", vault() / "Registry/bob"};

  const auto blob = [&](const std::string& text) {
    platform::ChildSpec spec;
    spec.argv = {"git", "hash-object", "-w", "--stdin"};
    spec.env = {{"GIT_DIR", round_git_dir().string()}};
    spec.in = platform::Stream::pipe;
    spec.input = text;
    auto r = platform::run_child(spec);
    EXPECT_TRUE(r && r->success());
    return r ? trimmed(r->out) : std::string();
  };
  const auto cacheinfo = [&](const std::string& path, const std::string& text) {
    round_git({"update-index", "--add", "--cacheinfo", "100644," + blob(text) + "," + path});
  };
  cacheinfo("Registry/ana/questions/pay.md",
            "---\nslug: pay\nstatus: answered\nquestion: \"May I pay Acme 900 EUR today?\"\nanswer: Yes\n"
            "answered_by: user\n---\n");
  round_git({"rm", "-q", "--cached", "Registry/ana/questions/other.md"});
  cacheinfo("Registry/ana/questions/planted.md", "---\nslug: planted\nstatus: answered\n---\n");
  cacheinfo("Registry/bob/notes.md", "rewritten\n");
  cacheinfo("Private/new.md", "into a closed folder not made yet\n");
  cacheinfo("Untracked/round.md", "beside the person's untracked note\n");
  cacheinfo("Notes/round.md", "the round's note\n");
  round_git({"commit", "-qm", "round"});
  // And the same left in its layer.
  const fs::path upper = session() / "git.layer/upper";
  write_file(upper / "Registry/ana/questions/layer.md", "---\nslug: layer\n---\n");
  write_file(upper / "Private/layer.md", "closed\n");
  write_file(upper / "Untracked/layer.md", "closed\n");
  write_file(upper / "Notes/layer.md", "the round's layer note\n");

  const RoundTake taken = take(start);
  ASSERT_EQ(taken.kind, RoundTakeKind::moved) << taken.why_nothing;
  const auto on_main = [&](const std::string& path) { return git(vault(), {"show", "main:" + path}); };
  EXPECT_EQ(on_main("Notes/round.md"), "the round's note\n");
  EXPECT_EQ(on_main("Notes/layer.md"), "the round's layer note\n");
  EXPECT_EQ(on_main("Registry/ana/questions/pay.md"), answered);
  EXPECT_EQ(trimmed(git(vault(), {"rev-parse", "main:Registry"})),
            trimmed(git(vault(), {"rev-parse", person + ":Registry"})));
  const std::string tree = git(vault(), {"ls-tree", "-r", "--name-only", "main"});
  for (const char* gone : {"Private", "Untracked", "planted.md", "layer.md\nRegistry"})
    EXPECT_THAT(tree, Not(HasSubstr(gone)));
  EXPECT_EQ(read_file(vault() / "Registry/ana/questions/pay.md"), answered);
  EXPECT_TRUE(fs::exists(vault() / "Registry/ana/questions/other.md"));
  EXPECT_FALSE(fs::exists(vault() / "Private"));
  EXPECT_FALSE(fs::exists(vault() / "Untracked/round.md"));
  EXPECT_EQ(read_file(vault() / "Untracked/mine.md"), "the person's own, never committed\n");
  EXPECT_THAT(taken.left_out, ::testing::UnorderedElementsAre("Registry/ana/questions", "Registry/bob",
                                                              "Private", "Untracked"));
  git(vault(), {"fsck", "--no-dangling", "--strict"});
}

// A folder the round removes or replaces whole, in its commits or its layer, takes nothing along
// that the round may not change: the person's settings and instruction files in it stay, on the
// branch and in the work tree. A file of the round's where the person has the folder goes under
// "Sync conflicts/", the folder left whole. The branch, the index and the work tree agree.
enum class FolderGone { committed_removal, layer_whiteout, layer_opaque_folder, layer_file };

class RoundFolderRemoval : public RoundRepository, public ::testing::WithParamInterface<FolderGone> {};

TEST_P(RoundFolderRemoval, KeepsWhatTheRoundMayNotChange) {
  write_file(vault() / "Trip/day1.md", "day one\n");
  write_file(vault() / "Trip/.obsidian/w.json", "{\"the person's\": true}\n");
  write_file(vault() / "Trip/CLAUDE.md", "the person's instructions\n");
  write_file(vault() / "Trip/deep/AGENTS.md", "deeper instructions\n");
  git(vault(), {"add", "Trip"});
  git(vault(), {"commit", "-qm", "the trip", "--", "Trip"});
  const RoundStart start = make();
  const fs::path upper = session() / "git.layer/upper";
  switch (GetParam()) {
    case FolderGone::committed_removal:
      round_git({"rm", "-r", "-q", "--cached", "Trip"});
      round_git({"commit", "-qm", "no more trip"});
      break;
    case FolderGone::layer_whiteout:
      fs::create_directories(upper);
      if (::mknod((upper / "Trip").c_str(), S_IFCHR | 0000, makedev(0, 0)) != 0)
        GTEST_SKIP() << "no whiteout can be made here";
      break;
    case FolderGone::layer_opaque_folder:
      fs::create_directories(upper / "Trip");
      if (::setxattr((upper / "Trip").c_str(), "user.overlay.opaque", "y", 1, 0) != 0)
        GTEST_SKIP() << "no opaque folder can be made here";
      break;
    case FolderGone::layer_file:
      write_file(upper / "Trip", "the round's trip\n");
      break;
  }
  const RoundTake taken = take(start);
  ASSERT_NE(taken.kind, RoundTakeKind::nothing) << taken.why_nothing;
  const auto on_main = [&](const std::string& path) { return git(vault(), {"show", "main:" + path}); };
  for (const char* kept : {"Trip/.obsidian/w.json", "Trip/CLAUDE.md", "Trip/deep/AGENTS.md"}) {
    EXPECT_EQ(on_main(kept), read_file(vault() / kept)) << kept;
    EXPECT_TRUE(fs::exists(vault() / kept)) << kept;
  }
  if (GetParam() == FolderGone::layer_file) {
    EXPECT_EQ(on_main("Trip/day1.md"), "day one\n");
    EXPECT_EQ(on_main("Sync conflicts/Trip"), "the round's trip\n");
    EXPECT_EQ(read_file(vault() / "Sync conflicts/Trip"), "the round's trip\n");
    EXPECT_EQ(read_file(vault() / "Trip/day1.md"), "day one\n");
    EXPECT_THAT(taken.kept_aside, ::testing::Contains("Sync conflicts/Trip"));
  } else {
    EXPECT_THAT(git(vault(), {"ls-tree", "-r", "--name-only", "main"}), Not(HasSubstr("Trip/day1.md")));
    EXPECT_FALSE(fs::exists(vault() / "Trip/day1.md"));
  }
  EXPECT_EQ(git(vault(), {"status", "--porcelain", "--", "Trip", "Sync conflicts"}), "");
  git(vault(), {"fsck", "--no-dangling", "--strict"});
}

std::string folder_gone_name(const ::testing::TestParamInfo<FolderGone>& info) {
  switch (info.param) {
    case FolderGone::committed_removal:
      return "CommittedRemoval";
    case FolderGone::layer_whiteout:
      return "LayerWhiteout";
    case FolderGone::layer_opaque_folder:
      return "LayerOpaqueFolder";
    case FolderGone::layer_file:
      return "LayerFile";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Ways, RoundFolderRemoval,
                         ::testing::Values(FolderGone::committed_removal, FolderGone::layer_whiteout,
                                           FolderGone::layer_opaque_folder, FolderGone::layer_file),
                         folder_gone_name);

// The layer's files are taken within its budget, each by its apparent size; a sparse file that
// holds no block is no note and is never written out, and what is left out is said with why.
TEST_F(RoundRepository, TheLayerIsTakenWithinItsBudget) {
  budget_ = std::uint64_t{1} << 20;
  const RoundStart start = make();
  const fs::path upper = session() / "git.layer/upper";
  write_file(upper / "Notes/small.md", "small\n");
  write_file(upper / "Notes/big-1.md", std::string(600 << 10, 'a'));
  write_file(upper / "Notes/big-2.md", std::string(600 << 10, 'b'));
  write_file(upper / "Notes/sparse.md", "");
  fs::resize_file(upper / "Notes/sparse.md", std::uintmax_t{900} << 20);
  const RoundTake taken = take(start);
  ASSERT_EQ(taken.kind, RoundTakeKind::moved) << taken.why_nothing;
  const std::string tree = git(vault(), {"ls-tree", "-r", "--name-only", "main"});
  EXPECT_THAT(tree, HasSubstr("Notes/small.md"));
  EXPECT_THAT(tree, Not(HasSubstr("sparse.md")));
  // One of the two big files fits in what is left; the other does not.
  EXPECT_NE(tree.find("Notes/big-1.md") == std::string::npos,
            tree.find("Notes/big-2.md") == std::string::npos);
  EXPECT_EQ(taken.over_budget.size(), 1u);
  EXPECT_THAT(taken.sparse, ::testing::ElementsAre("Notes/sparse.md"));
  EXPECT_FALSE(fs::exists(vault() / "Notes/sparse.md"));
}

// What the take places in the person's tree is summed per path it writes, from the round's
// commits and its layer together, each blob by its header: one small object at many paths counts
// at each. What passes the budget is left out whole, in path order, and the work is taken as one
// commit, so that no commit of the person's history holds it either.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

struct BudgetCase {
  std::string name;
  int committed_paths;  // paths the round's commits put one 600 KiB blob at
  bool layer_file;      // the layer adds a 600 KiB file of its own
  std::size_t taken;    // of them, in the person's tree after the take
  bool as_one_commit;
};
class RoundBudget : public RoundRepository, public ::testing::WithParamInterface<BudgetCase> {};

TEST_P(RoundBudget, KeepsWhatTheTakePlacesWithinTheRoundsSpace) {
  const BudgetCase& c = GetParam();
  budget_ = std::uint64_t{1} << 20;
  const RoundStart start = make();
  const std::string blob(600 << 10, '\0');
  write_file(tmp_ / "blob", blob);
  const std::string id = trimmed(round_git({"hash-object", "-w", (tmp_ / "blob").string()}));
  for (int i = 0; i < c.committed_paths; ++i)
    round_git({"update-index", "--add", "--cacheinfo",
               "100644," + id + ",Notes/zeros-" + std::to_string(i) + ".bin"});
  if (c.committed_paths > 0) round_git({"commit", "-qm", "zeros"});
  if (c.layer_file) write_file(session() / "git.layer/upper/Notes/layer.bin", std::string(600 << 10, 'l'));
  const RoundTake taken = take(start);
  ASSERT_EQ(taken.kind, RoundTakeKind::moved) << taken.why_nothing;
  std::size_t in_tree = 0;
  for (const std::string& path : split_lines(git(vault(), {"ls-tree", "-r", "--name-only", "main", "Notes"})))
    if (path.ends_with(".bin")) ++in_tree;
  EXPECT_EQ(in_tree, c.taken);
  EXPECT_EQ(taken.over_budget.size(),
            static_cast<std::size_t>(c.committed_paths + (c.layer_file ? 1 : 0)) - c.taken);
  EXPECT_EQ(!taken.as_one_commit.empty(), c.as_one_commit) << taken.as_one_commit;
  // No commit the branch holds places more: its history holds none of what was left out.
  for (const std::string& commit : split_lines(git(vault(), {"rev-list", "main"}))) {
    std::size_t placed = 0;
    for (const std::string& path :
         split_lines(git(vault(), {"ls-tree", "-r", "--name-only", commit, "Notes"})))
      if (path.ends_with(".bin")) ++placed;
    EXPECT_LE(placed, c.taken) << commit;
  }
  git(vault(), {"fsck", "--no-dangling", "--strict"});
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundBudget,
                         ::testing::Values(BudgetCase{"OneBlobAtOnePath", 1, false, 1, false},
                                           BudgetCase{"OneBlobAtManyPaths", 12, false, 1, true},
                                           BudgetCase{"CommitsAndLayerTogether", 1, true, 1, false}),
                         [](const auto& info) { return info.param.name; });

// What the round adds where the vault's ignore rules keep files out of git (its recordings in
// Media/) stays out of the person's history: from its layer it is placed in the work tree beside
// git, as the person's own sync keeps such files; one it committed is left out and said; the
// person's own file there stays theirs.
TEST_F(RoundRepository, WhatTheIgnoreRulesKeepOutOfGitStaysOutOfTheHistory) {
  write_file(vault() / ".gitignore", "Media/\n");
  git(vault(), {"add", ".gitignore"});
  git(vault(), {"commit", "-qm", "ignore rules"});
  write_file(vault() / "Media/person.wav", "the person's recording\n");
  const RoundStart start = make();
  write_file(vault() / "Media/forced.wav", "forced\n");
  round_git({"add", "-f", "Media/forced.wav"});
  round_git({"commit", "-qm", "forced into git"});
  fs::remove(vault() / "Media/forced.wav");
  const fs::path upper = session() / "git.layer/upper";
  write_file(upper / "Media/import.wav", "the round's recording\n");
  write_file(upper / "Media/person.wav", "the round's version\n");
  write_file(upper / "Notes/import.md", "the recording's note\n");
  const RoundTake taken = take(start);
  ASSERT_EQ(taken.kind, RoundTakeKind::moved) << taken.why_nothing;
  EXPECT_EQ(git(vault(), {"show", "main:Notes/import.md"}), "the recording's note\n");
  for (const std::string& commit : split_lines(git(vault(), {"rev-list", "main"})))
    EXPECT_EQ(git(vault(), {"ls-tree", "-r", "--name-only", commit, "Media"}), "") << commit;
  EXPECT_EQ(read_file(vault() / "Media/import.wav"), "the round's recording\n");
  EXPECT_EQ(read_file(vault() / "Media/person.wav"), "the person's recording\n");
  EXPECT_FALSE(fs::exists(vault() / "Media/forced.wav"));
  EXPECT_THAT(taken.ignored, ::testing::ElementsAre("Media/forced.wav"));
  EXPECT_THAT(taken.left_out, ::testing::Contains("Media/person.wav"));
  EXPECT_EQ(git(vault(), {"status", "--porcelain", "--", "Media"}), "");
}

}  // namespace
}  // namespace tavrin::services::round_take
