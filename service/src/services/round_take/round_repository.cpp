#include "services/round_take/round_repository.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <git2/sys/mempack.h>
#include <git2/sys/odb_backend.h>

#include <cerrno>
#include <set>
#include <system_error>

#include "base/log.h"
#include "platform/atomic_file.h"
#include "platform/owned_fd.h"
#include "services/round_take/round_change_rule.h"
#include "services/round_take/round_checked_commits.h"
#include "services/vault/git_data.h"
#include "services/vault/git_util.h"
#include "services/vault/vault_repo.h"
#include "utils/files/io_error.h"
#include "utils/files/remove_beneath.h"

namespace tavrin::services::round_take {

using vault::CommitPtr;
using vault::ConfigPtr;
using vault::ConflictIteratorPtr;
using vault::DiffPtr;
using vault::git_fail;
using vault::git_last_error;
using vault::GitEntry;
using vault::GitEntryType;
using vault::GitFolder;
using vault::GitPtr;
using vault::IndexPtr;
using vault::is_branch_name;
using vault::list_git_folder;
using vault::oid_hex;
using vault::open_git_file;
using vault::parse_loose_ref;
using vault::read_git_file;
using vault::read_ref_id;
using vault::tree_of;
using vault::TreeEntryPtr;
using vault::TreePtr;
using vault::VaultRepo;

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "tavrin::services::round_take::repository";
constexpr std::size_t kHeadLimit = 4096;
constexpr std::size_t kExcludeLimit = std::size_t{1} << 20;
constexpr std::size_t kIndexLimit = std::size_t{1} << 30;
constexpr std::size_t kLooseObjectLimit = std::size_t{1} << 30;
// Which commit of the round's repository stands for the person's: in "info", which the sandbox
// keeps read-only (platform::kOwnRepositoryFixed), so the round cannot say another.
constexpr std::string_view kRoundStartFile = "info/round-start";

using OdbPtr = GitPtr<git_odb, git_odb_free>;
using RepositoryPtr = GitPtr<git_repository, git_repository_free>;
using RevwalkPtr = GitPtr<git_revwalk, git_revwalk_free>;
using IndexerPtr = GitPtr<git_indexer, git_indexer_free>;
using OdbObjectPtr = GitPtr<git_odb_object, git_odb_object_free>;

bool all_hex(std::string_view text, std::size_t size) {
  return text.size() == size && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

Result<void> write_new_file(const fs::path& path, std::string_view text) {
  if (const int err =
          platform::write_new_file_at(AT_FDCWD, path.c_str(), text, {.mode = 0644, .sync = false});
      err != 0)
    return fail(utils::io_error(err).context(fmt::format("could not make {}", path.string())));
  return {};
}

// A value of the vault's own configuration that says how files are read and written (line
// endings, file modes, names' case), when it is one plain word.
std::optional<std::string> plain_setting(git_config* config, const char* name) {
  git_buf value = GIT_BUF_INIT;
  if (git_config_get_string_buf(&value, config, name) != 0) return std::nullopt;
  std::string text(value.ptr, value.size);
  git_buf_dispose(&value);
  if (text.empty() || text.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
    return std::nullopt;
  return text;
}

std::string round_config(const VaultRepo& vault) {
  std::string core = "[core]\n\trepositoryformatversion = 0\n\tbare = false\n\tlogallrefupdates = true\n";
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, vault.repo()) == 0) {
    ConfigPtr config(raw);
    for (const char* name : {"filemode", "symlinks", "ignorecase", "precomposeunicode", "autocrlf", "eol",
                             "safecrlf", "quotepath"})
      if (auto value = plain_setting(config.get(), fmt::format("core.{}", name).c_str()))
        core += fmt::format("\t{} = {}\n", name, *value);
  }
  // The round's history is its own to tidy or not: git's automatic upkeep stays off, so that
  // what the service takes is what the round committed.
  return core +
         "[gc]\n\tauto = 0\n\tautoDetach = false\n\tautoPackLimit = 0\n"
         "[maintenance]\n\tauto = false\n\tstrategy = none\n"
         "[fetch]\n\twriteCommitGraph = false\n"
         "[repack]\n\tupdateServerInfo = false\n"
         "[receive]\n\tautogc = false\n";
}

git_index_entry entry_of(const git_diff_file& file) {
  git_index_entry entry{};
  entry.mode = file.mode;
  entry.id = file.id;
  entry.path = file.path;
  return entry;
}

// The person's index as the round starts from it: what the person staged put back to HEAD's
// entries (a round committing everything must not commit it for them), the files' details kept
// for the rest, so that the first status inside reads no file it need not. An index libgit2
// cannot read is made anew from HEAD's tree.
Result<void> write_round_index(const VaultRepo& vault, const fs::path& path,
                               const std::optional<std::string>& base,
                               const std::vector<std::string>& closed) {
  const GitFolder person{vault.root, ".git"};
  bool copied = false;
  if (auto bytes = read_git_file(person, "index", kIndexLimit); bytes && *bytes) {
    if (auto written = write_new_file(path, **bytes); !written) return written;
    copied = true;
  }
  TreePtr tree = tree_of(vault.repo(), base);
  if (base && !tree) return git_fail();
  git_index* raw = nullptr;
  if (git_index_open(&raw, path.c_str()) != 0) {
    std::error_code ec;
    fs::remove(path, ec);
    copied = false;
    if (git_index_open(&raw, path.c_str()) != 0) return git_fail();
  }
  IndexPtr index(raw);
  // Nothing of a closed folder, not even its names, is the round's to read.
  const auto write = [&]() -> Result<void> {
    for (const std::string& folder : closed)
      if (git_index_remove_directory(index.get(), folder.c_str(), 0) != 0) return git_fail();
    if (git_index_write(index.get()) != 0) return git_fail();
    return {};
  };
  if (!copied) {
    if (tree && git_index_read_tree(index.get(), tree.get()) != 0) return git_fail();
    return write();
  }
  std::set<std::string> conflicted;
  if (git_index_has_conflicts(index.get())) {
    git_index_conflict_iterator* raw_iter = nullptr;
    if (git_index_conflict_iterator_new(&raw_iter, index.get()) != 0) return git_fail();
    ConflictIteratorPtr iter(raw_iter);
    const git_index_entry *b = nullptr, *o = nullptr, *t = nullptr;
    while (git_index_conflict_next(&b, &o, &t, iter.get()) == 0)
      for (const git_index_entry* e : {b, o, t})
        if (e) conflicted.insert(e->path);
    iter.reset();
    git_index_conflict_cleanup(index.get());
  }
  git_diff* raw_diff = nullptr;
  if (git_diff_tree_to_index(&raw_diff, vault.repo(), tree.get(), index.get(), nullptr) != 0)
    return git_fail();
  DiffPtr diff(raw_diff);
  for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
    const git_diff_delta* d = git_diff_get_delta(diff.get(), i);
    if (d->status == GIT_DELTA_ADDED) {
      git_index_remove(index.get(), d->new_file.path, 0);
    } else {
      const git_index_entry entry = entry_of(d->old_file);
      if (git_index_add(index.get(), &entry) != 0) return git_fail();
    }
  }
  for (const std::string& path_name : conflicted) {
    git_tree_entry* raw_entry = nullptr;
    if (!tree || git_tree_entry_bypath(&raw_entry, tree.get(), path_name.c_str()) != 0) continue;
    TreeEntryPtr in_head(raw_entry);
    git_index_entry entry{};
    entry.mode = git_tree_entry_filemode(in_head.get());
    entry.id = *git_tree_entry_id(in_head.get());
    entry.path = path_name.c_str();
    if (git_index_add(index.get(), &entry) != 0) return git_fail();
  }
  return write();
}

// Copies what is left of `in` into `out`, as the kernel can (a clone where the
// file system shares blocks).
Result<void> copy_bytes(int in, int out) {
  for (;;) {
    const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t{1} << 30, 0);
    if (n == 0) return {};
    if (n > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
      return fail(utils::io_error(errno));
    break;  // no copy between these files: read and write
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(utils::io_error(errno));
    if (n == 0) return {};
    if (const int err = platform::write_all(out, std::string_view(buffer, static_cast<std::size_t>(n)));
        err != 0)
      return fail(utils::io_error(err));
  }
}

// The round's first commit (write_round_base) and every object its tree reaches, written into
// the round's objects folder: all the round's repository holds of the vault's store, so that
// nothing of a closed folder, nor any older commit, is there to be read. An object the vault
// keeps loose is copied as it is (it is compressed already: a folder of photos costs a copy);
// the rest is written loose from where the vault keeps it. The cut trees are made in memory:
// nothing is written into the vault's store.
Result<std::string> write_round_objects(const VaultRepo& vault, const fs::path& objects_dir,
                                        const std::string& base, const std::vector<std::string>& closed) {
  git_odb* raw_odb = nullptr;
  if (git_odb_new(&raw_odb) != 0) return git_fail();
  OdbPtr odb(raw_odb);
  git_odb_backend* memory = nullptr;
  if (git_mempack_new(&memory) != 0) return git_fail();
  if (git_odb_add_backend(odb.get(), memory, 1000) != 0) {
    memory->free(memory);
    return git_fail();
  }
  const fs::path vault_objects = fs::path(git_repository_path(vault.repo())) / "objects";
  if (git_odb_add_disk_alternate(odb.get(), vault_objects.c_str()) != 0) return git_fail();
  git_repository* raw_repo = nullptr;
  if (git_repository_wrap_odb(&raw_repo, odb.get()) != 0) return git_fail();
  RepositoryPtr repo(raw_repo);
  git_oid person;
  if (git_oid_fromstr(&person, base.c_str()) != 0) return git_fail();
  auto first = write_round_base(repo.get(), person, closed);
  if (!first) return fail(std::move(first.error()));

  git_odb* raw_round = nullptr;
  git_odb_backend* loose = nullptr;
  if (git_odb_new(&raw_round) != 0) return git_fail();
  OdbPtr round(raw_round);
  if (git_odb_backend_loose(&loose, objects_dir.c_str(), -1, 0, 0, 0) != 0) return git_fail();
  if (git_odb_add_backend(round.get(), loose, 1) != 0) {
    loose->free(loose);
    return git_fail();
  }
  const GitFolder store{vault.root, ".git/objects"};
  const auto write = [&](const git_oid& id) -> Result<void> {
    const std::string hex = oid_hex(id);
    if (auto fd = open_git_file(store, fs::path(hex.substr(0, 2)) / hex.substr(2))) {
      const fs::path folder = objects_dir / hex.substr(0, 2);
      if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return fail(utils::io_error(errno).context(fmt::format("could not make {}", folder.string())));
      const fs::path target = folder / hex.substr(2);
      const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0444);
      if (out < 0) {
        if (errno == EEXIST) return {};
        return fail(utils::io_error(errno).context(fmt::format("could not make {}", target.string())));
      }
      auto copied = copy_bytes(fd->get(), out);
      ::close(out);
      if (!copied) return fail(std::move(copied.error()).context(fmt::format("could not copy {}", hex)));
      return {};
    }
    git_odb_object* raw_object = nullptr;
    if (git_odb_read(&raw_object, odb.get(), &id) != 0) return git_fail();
    OdbObjectPtr object(raw_object);
    git_oid written;
    if (git_odb_write(&written, round.get(), git_odb_object_data(object.get()),
                      git_odb_object_size(object.get()), git_odb_object_type(object.get())) != 0)
      return git_fail();
    return {};
  };
  if (auto written = write(*first); !written) return fail(std::move(written.error()));
  git_commit* raw_commit = nullptr;
  if (git_commit_lookup(&raw_commit, repo.get(), &*first) != 0) return git_fail();
  CommitPtr commit(raw_commit);
  struct OidLess {
    bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_cmp(&a, &b) < 0; }
  };
  std::set<git_oid, OidLess> seen;
  std::vector<git_oid> trees{*git_commit_tree_id(commit.get())};
  while (!trees.empty()) {
    const git_oid id = trees.back();
    trees.pop_back();
    if (!seen.insert(id).second) continue;
    if (auto written = write(id); !written) return fail(std::move(written.error()));
    git_tree* raw_tree = nullptr;
    if (git_tree_lookup(&raw_tree, repo.get(), &id) != 0) return git_fail();
    TreePtr tree(raw_tree);
    for (std::size_t i = 0, n = git_tree_entrycount(tree.get()); i < n; ++i) {
      const git_tree_entry* entry = git_tree_entry_byindex(tree.get(), i);
      const git_oid& entry_id = *git_tree_entry_id(entry);
      if (git_tree_entry_type(entry) == GIT_OBJECT_TREE) {
        trees.push_back(entry_id);
      } else if (git_tree_entry_type(entry) == GIT_OBJECT_BLOB && seen.insert(entry_id).second) {
        if (auto written = write(entry_id); !written) return fail(std::move(written.error()));
      }
    }
  }
  return oid_hex(*first);
}

}  // namespace

Result<RoundStart> make_round_repository(const VaultRepo& vault, const fs::path& folder,
                                         std::string_view name, const std::vector<fs::path>& closed_folders,
                                         const fs::path& start_objects) {
  const GitFolder person{vault.root, ".git"};
  auto head_text = read_git_file(person, "HEAD", kHeadLimit);
  if (!head_text) return fail(std::move(head_text.error()).context("the vault's HEAD cannot be read"));
  const auto head = *head_text ? parse_loose_ref(**head_text) : std::nullopt;
  if (!head) return fail(ErrorKind::invalid_input, "the vault's HEAD names no commit and no branch");
  RoundStart start;
  if (!head->target.empty()) {
    start.branch_ref = head->target;
    start.base = read_ref_id(person, head->target);
  } else {
    start.base = head->id;
  }

  const fs::path git_dir = folder / std::string(name);
  if (::mkdir(git_dir.c_str(), 0700) != 0)  // another session's, if there: never made over
    return fail(utils::io_error(errno).context(fmt::format("could not make {}", git_dir.string())));
  // The objects it starts from lie in a folder of their own when it is given, which it names as
  // its alternate (seen inside at kOwnRepositoryStart): else in its own objects.
  const bool apart = !start_objects.empty();
  if (apart && ::mkdir(start_objects.c_str(), 0700) != 0) {
    const int err = errno;
    (void)utils::remove_guarded(git_dir, utils::RemoveWhat::tree);
    return fail(utils::io_error(err).context(fmt::format("could not make {}", start_objects.string())));
  }
  auto made = [&]() -> Result<void> {
    for (const char* sub : {"objects", "objects/info", "objects/pack", "refs", "refs/heads", "refs/tags",
                            "logs", "hooks", "info"})
      if (::mkdir((git_dir / sub).c_str(), 0755) != 0)
        return fail(
            utils::io_error(errno).context(fmt::format("could not make {}", (git_dir / sub).string())));
    if (apart) {
      if (::mkdir((git_dir / "objects" / "start").c_str(), 0755) != 0)
        return fail(utils::io_error(errno).context("could not make the round's objects/start"));
      if (auto written = write_new_file(git_dir / "objects" / "info" / "alternates", "start\n"); !written)
        return written;
    }
    // HEAD on the person's branch (or detached) at the round's first commit; no other reference,
    // as the commits they name are not the round's to read.
    std::string head_line, packed, first_line;
    if (start.base) {
      const std::vector<std::string> cut = closed_folders_inside(vault.root, closed_folders);
      auto first = write_round_objects(vault, apart ? start_objects : git_dir / "objects", *start.base, cut);
      if (!first) return fail(std::move(first.error()));
      head_line = start.branch_ref.empty() ? *first + "\n" : "ref: " + start.branch_ref + "\n";
      if (!start.branch_ref.empty()) packed = *first + " " + start.branch_ref + "\n";
      // Its id and the folders cut out of it, each ended by a NUL (no path holds one).
      first_line = *first + "\n";
      for (const std::string& path : cut) first_line += path + '\0';
    } else {
      head_line = "ref: " + start.branch_ref + "\n";
    }
    auto exclude = read_git_file(person, "info/exclude", kExcludeLimit);
    const std::string config = round_config(vault);
    for (const auto& [file, text] : std::initializer_list<std::pair<const char*, std::string_view>>{
             {"HEAD", head_line},
             {"config", config},
             {"packed-refs", packed},
             {"info/exclude", exclude && *exclude ? std::string_view(**exclude) : std::string_view()}})
      if (auto written = write_new_file(git_dir / file, text); !written) return written;
    if (!first_line.empty())
      if (auto written = write_new_file(git_dir / kRoundStartFile, first_line); !written) return written;
    return write_round_index(vault, git_dir / "index", start.base,
                             closed_folders_inside(vault.root, closed_folders));
  }();
  if (!made) {
    (void)utils::remove_guarded(git_dir, utils::RemoveWhat::tree);
    if (apart) (void)utils::remove_guarded(start_objects, utils::RemoveWhat::tree);
    return fail(std::move(made.error()).context("the round's own repository could not be made"));
  }
  return start;
}

// The commit the round's repository's branch names: its copy of the person's branch, or for a
// round begun with HEAD detached what its HEAD names (a branch of its own or a commit).
std::optional<std::string> round_tip(const GitFolder& round, const std::string& branch_ref) {
  if (!branch_ref.empty()) return read_ref_id(round, branch_ref);
  auto text = read_git_file(round, "HEAD", kHeadLimit);
  auto head = text && *text ? parse_loose_ref(**text) : std::nullopt;
  if (!head) return std::nullopt;
  if (head->target.empty()) return head->id;
  return is_branch_name(head->target) ? read_ref_id(round, head->target) : std::nullopt;
}

// The round's first commit as make_round_repository recorded it; none in a repository made before
// it did, or where the record is not whole.
std::optional<RoundFirstCommit> read_round_first(const GitFolder& round) {
  const auto text = read_git_file(round, kRoundStartFile, kExcludeLimit);
  if (!text || !*text) return std::nullopt;
  const std::string_view bytes = **text;
  if (bytes.size() < 41 || bytes[40] != '\n' || !all_hex(bytes.substr(0, 40), 40)) return std::nullopt;
  RoundFirstCommit first{std::string(bytes.substr(0, 40)), {}};
  for (std::string_view rest = bytes.substr(41); !rest.empty();) {
    const auto end = rest.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    first.closed.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  return first;
}

// What staging the round's objects writes (stage_round_objects): each loose object as it is, and
// each pack as it is with the index the indexer makes of it (counted as large again).
std::uint64_t staging_bytes(const GitFolder& round) {
  std::uint64_t bytes = 0;
  for (const GitEntry& entry : list_git_folder(round, "objects")) {
    if (entry.type != GitEntryType::folder) continue;
    const bool loose = all_hex(entry.name, 2);
    if (!loose && entry.name != "pack") continue;
    for (const GitEntry& file : list_git_folder(round, fs::path("objects") / entry.name))
      if (file.type == GitEntryType::file && (loose || file.name.ends_with(".pack")))
        bytes += static_cast<std::uint64_t>(file.status.st_size) * (loose ? 1 : 2);
  }
  return bytes;
}

// The round's objects copied through no link into `staging` (laid out as an objects folder):
// its loose objects as they are (libgit2 checks each as it reads it), each pack through the
// indexer, which reads every object and writes an index of its own. What cannot be read is
// left out: an object a commit needs is then missing, and the commits are not taken. Fails when
// the staging cannot be written (a full disk).
Result<void> stage_round_objects(const GitFolder& round, const fs::path& staging) {
  std::error_code ec;
  for (const GitEntry& entry : list_git_folder(round, "objects")) {
    if (entry.type != GitEntryType::folder) continue;
    if (all_hex(entry.name, 2)) {
      for (const GitEntry& object : list_git_folder(round, fs::path("objects") / entry.name)) {
        if (object.type != GitEntryType::file || !all_hex(object.name, 38)) continue;
        auto bytes = read_git_file(round, fs::path("objects") / entry.name / object.name, kLooseObjectLimit);
        if (!bytes || !*bytes) continue;
        fs::create_directories(staging / entry.name, ec);
        if (auto written = write_new_file(staging / entry.name / object.name, **bytes); !written)
          return written;
      }
    } else if (entry.name == "pack") {
      fs::create_directories(staging / "pack", ec);
      for (const GitEntry& pack : list_git_folder(round, "objects/pack")) {
        if (pack.type != GitEntryType::file || !pack.name.ends_with(".pack")) continue;
        auto fd = open_git_file(round, fs::path("objects/pack") / pack.name);
        if (!fd) continue;
        git_indexer_options options = GIT_INDEXER_OPTIONS_INIT;
        git_indexer* raw = nullptr;
        if (git_indexer_new(&raw, (staging / "pack").c_str(), 0, nullptr, &options) != 0) continue;
        IndexerPtr indexer(raw);
        git_indexer_progress progress{};
        char buffer[1 << 16];
        bool sound = true;
        for (;;) {
          const ssize_t n = ::read(fd->get(), buffer, sizeof buffer);
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) {
            sound = n == 0;
            break;
          }
          if (git_indexer_append(indexer.get(), buffer, static_cast<std::size_t>(n), &progress) != 0) {
            sound = false;
            break;
          }
        }
        if (!sound || git_indexer_commit(indexer.get(), &progress) != 0)
          TV_WARN(kLog, "vault-sync: a pack of a round's repository could not be read ({}); left out",
                  git_last_error().to_string());
      }
    }
  }
  return {};
}

}  // namespace tavrin::services::round_take
