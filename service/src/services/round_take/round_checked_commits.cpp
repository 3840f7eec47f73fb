#include "services/round_take/round_checked_commits.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/log.h"
#include "services/round_take/round_change_rule.h"
#include "services/round_take/tree_names.h"
#include "services/vault/git_util.h"
#include "services/vault/merge_plan.h"
#include "services/vault/sync_signature.h"
#include "text/case.h"
#include "text/utf8.h"

namespace tavrin::services::round_take {

using vault::CommitPtr;
using vault::DiffPtr;
using vault::git_fail;
using vault::git_last_error;
using vault::GitPtr;
using vault::IndexPtr;
using vault::kSyncAuthorEmail;
using vault::kSyncAuthorName;
using vault::kSyncConflictsFolder;
using vault::oid_hex;
using vault::SignaturePtr;
using vault::TreePtr;

namespace {

namespace fs = std::filesystem;

// More commits than a round makes in a day: a history this long is no round's work.
constexpr std::size_t kCommitLimit = 100000;
// Entries and objects looked at in one take; a round's day of notes stays far below.
constexpr std::size_t kEntryBudget = 4'000'000;
constexpr std::size_t kTreeSizeLimit = std::size_t{64} << 20;
constexpr std::size_t kBlobSizeLimit = std::size_t{1} << 30;
constexpr std::size_t kLeftOutListed = 100;
constexpr std::string_view kLog = "tavrin::services::round_take::checked_commits";

using OdbPtr = GitPtr<git_odb, git_odb_free>;
using OdbObjectPtr = GitPtr<git_odb_object, git_odb_object_free>;
using RevwalkPtr = GitPtr<git_revwalk, git_revwalk_free>;
using TreebuilderPtr = GitPtr<git_treebuilder, git_treebuilder_free>;

struct OidHash {
  std::size_t operator()(const git_oid& id) const {
    std::size_t h;
    std::memcpy(&h, id.id, sizeof h);
    return h;
  }
};
struct OidEq {
  bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b); }
};
using OidSet = std::unordered_set<git_oid, OidHash, OidEq>;

std::unexpected<Error> missing(const git_oid& id) {
  return fail(ErrorKind::not_found, fmt::format("the round's object {} is missing", oid_hex(id)));
}

struct Item {
  std::string name;
  const git_tree_entry* old = nullptr;  // in the first parent's tree as the round made it
  const git_tree_entry* now = nullptr;  // in the commit's tree
  bool doubled = false;                 // two entries of the commit's tree bear the name
};

struct Frame {
  std::string name;  // in the tree above; empty at the top
  TreePtr from, to;  // held: the items point into them
  TreebuilderPtr builder;
  std::vector<Item> items;
  std::size_t next = 0;
};

class Rebuilder {
 public:
  Rebuilder(git_repository* view, git_odb* odb, const RoundChangeRule& rule)
      : view_(view), odb_(odb), rule_(rule) {}

  std::set<std::string> left_out;
  std::set<std::string> closed;  // folders cut out of the round's sight: never changed
  std::size_t last_out = 0;      // how many the last tree() left out
  // The round's files that stood where the person's tree has a folder, by their path: the copy
  // under "Sync conflicts/" each was put at (the same one for every commit of the round).
  std::map<std::string, std::string> kept_aside;

  // The tree `base` (trusted: the vault's, or one built here) changed as `from` changed into
  // `to` (both the round's), keeping only the changes the round's sandbox allowed.
  Result<git_oid> tree(const git_oid* base, const git_oid* from, const git_oid& to) {
    std::set<std::string> refused;  // paths nested deeper than git takes, left out whole
    for (;;) {
      std::set<std::string> out;
      std::string too_deep;
      std::vector<Aside> aside;
      auto built = walk(base, from, to, refused, out, too_deep, aside);
      if (!built) return built;
      if (too_deep.empty()) {
        if (!aside.empty()) built = set_aside(*built, aside, out);
        if (!built) return built;
        last_out = out.size();
        left_out.insert(out.begin(), out.end());
        return built;
      }
      // The entry nested deeper than git takes is left out whole, and the walk redone.
      if (!refused.insert(too_deep).second)
        return fail(ErrorKind::invalid_input, "the round's tree is nested too deep");
    }
  }

  Result<TreePtr> load_tree(const git_oid& id) {
    std::size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    if (git_odb_read_header(&size, &type, odb_, &id) != 0) return missing(id);
    if (type != GIT_OBJECT_TREE)
      return fail(ErrorKind::invalid_input, fmt::format("{} is no tree", oid_hex(id)));
    if (size > kTreeSizeLimit)
      return fail(ErrorKind::invalid_input, fmt::format("the round's tree {} is too large", oid_hex(id)));
    git_tree* raw = nullptr;
    if (git_tree_lookup(&raw, view_, &id) != 0)
      return fail(ErrorKind::invalid_input, fmt::format("the round's tree {} cannot be read", oid_hex(id)));
    TreePtr tree(raw);
    // Each distinct tree counts once, however many commits hold it.
    if (counted_.insert(id).second)
      if (auto spent = spend(git_tree_entrycount(tree.get())); !spent) return fail(std::move(spent.error()));
    return tree;
  }

  Result<void> spend(std::size_t entries) {
    entries_ += entries;
    if (entries_ > kEntryBudget)
      return fail(ErrorKind::invalid_input,
                  fmt::format("the round's trees hold more than {} entries", kEntryBudget));
    return {};
  }

 private:
  Result<void> open(std::vector<Frame>& stack, std::string name, std::optional<git_oid> base,
                    std::optional<git_oid> from, const git_oid& to) {
    Frame frame;
    frame.name = std::move(name);
    if (from) {
      // An earlier tree of the round's that cannot be read was left out: nothing to compare with.
      if (auto tree = load_tree(*from))
        frame.from = std::move(*tree);
      else if (!tree.error().is(ErrorKind::invalid_input))
        return fail(std::move(tree.error()));
    }
    auto tree = load_tree(to);
    if (!tree) return fail(std::move(tree.error()));
    frame.to = std::move(*tree);
    TreePtr base_tree;
    if (base) {
      git_tree* raw = nullptr;
      if (git_tree_lookup(&raw, view_, &*base) != 0) return git_fail();
      base_tree.reset(raw);
    }
    git_treebuilder* raw_builder = nullptr;
    if (git_treebuilder_new(&raw_builder, view_, base_tree.get()) != 0) return git_fail();
    frame.builder.reset(raw_builder);
    std::map<std::string, Item> items;
    if (frame.from)
      for (std::size_t i = 0, n = git_tree_entrycount(frame.from.get()); i < n; ++i) {
        const git_tree_entry* e = git_tree_entry_byindex(frame.from.get(), i);
        Item& item = items[git_tree_entry_name(e)];
        item.old = e;
      }
    for (std::size_t i = 0, n = git_tree_entrycount(frame.to.get()); i < n; ++i) {
      const git_tree_entry* e = git_tree_entry_byindex(frame.to.get(), i);
      Item& item = items[git_tree_entry_name(e)];
      if (item.now) item.doubled = true;
      item.now = e;
    }
    frame.items.reserve(items.size());
    for (auto& [item_name, item] : items) {
      item.name = item_name;
      frame.items.push_back(std::move(item));
    }
    stack.push_back(std::move(frame));
    return {};
  }

  static std::string path_of(const std::vector<Frame>& stack, std::string_view name) {
    std::string path;
    for (std::size_t i = 1; i < stack.size(); ++i) path += stack[i].name + "/";
    return path + std::string(name);
  }

  // A round's file over a folder of the person's tree: put under "Sync conflicts/" once the tree
  // is built.
  struct Aside {
    std::string path;
    git_oid id;
    git_filemode_t mode;
  };

  // Whether the rule (or the start's cut) refuses `path` whole.
  bool refused_place(const std::string& path) const {
    if (!closed.empty() && closed.contains(path)) return true;
    return !rule_.may_change(path) && !rule_.may_hold_unchangeable(path);
  }
  // Whether `path` is a folder on the way to what the round may not change: it stays a folder.
  bool on_the_way(const std::string& path) const {
    return !rule_.may_change(path) || (!closed.empty() && holds_closed(path));
  }

  // Of the folder `id` at `path` that the round removes, what it may not change (settings places,
  // instruction files, closed and cards' folders, at any depth): the folder holding only that,
  // none when nothing is kept. Deeper than git takes, it is kept whole.
  Result<std::optional<git_oid>> kept_of(const git_oid& id, const std::string& path, std::size_t depth) {
    if (depth >= kTreeDepthLimit) return std::optional(id);
    auto tree = load_tree(id);
    if (!tree) return fail(std::move(tree.error()));
    git_treebuilder* raw = nullptr;
    if (git_treebuilder_new(&raw, view_, nullptr) != 0) return git_fail();
    TreebuilderPtr builder(raw);
    for (std::size_t i = 0, n = git_tree_entrycount(tree->get()); i < n; ++i) {
      const git_tree_entry* e = git_tree_entry_byindex(tree->get(), i);
      const std::string name = git_tree_entry_name(e);
      const std::string at = path + "/" + name;
      std::optional<git_oid> keep;
      if (is_refused_round_name(name, false) || refused_place(at)) {
        keep = *git_tree_entry_id(e);
      } else if (git_tree_entry_filemode(e) == GIT_FILEMODE_TREE) {
        auto below = kept_of(*git_tree_entry_id(e), at, depth + 1);
        if (!below) return below;
        keep = *below;
      }
      if (keep && git_treebuilder_insert(nullptr, builder.get(), name.c_str(), &*keep,
                                         git_tree_entry_filemode(e)) != 0)
        return git_fail();
    }
    if (git_treebuilder_entrycount(builder.get()) == 0) return std::optional<git_oid>();
    git_oid written;
    if (git_treebuilder_write(&written, builder.get()) != 0) return git_fail();
    return std::optional(written);
  }

  // A free path for the round's `path` under "Sync conflicts/" in `root`: the one it had in an
  // earlier commit, else the same path there, or " (2)", " (3)" … before the extension.
  std::string conflict_path(git_tree* root, const std::string& path) {
    if (auto it = kept_aside.find(path); it != kept_aside.end()) return it->second;
    const fs::path rel = fs::path(std::string(kSyncConflictsFolder)) / path;
    const auto free = [&](const std::string& candidate) {
      git_tree_entry* raw = nullptr;
      if (git_tree_entry_bypath(&raw, root, candidate.c_str()) != 0) return true;
      git_tree_entry_free(raw);
      return false;
    };
    std::string chosen = rel.generic_string();
    for (int n = 2; !free(chosen) && n < 1000; ++n)
      chosen =
          (rel.parent_path() / fmt::format("{} ({}){}", rel.stem().string(), n, rel.extension().string()))
              .generic_string();
    return chosen;
  }

  // `root` with each of `aside` at its copy under "Sync conflicts/"; one that cannot be put
  // there (the rule refuses it, a file stands on its way) is left out.
  Result<git_oid> set_aside(const git_oid& root, const std::vector<Aside>& aside,
                            std::set<std::string>& out) {
    git_tree* raw = nullptr;
    if (git_tree_lookup(&raw, view_, &root) != 0) return git_fail();
    TreePtr tree(raw);
    git_oid at = root;
    for (const Aside& file : aside) {
      const std::string copy = conflict_path(tree.get(), file.path);
      if (copy.size() > kTreePathLimit || !rule_.may_change(copy)) {
        out.insert(file.path);
        continue;
      }
      git_tree_update update{};
      update.action = GIT_TREE_UPDATE_UPSERT;
      update.id = file.id;
      update.filemode = file.mode;
      update.path = copy.c_str();
      git_oid made;
      if (git_tree_create_updated(&made, view_, tree.get(), 1, &update) != 0) {
        out.insert(file.path);
        continue;
      }
      git_tree* raw_made = nullptr;
      if (git_tree_lookup(&raw_made, view_, &made) != 0) return git_fail();
      tree.reset(raw_made);
      at = made;
      kept_aside[file.path] = copy;
    }
    return at;
  }

  Result<git_oid> walk(const git_oid* base, const git_oid* from, const git_oid& to,
                       const std::set<std::string>& refused, std::set<std::string>& out,
                       std::string& too_deep, std::vector<Aside>& aside) {
    std::vector<Frame> stack;
    const auto as_optional = [](const git_oid* id) { return id ? std::optional(*id) : std::nullopt; };
    if (auto opened = open(stack, "", as_optional(base), as_optional(from), to); !opened)
      return fail(std::move(opened.error()));
    while (!stack.empty()) {
      Frame& frame = stack.back();
      if (frame.next == frame.items.size()) {
        git_oid written;
        if (git_treebuilder_write(&written, frame.builder.get()) != 0) return git_fail();
        const std::size_t count = git_treebuilder_entrycount(frame.builder.get());
        const std::string name = std::move(frame.name);
        stack.pop_back();
        if (stack.empty()) return written;
        git_treebuilder* above = stack.back().builder.get();
        if (count == 0)  // git keeps no empty folder
          (void)git_treebuilder_remove(above, name.c_str());
        else if (git_treebuilder_insert(nullptr, above, name.c_str(), &written, GIT_FILEMODE_TREE) != 0)
          return git_fail();
        continue;
      }
      const Item& item = frame.items[frame.next++];
      if (item.old && item.now && !item.doubled &&
          git_oid_equal(git_tree_entry_id(item.old), git_tree_entry_id(item.now)) &&
          git_tree_entry_filemode_raw(item.old) == git_tree_entry_filemode_raw(item.now))
        continue;
      const bool top = stack.size() == 1;
      const std::string path = path_of(stack, item.name);
      if (item.doubled || is_refused_round_name(item.name, top) || path.size() > kTreePathLimit ||
          (!refused.empty() && refused.contains(path)) || refused_place(path)) {
        out.insert(path);
        continue;
      }
      // What the round's change meets in the tree it is made on.
      const git_tree_entry* kept = git_treebuilder_get(frame.builder.get(), item.name.c_str());
      const bool kept_folder = kept && git_tree_entry_filemode(kept) == GIT_FILEMODE_TREE;
      const bool was_folder = item.old && git_tree_entry_filemode(item.old) == GIT_FILEMODE_TREE;
      const bool way = on_the_way(path);
      if (!item.now) {
        if (kept_folder && !was_folder) continue;  // the round's own file, set aside before: gone
        if (kept_folder) {
          // A folder removed whole keeps what the round may not change in it.
          auto rest = kept_of(*git_tree_entry_id(kept), path, stack.size());
          if (!rest) return fail(std::move(rest.error()));
          if (*rest && git_treebuilder_insert(nullptr, frame.builder.get(), item.name.c_str(), &**rest,
                                              GIT_FILEMODE_TREE) != 0)
            return git_fail();
          if (!*rest) (void)git_treebuilder_remove(frame.builder.get(), item.name.c_str());
        } else if (way) {
          out.insert(path);
        } else {
          (void)git_treebuilder_remove(frame.builder.get(), item.name.c_str());
        }
        continue;
      }
      const git_filemode_t mode = git_tree_entry_filemode(item.now);
      const git_oid id = *git_tree_entry_id(item.now);
      if (mode != GIT_FILEMODE_TREE && way && !kept_folder) {
        out.insert(path);  // where a closed or cards' folder lies, or may come to: stays a folder
        continue;
      }
      if (mode == GIT_FILEMODE_TREE) {
        if (!readable_tree(id)) {
          out.insert(path);  // malformed: it costs only itself
          continue;
        }
        if (stack.size() >= kTreeDepthLimit) {
          // Left out from the second level down, so that a top-level folder's other entries
          // (the notes beside a deep tree in "Notes") still arrive.
          too_deep = stack.size() > 2 ? stack[1].name + "/" + stack[2].name : path;
          return git_oid{};
        }
        // Over a folder of the tree it is made on, the round's changes to it; where the round had
        // none there, all it holds is its change, and what that folder holds stays beside it.
        // Replacing a file: the folder is the round's alone.
        std::optional<git_oid> old_tree, base_tree;
        if (kept_folder) {
          base_tree = *git_tree_entry_id(kept);
          if (was_folder) old_tree = *git_tree_entry_id(item.old);
        }
        std::string name = item.name;
        if (auto opened = open(stack, std::move(name), base_tree, old_tree, id); !opened)
          return fail(std::move(opened.error()));
        continue;
      }
      if (mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE) {
        std::size_t size = 0;
        git_object_t type = GIT_OBJECT_INVALID;
        if (git_odb_read_header(&size, &type, odb_, &id) != 0) return missing(id);
        if (type != GIT_OBJECT_BLOB || size > kBlobSizeLimit) {
          out.insert(path);
          continue;
        }
        if (kept_folder) {
          // Where the tree it is made on has a folder, the folder stays whole and the round's
          // file goes under "Sync conflicts/", alike on the branch, in the index and the work tree.
          aside.push_back({path, id, mode});
          continue;
        }
        if (git_treebuilder_insert(nullptr, frame.builder.get(), item.name.c_str(), &id, mode) != 0)
          return git_fail();
        continue;
      }
      out.insert(path);  // a link, a submodule or a mode git has none of: no round's to hand back
    }
    return fail(ErrorKind::invalid_input, "the round's tree could not be walked");
  }

  bool holds_closed(const std::string& path) const {
    const auto it = closed.lower_bound(path + "/");
    return it != closed.end() && it->starts_with(path + "/");
  }

  // Whether `id` is a tree the walk can read: a folder entry naming anything else is malformed.
  bool readable_tree(const git_oid& id) {
    std::size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    if (git_odb_read_header(&size, &type, odb_, &id) != 0 || type != GIT_OBJECT_TREE || size > kTreeSizeLimit)
      return false;
    git_tree* raw = nullptr;
    if (git_tree_lookup(&raw, view_, &id) != 0) return false;
    git_tree_free(raw);
    return true;
  }

  git_repository* view_;
  git_odb* odb_;
  const FoldedChangeRule rule_;  // asked of every entry the round changed
  std::size_t entries_ = 0;
  OidSet counted_;
};

// The commit `id`'s tree id, the commit read from `view`.
Result<git_oid> tree_of_commit(git_repository* view, const git_oid& id) {
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, view, &id) != 0) return missing(id);
  CommitPtr commit(raw);
  return *git_commit_tree_id(commit.get());
}

// Every object `commits` need that `vault_odb` lacks, each after all it names.
Result<std::vector<git_oid>> objects_to_write(Rebuilder& reader, git_odb* vault_odb,
                                              const std::vector<git_oid>& commits, git_repository* view) {
  OidSet seen;
  std::vector<git_oid> order;
  for (const git_oid& commit_id : commits) {
    auto root = tree_of_commit(view, commit_id);
    if (!root) return fail(std::move(root.error()));
    std::vector<git_oid> before;  // ancestors before what they hold
    std::vector<std::pair<git_oid, std::size_t>> todo{{*root, 0}};
    while (!todo.empty()) {
      const auto [id, depth] = todo.back();
      todo.pop_back();
      if (!seen.insert(id).second || git_odb_exists(vault_odb, &id)) continue;
      before.push_back(id);
      if (auto spent = reader.spend(1); !spent) return fail(std::move(spent.error()));
      auto tree = reader.load_tree(id);
      if (!tree) return fail(std::move(tree.error()));
      for (std::size_t i = 0, n = git_tree_entrycount(tree->get()); i < n; ++i) {
        const git_tree_entry* e = git_tree_entry_byindex(tree->get(), i);
        const git_oid& entry_id = *git_tree_entry_id(e);
        if (git_tree_entry_type(e) == GIT_OBJECT_TREE) {
          if (depth + 1 > kTreeDepthLimit)
            return fail(ErrorKind::invalid_input, "the round's tree is nested too deep");
          todo.emplace_back(entry_id, depth + 1);
        } else if (git_tree_entry_type(e) == GIT_OBJECT_BLOB && seen.insert(entry_id).second &&
                   !git_odb_exists(vault_odb, &entry_id)) {
          before.push_back(entry_id);
        }
      }
    }
    order.insert(order.end(), before.rbegin(), before.rend());
    order.push_back(commit_id);
  }
  return order;
}

Result<void> write_object(git_odb* from, git_odb* to, const git_oid& id) {
  git_odb_object* raw = nullptr;
  if (git_odb_read(&raw, from, &id) != 0) return missing(id);
  OdbObjectPtr read(raw);
  git_oid written;
  if (git_odb_write(&written, to, git_odb_object_data(read.get()), git_odb_object_size(read.get()),
                    git_odb_object_type(read.get())) != 0)
    return git_fail();
  if (!git_oid_equal(&written, &id))
    return fail(ErrorKind::invalid_input,
                fmt::format("the round's object {} is not what it is named", oid_hex(id)));
  return {};
}

// Whether git's fsck takes a signature line made of these, and a terminal shows it as it is:
// a name and an address in UTF-8 without angle brackets, line ends or other controls (C1 ones
// too), a time git reads and a zone of four digits.
bool fsck_takes(const git_signature* sig) {
  if (!sig || !sig->name || !sig->email) return false;
  const auto clean = [](std::string_view text) {
    if (!text::is_valid_utf8(text)) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c == '<' || c == '>' || c < 0x20 || c == 0x7f) return false;
      if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
    }
    return true;
  };
  const std::string_view name = sig->name;
  if (name.find_first_not_of(' ') == std::string_view::npos || !clean(name) || !clean(sig->email))
    return false;
  constexpr git_time_t kLatest = 253402300799;  // the last second of the year 9999
  return sig->when.time >= 0 && sig->when.time <= kLatest && sig->when.offset > -6000 &&
         sig->when.offset < 6000;
}

// A signature as git_signature_new makes it (trimmed), or none where it refuses.
SignaturePtr signature(const char* name, const char* email, const git_time& when) {
  git_signature* raw = nullptr;
  if (git_signature_new(&raw, name, email, when.time, when.offset) != 0) return SignaturePtr();
  SignaturePtr sig(raw);
  return fsck_takes(sig.get()) ? std::move(sig) : SignaturePtr();
}

// The time of the first of `sigs` git takes, so that taking the same round again makes the same
// commits; else now.
git_time time_of(std::initializer_list<const git_signature*> sigs) {
  for (const git_signature* sig : sigs)
    if (sig && sig->when.time >= 0 && sig->when.time <= 253402300799 && sig->when.offset > -6000 &&
        sig->when.offset < 6000)
      return sig->when;
  git_signature* now = nullptr;
  git_time when{};
  if (git_signature_now(&now, kSyncAuthorName, kSyncAuthorEmail) == 0) when = now->when;
  git_signature_free(now);
  return when;
}

struct Identity {
  SignaturePtr author, committer;
};

// `bytes` of a commit that declares `encoding` (none: UTF-8) as UTF-8: what the set cannot
// decode, or a set iconv does not know, read as UTF-8 with each bad sequence as U+FFFD.
std::string as_utf8(std::string_view bytes, const char* encoding) {
  if (encoding && *encoding) {
    const std::string name = text::to_lower(encoding);
    if (name != "utf-8" && name != "utf8")
      if (auto decoded = text::utf8_from_charset(bytes, encoding)) return std::move(*decoded);
  }
  return text::utf8_lossy(bytes);
}

// The round's author where git takes it (in UTF-8), else the round's name; the service as
// committer.
Result<Identity> identity_of(const git_commit* commit, std::string_view round) {
  const git_signature* author = git_commit_author(commit);
  const git_signature* committer = git_commit_committer(commit);
  const char* encoding = git_commit_message_encoding(commit);
  Identity out;
  if (author && author->name && author->email)
    out.author = signature(as_utf8(author->name, encoding).c_str(), as_utf8(author->email, encoding).c_str(),
                           author->when);
  if (!out.author)
    out.author = signature(std::string(round).c_str(), kSyncAuthorEmail, time_of({author, committer}));
  if (!out.author) out.author = signature("round", kSyncAuthorEmail, time_of({author, committer}));
  out.committer = signature(kSyncAuthorName, kSyncAuthorEmail, time_of({committer, author}));
  if (!out.author || !out.committer) return git_fail();
  return out;
}

// `message` (UTF-8) with each terminal control (C0 but line feed and tab, DEL, C1) written as
// its code, "\u001b", so that no log or terminal acts on it.
std::string shown_message(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  for (std::size_t i = 0; i < message.size(); ++i) {
    const auto c = static_cast<unsigned char>(message[i]);
    unsigned code = 0x100;
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f)
      code = c;
    else if (c == 0xC2 && i + 1 < message.size() && static_cast<unsigned char>(message[i + 1]) >= 0x80 &&
             static_cast<unsigned char>(message[i + 1]) <= 0x9F)
      code = static_cast<unsigned char>(message[++i]);
    if (code == 0x100)
      out.push_back(message[i]);
    else
      out += fmt::format("\\u{:04x}", code);
  }
  return out;
}

// Where `base` (a tree the service cut from `person`'s) lacks entries of `person`'s, their paths;
// none when `base` holds anything `person`'s does not. Only where the two differ is walked.
Result<std::optional<std::set<std::string>>> cut_folders(Rebuilder& reader, const git_oid& base,
                                                         const git_oid& person) {
  std::set<std::string> cut;
  std::vector<std::tuple<std::string, git_oid, git_oid>> todo{{"", base, person}};
  while (!todo.empty()) {
    auto [path, b, p] = todo.back();
    todo.pop_back();
    auto b_tree = reader.load_tree(b);
    auto p_tree = reader.load_tree(p);
    if (!b_tree || !p_tree) return std::optional<std::set<std::string>>();
    std::size_t matched = 0;
    for (std::size_t i = 0, n = git_tree_entrycount(p_tree->get()); i < n; ++i) {
      const git_tree_entry* pe = git_tree_entry_byindex(p_tree->get(), i);
      const std::string name = git_tree_entry_name(pe);
      const std::string at = path.empty() ? name : path + "/" + name;
      const git_tree_entry* be = git_tree_entry_byname(b_tree->get(), name.c_str());
      if (!be) {
        cut.insert(at);  // a closed folder (or a closed file, where the list names one)
        continue;
      }
      ++matched;
      if (git_tree_entry_filemode_raw(be) != git_tree_entry_filemode_raw(pe))
        return std::optional<std::set<std::string>>();
      if (git_oid_equal(git_tree_entry_id(be), git_tree_entry_id(pe))) continue;
      if (git_tree_entry_filemode(pe) != GIT_FILEMODE_TREE) return std::optional<std::set<std::string>>();
      todo.emplace_back(at, *git_tree_entry_id(be), *git_tree_entry_id(pe));
    }
    if (matched != git_tree_entrycount(b_tree->get())) return std::optional<std::set<std::string>>();
  }
  return std::optional(std::move(cut));
}

// Whether `commit` is the one the round's repository started from (write_round_base) for the
// person's `base`: no parent, the service's message and name, and a tree cut from the person's.
// Its cut folders are added to what the walk never changes.
Result<bool> is_round_base(Rebuilder& reader, git_repository* view, const git_commit* commit,
                           const git_oid& base) {
  if (git_commit_parentcount(commit) != 0 || git_commit_message_raw(commit) != kRoundBaseMessage)
    return false;
  const git_signature* author = git_commit_author(commit);
  if (!author || std::string_view(author->email) != kSyncAuthorEmail) return false;
  auto person_tree = tree_of_commit(view, base);
  if (!person_tree) return fail(std::move(person_tree.error()));
  auto cut = cut_folders(reader, *git_commit_tree_id(commit), *person_tree);
  if (!cut) return fail(std::move(cut.error()));
  if (!*cut) return false;
  reader.closed.insert((*cut)->begin(), (*cut)->end());
  return true;
}

// A tree with the folders at `paths` (relative to it, '/'-separated) cut out; a folder left
// empty goes too, as git keeps none.
Result<git_oid> cut_tree(git_repository* repo, const git_tree* tree, const std::vector<std::string>& paths) {
  std::map<std::string, std::vector<std::string>> below;  // first name → the rest
  std::set<std::string> whole;
  for (const std::string& path : paths) {
    const auto slash = path.find('/');
    if (slash == std::string::npos)
      whole.insert(path);
    else
      below[path.substr(0, slash)].push_back(path.substr(slash + 1));
  }
  git_treebuilder* raw = nullptr;
  if (git_treebuilder_new(&raw, repo, tree) != 0) return git_fail();
  TreebuilderPtr builder(raw);
  for (const std::string& name : whole) (void)git_treebuilder_remove(builder.get(), name.c_str());
  for (const auto& [name, rest] : below) {
    if (whole.contains(name)) continue;
    const git_tree_entry* entry = git_tree_entry_byname(tree, name.c_str());
    if (!entry || git_tree_entry_filemode(entry) != GIT_FILEMODE_TREE) continue;
    git_tree* raw_sub = nullptr;
    if (git_tree_lookup(&raw_sub, repo, git_tree_entry_id(entry)) != 0) return git_fail();
    TreePtr sub(raw_sub);
    auto made = cut_tree(repo, sub.get(), rest);
    if (!made) return made;
    git_tree* raw_made = nullptr;
    if (git_tree_lookup(&raw_made, repo, &*made) != 0) return git_fail();
    TreePtr made_tree(raw_made);
    if (git_tree_entrycount(made_tree.get()) == 0)
      (void)git_treebuilder_remove(builder.get(), name.c_str());
    else if (git_treebuilder_insert(nullptr, builder.get(), name.c_str(), &*made, GIT_FILEMODE_TREE) != 0)
      return git_fail();
  }
  git_oid written;
  if (git_treebuilder_write(&written, builder.get()) != 0) return git_fail();
  return written;
}

}  // namespace

Result<git_oid> write_round_base(git_repository* repo, const git_oid& person,
                                 const std::vector<std::string>& closed) {
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, repo, &person) != 0) return git_fail();
  CommitPtr commit(raw);
  git_tree* raw_tree = nullptr;
  if (git_commit_tree(&raw_tree, commit.get()) != 0) return git_fail();
  TreePtr tree(raw_tree);
  auto cut = cut_tree(repo, tree.get(), closed);
  if (!cut) return fail(std::move(cut.error()));
  git_tree* raw_cut = nullptr;
  if (git_tree_lookup(&raw_cut, repo, &*cut) != 0) return git_fail();
  TreePtr cut_tree_object(raw_cut);
  // Stamped with the person's commit's time, so that the same start makes the same commit.
  SignaturePtr sig =
      signature(kSyncAuthorName, kSyncAuthorEmail, time_of({git_commit_committer(commit.get())}));
  if (!sig) return git_fail();
  git_oid made;
  if (git_commit_create(&made, repo, nullptr, sig.get(), sig.get(), nullptr,
                        std::string(kRoundBaseMessage).c_str(), cut_tree_object.get(), 0, nullptr) != 0)
    return git_fail();
  return made;
}

namespace {

// A commit made by the service from `tree` with `parents`, the round's `commit` giving its author
// and message.
Result<git_oid> rebuilt_commit(git_repository* view, const git_commit* commit, std::string_view round,
                               const git_oid& tree_id, const std::vector<git_oid>& parent_ids,
                               std::string_view message) {
  git_tree* raw_tree = nullptr;
  if (git_tree_lookup(&raw_tree, view, &tree_id) != 0) return git_fail();
  TreePtr tree(raw_tree);
  std::vector<CommitPtr> held;
  std::vector<const git_commit*> parents;
  for (const git_oid& parent : parent_ids) {
    git_commit* raw_parent = nullptr;
    if (git_commit_lookup(&raw_parent, view, &parent) != 0) return missing(parent);
    held.emplace_back(raw_parent);
    parents.push_back(raw_parent);
  }
  auto who = identity_of(commit, round);
  if (!who) return fail(std::move(who.error()));
  // In UTF-8 whatever the round's declared: a commit without an "encoding" header is read so.
  const std::string text = shown_message(as_utf8(message, git_commit_message_encoding(commit)));
  git_oid made;
  if (git_commit_create(&made, view, nullptr, who->author.get(), who->committer.get(), nullptr, text.c_str(),
                        tree.get(), parents.size(), parents.data()) != 0)
    return git_fail();
  return made;
}

std::string round_name(std::string_view name) {
  if (name.ends_with(".git")) name.remove_suffix(4);
  return name.empty() ? std::string("round") : std::string(name);
}

struct Rebuilt {
  std::string tip;
  std::vector<git_oid> built;
};

// The round's first commit, which stands for the person's `base`: `start` where the service
// recorded it (it must be the service's), else the one of `commits` that is; its cut folders are
// what the walk never changes. None without a base or where neither is found.
Result<std::optional<git_oid>> round_start(Rebuilder& rebuilder, git_repository* view,
                                           const std::vector<git_oid>& commits, const git_oid* base,
                                           const RoundFirstCommit* first) {
  if (!base) return std::optional<git_oid>();
  std::optional<git_oid> start;
  if (first) {
    // Made again from the person's commit, as the round may have pruned its own.
    auto made = write_round_base(view, *base, first->closed);
    if (!made) return fail(std::move(made.error()));
    if (oid_hex(*made) != first->id)
      return fail(ErrorKind::invalid_input, "the round's first commit cannot be made again");
    start = *made;
  }
  const auto check = [&](const git_oid& id) -> Result<bool> {
    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, view, &id) != 0) return missing(id);
    CommitPtr commit(raw);
    return is_round_base(rebuilder, view, commit.get(), *base);
  };
  if (start) {
    auto is = check(*start);
    if (!is) return fail(std::move(is.error()));
    if (!*is) return fail(ErrorKind::invalid_input, "the round's first commit is not the service's");
    return std::optional(*start);
  }
  for (const git_oid& id : commits) {
    auto is = check(id);
    if (!is) return fail(std::move(is.error()));
    if (*is) return std::optional(id);
  }
  return std::optional<git_oid>();
}

// Each of `commits` (oldest first) built anew; the round's first commit `start` mapped to `base`.
Result<Rebuilt> rebuild_each(Rebuilder& rebuilder, git_repository* view, const std::vector<git_oid>& commits,
                             const git_oid& tip, const git_oid* base, const std::optional<git_oid>& start,
                             std::string_view round) {
  std::unordered_map<std::string, git_oid> rebuilt;  // the round's commit → the service's
  Rebuilt out;
  const auto mapped = [&](const git_oid& parent) {
    auto it = rebuilt.find(oid_hex(parent));
    return it == rebuilt.end() ? parent : it->second;
  };
  for (const git_oid& commit_id : commits) {
    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, view, &commit_id) != 0) return missing(commit_id);
    CommitPtr commit(raw);
    const unsigned parents = git_commit_parentcount(commit.get());
    if (start && git_oid_equal(&commit_id, &*start)) {
      rebuilt.emplace(oid_hex(commit_id), *base);
      continue;
    }
    std::optional<git_oid> from_tree, base_tree;
    // A commit with no parent (the first one amended, say) counts as made on the round's start.
    const bool on_start = parents == 0 && start;
    if (on_start) {
      auto original = tree_of_commit(view, *start);
      auto kept = tree_of_commit(view, *base);
      if (!original) return fail(std::move(original.error()));
      if (!kept) return fail(std::move(kept.error()));
      from_tree = *original;
      base_tree = *kept;
    } else if (parents > 0) {
      auto original = tree_of_commit(view, *git_commit_parent_id(commit.get(), 0));
      auto kept = tree_of_commit(view, mapped(*git_commit_parent_id(commit.get(), 0)));
      if (!original) return fail(std::move(original.error()));
      if (!kept) return fail(std::move(kept.error()));
      from_tree = *original;
      base_tree = *kept;
    }
    auto tree_id = rebuilder.tree(base_tree ? &*base_tree : nullptr, from_tree ? &*from_tree : nullptr,
                                  *git_commit_tree_id(commit.get()));
    if (!tree_id) return fail(std::move(tree_id.error()));
    if ((parents == 1 && rebuilder.last_out > 0) || on_start)
      if (git_oid_equal(&*tree_id, &*base_tree)) {
        // It brought nothing (but what was left out): no commit of its own.
        rebuilt.emplace(oid_hex(commit_id),
                        on_start ? *base : mapped(*git_commit_parent_id(commit.get(), 0)));
        continue;
      }
    std::vector<git_oid> parent_ids;
    if (on_start) parent_ids.push_back(*base);
    for (unsigned i = 0; i < parents; ++i)
      parent_ids.push_back(mapped(*git_commit_parent_id(commit.get(), i)));
    auto made =
        rebuilt_commit(view, commit.get(), round, *tree_id, parent_ids, git_commit_message_raw(commit.get()));
    if (!made) return fail(std::move(made.error()));
    rebuilt.emplace(oid_hex(commit_id), *made);
    out.built.push_back(*made);
  }
  out.tip = oid_hex(mapped(tip));
  return out;
}

// The round's work from its start to `tip` as one commit onto `base`: for a history beyond the
// bounds of taking it commit by commit.
Result<Rebuilt> rebuild_as_one(Rebuilder& rebuilder, git_repository* view, const git_oid& tip,
                               const git_oid* base, const std::optional<git_oid>& start,
                               std::string_view round, std::string_view why) {
  std::optional<git_oid> from;  // the tree the round's work is measured from
  std::optional<git_oid> onto;
  if (base) {
    auto person = tree_of_commit(view, *base);
    if (!person) return fail(std::move(person.error()));
    onto = *person;
    if (start) {
      auto first = tree_of_commit(view, *start);
      if (!first) return fail(std::move(first.error()));
      from = *first;
    }
    // A round that began at the person's commit itself (a repository made before the cut base).
    if (!from && git_graph_descendant_of(view, &tip, base) == 1) from = *person;
    if (!from) return fail(ErrorKind::invalid_input, "the round's start is not in its history");
  }
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, view, &tip) != 0) return missing(tip);
  CommitPtr commit(raw);
  auto tree_id =
      rebuilder.tree(onto ? &*onto : nullptr, from ? &*from : nullptr, *git_commit_tree_id(commit.get()));
  if (!tree_id) return fail(std::move(tree_id.error()));
  Rebuilt out;
  if (onto && git_oid_equal(&*tree_id, &*onto)) {
    out.tip = oid_hex(*base);
    return out;
  }
  const std::string message = fmt::format(
      "A round's work, taken as one commit\n\nIts history could not be taken commit by commit: {}.\n"
      "Its last commit said:\n\n{}",
      why, git_commit_message_raw(commit.get()));
  std::vector<git_oid> parents;
  if (base) parents.push_back(*base);
  auto made = rebuilt_commit(view, commit.get(), round, *tree_id, parents, message);
  if (!made) return fail(std::move(made.error()));
  out.tip = oid_hex(*made);
  out.built.push_back(*made);
  return out;
}

// The paths `tree` places differently from `from` (none: the empty tree), each blob with the
// size its header gives, in path order; a path whose entry is no blob places nothing.
struct Placed {
  std::string path;
  std::uint64_t size = 0;
  bool added = false;  // `from` has nothing there
};

Result<std::vector<Placed>> placed_paths(git_repository* view, git_odb* odb, const git_oid* from,
                                         const git_oid& tree) {
  TreePtr old_tree, new_tree;
  git_tree* raw = nullptr;
  if (from) {
    if (git_tree_lookup(&raw, view, from) != 0) return git_fail();
    old_tree.reset(raw);
  }
  if (git_tree_lookup(&raw, view, &tree) != 0) return git_fail();
  new_tree.reset(raw);
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  options.flags = GIT_DIFF_SKIP_BINARY_CHECK;
  git_diff* raw_diff = nullptr;
  if (git_diff_tree_to_tree(&raw_diff, view, old_tree.get(), new_tree.get(), &options) != 0)
    return git_fail();
  DiffPtr diff(raw_diff);
  std::vector<Placed> out;
  for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
    const git_diff_delta* d = git_diff_get_delta(diff.get(), i);
    if (d->status == GIT_DELTA_DELETED) continue;
    const auto mode = static_cast<git_filemode_t>(d->new_file.mode);
    if (mode != GIT_FILEMODE_BLOB && mode != GIT_FILEMODE_BLOB_EXECUTABLE) continue;
    std::size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    if (git_odb_read_header(&size, &type, odb, &d->new_file.id) != 0) return missing(d->new_file.id);
    out.push_back({d->new_file.path, size, d->status == GIT_DELTA_ADDED});
  }
  std::sort(out.begin(), out.end(), [](const Placed& a, const Placed& b) { return a.path < b.path; });
  return out;
}

// `tree` with each of `paths` as `from` has it (gone where `from` has none).
Result<git_oid> with_paths_as(git_repository* view, const git_oid* from, const git_oid& tree,
                              const std::vector<std::string>& paths) {
  git_tree* raw = nullptr;
  if (git_tree_lookup(&raw, view, &tree) != 0) return git_fail();
  TreePtr now(raw);
  TreePtr before;
  if (from) {
    if (git_tree_lookup(&raw, view, from) != 0) return git_fail();
    before.reset(raw);
  }
  git_index* raw_index = nullptr;
  if (git_index_new(&raw_index) != 0) return git_fail();
  IndexPtr index(raw_index);
  if (git_index_read_tree(index.get(), now.get()) != 0) return git_fail();
  for (const std::string& path : paths) {
    git_tree_entry* raw_entry = nullptr;
    if (before && git_tree_entry_bypath(&raw_entry, before.get(), path.c_str()) == 0) {
      GitPtr<git_tree_entry, git_tree_entry_free> entry(raw_entry);
      git_index_entry put{};
      put.mode = git_tree_entry_filemode(entry.get());
      put.id = *git_tree_entry_id(entry.get());
      put.path = path.c_str();
      if (git_index_add(index.get(), &put) != 0) return git_fail();
    } else if (git_index_remove(index.get(), path.c_str(), 0) != 0) {
      return git_fail();
    }
  }
  git_oid out;
  if (git_index_write_tree_to(&out, index.get(), view) != 0) return git_fail();
  return out;
}

// The rebuilt history kept within `budget`: what it places measured from `base`; the paths beyond
// it, and those the ignore rules keep out of git, are left out, and what is left is taken as one
// commit onto `base`, so that nothing of them reaches the person's history.
Result<void> keep_within(git_repository* view, git_odb* odb, Rebuilt& rebuilt, const git_oid* base,
                         std::string_view round, const TakeBudget& budget, CheckedHistory& out) {
  git_oid tip;
  if (git_oid_fromstr(&tip, rebuilt.tip.c_str()) != 0) return git_fail();
  auto tip_tree = tree_of_commit(view, tip);
  if (!tip_tree) return fail(std::move(tip_tree.error()));
  std::optional<git_oid> base_tree;
  if (base) {
    auto tree = tree_of_commit(view, *base);
    if (!tree) return fail(std::move(tree.error()));
    base_tree = *tree;
  }
  auto placed = placed_paths(view, odb, base_tree ? &*base_tree : nullptr, *tip_tree);
  if (!placed) return fail(std::move(placed.error()));
  std::vector<std::string> left;
  std::uint64_t sum = budget.placed_beside;
  for (const Placed& p : *placed) {
    if (p.added && budget.ignored && budget.ignored(p.path)) {
      out.ignored.push_back(p.path);
      left.push_back(p.path);
    } else if (p.size > budget.bytes || sum > budget.bytes - p.size) {
      out.over_budget.push_back(p.path);
      left.push_back(p.path);
    } else {
      sum += p.size;
    }
  }
  out.placed = sum - budget.placed_beside;
  if (left.empty()) return {};
  auto kept = with_paths_as(view, base_tree ? &*base_tree : nullptr, *tip_tree, left);
  if (!kept) return fail(std::move(kept.error()));
  rebuilt.built.clear();
  if (base_tree && git_oid_equal(&*kept, &*base_tree)) {
    rebuilt.tip = oid_hex(*base);
    return {};
  }
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, view, &tip) != 0) return missing(tip);
  CommitPtr commit(raw);
  const std::string why = fmt::format(
      "it places more in your notes than its space held, or files your ignore "
      "rules keep out of git; {} file(s) were left out",
      left.size());
  const std::string message = fmt::format(
      "A round's work, taken as one commit\n\nIts history could not be taken commit by commit: {}.\n"
      "Its last commit said:\n\n{}",
      why, git_commit_message_raw(commit.get()));
  std::vector<git_oid> parents;
  if (base) parents.push_back(*base);
  auto made = rebuilt_commit(view, commit.get(), round, *kept, parents, message);
  if (!made) return fail(std::move(made.error()));
  rebuilt.tip = oid_hex(*made);
  rebuilt.built.push_back(*made);
  if (out.as_one_commit.empty()) out.as_one_commit = why;
  return {};
}

// The bytes of the objects `order` names, as their headers give them.
std::uint64_t object_bytes(git_odb* odb, const std::vector<git_oid>& order) {
  std::uint64_t sum = 0;
  for (const git_oid& id : order) {
    std::size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    if (git_odb_read_header(&size, &type, odb, &id) == 0) sum += size;
  }
  return sum;
}

}  // namespace

Result<CheckedHistory> take_checked_history(git_repository* view, git_odb* vault_odb, const git_oid& tip,
                                            const std::vector<git_oid>& known, const RoundChangeRule& rule,
                                            const git_oid* base, const RoundFirstCommit* start,
                                            std::string_view round_folder, const TakeBudget* budget) {
  git_odb* raw_from = nullptr;
  if (git_repository_odb(&raw_from, view) != 0) return git_fail();
  OdbPtr from(raw_from);
  git_revwalk* raw_walk = nullptr;
  if (git_revwalk_new(&raw_walk, view) != 0) return git_fail();
  RevwalkPtr walk(raw_walk);
  git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_REVERSE);
  if (git_revwalk_push(walk.get(), &tip) != 0) return git_fail();
  for (const git_oid& id : known) (void)git_revwalk_hide(walk.get(), &id);
  std::vector<git_oid> commits;
  std::string beyond;  // why the history is beyond taking commit by commit
  git_oid id;
  int rc;
  while ((rc = git_revwalk_next(&id, walk.get())) == 0) {
    if (git_odb_exists(vault_odb, &id)) continue;
    if (commits.size() >= kCommitLimit) {
      beyond = fmt::format("it holds more than {} commits", kCommitLimit);
      break;
    }
    commits.push_back(id);
  }
  if (beyond.empty() && rc != GIT_ITEROVER)
    return fail(git_last_error().context("the round's history cannot be read"));

  const std::string round = round_name(round_folder);
  std::optional<Rebuilder> made(std::in_place, view, from.get(), rule);
  auto first = round_start(*made, view, commits, base, start);
  if (!first) return fail(std::move(first.error()).context("the round's commits cannot be taken"));
  Result<Rebuilt> rebuilt = fail(ErrorKind::invalid_input, beyond);
  if (beyond.empty()) {
    rebuilt = rebuild_each(*made, view, commits, tip, base, *first, round);
    if (!rebuilt && rebuilt.error().is(ErrorKind::invalid_input)) beyond = rebuilt.error().to_string();
  }
  CheckedHistory out;
  if (!beyond.empty()) {
    // Afresh, but for the closed folders the start showed.
    std::set<std::string> closed = std::move(made->closed);
    made.emplace(view, from.get(), rule);
    made->closed = std::move(closed);
    rebuilt = rebuild_as_one(*made, view, tip, base, *first, round, beyond);
    out.as_one_commit = beyond;
    if (rebuilt)
      TV_WARN(kLog, "vault-sync: the history of round {} is taken as one commit from its start: {}", round,
              beyond);
  }
  if (!rebuilt) return fail(std::move(rebuilt.error()));

  if (budget)
    if (auto within = keep_within(view, from.get(), *rebuilt, base, round, *budget, out); !within)
      return fail(std::move(within.error()));
  Rebuilder& rebuilder = *made;
  out.tip = rebuilt->tip;
  out.left_out_count = rebuilder.left_out.size();
  for (const std::string& path : rebuilder.left_out) {
    if (out.left_out.size() == kLeftOutListed) break;
    out.left_out.push_back(path);
  }
  for (const auto& [path, copy] : rebuilder.kept_aside) out.kept_aside.push_back(copy);
  auto order = objects_to_write(rebuilder, vault_odb, rebuilt->built, view);
  if (!order) return fail(std::move(order.error()));
  if (budget && budget->room)
    if (auto room = budget->room(out.placed + budget->placed_beside, object_bytes(from.get(), *order)); !room)
      return fail(std::move(room.error()));
  for (const git_oid& object : *order)
    if (auto written = write_object(from.get(), vault_odb, object); !written)
      return fail(std::move(written.error()));
  out.objects = order->size();
  return out;
}

}  // namespace tavrin::services::round_take
