/*
 * Takes commits made in a round into the vault's object database after rebuilding them without the
 * changes that are not allowed. take_checked_history lists the commits the vault lacks, parents
 * first, and has Rebuilder apply each commit's changes to the already rebuilt tree of its first
 * parent. The new trees and commits are first written through the view. Then objects_to_write
 * lists what the vault still lacks and write_object copies it over. No reference is moved here:
 * the caller gets the rebuilt tip's id, with the paths left out.
 */
#include "services/vault/round_checked_commits.h"

#include <fmt/format.h>

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "services/vault/git_util.h"
#include "services/vault/tree_names.h"

namespace tavrin::services::vault {

namespace {

// More commits than a round makes in a day: a history this long is no round's work.
constexpr std::size_t kCommitLimit = 100000;
// Entries and objects looked at in one take; a round's day of notes stays far below.
constexpr std::size_t kEntryBudget = 4'000'000;
// Trees above 64 MiB fail the whole take, while a file above 1 GiB is only left out.
constexpr std::size_t kTreeSizeLimit = std::size_t{64} << 20;
constexpr std::size_t kBlobSizeLimit = std::size_t{1} << 30;
constexpr std::size_t kLeftOutListed = 100;

using OdbPtr = GitPtr<git_odb, git_odb_free>;
using OdbObjectPtr = GitPtr<git_odb_object, git_odb_object_free>;
using RevwalkPtr = GitPtr<git_revwalk, git_revwalk_free>;
using TreebuilderPtr = GitPtr<git_treebuilder, git_treebuilder_free>;

// Used when the view cannot supply an object that the history names. It ends the whole take,
// unlike a refused path, which is only left out.
std::unexpected<Error> missing(const git_oid& id) {
  return fail(ErrorKind::not_found, fmt::format("the round's object {} is missing", oid_hex(id)));
}

// One name from the union of two trees. With only old set the round deleted it, with only now set
// the round added it, and with both set it was changed or left alone.
struct Item {
  std::string name;
  const git_tree_entry* old = nullptr;  // in the first parent's tree as the round made it
  const git_tree_entry* now = nullptr;  // in the commit's tree
  bool doubled = false;                 // two entries of the commit's tree bear the name
};

// One folder the walk has open, with its place in the item list. The stack's first frame is the
// top of the tree, and the last is the folder being worked on. The builder starts as the kept
// version of the folder and takes on the allowed changes.
struct Frame {
  std::string name;  // in the tree above; empty at the top
  TreePtr from, to;  // held: the items point into them
  TreebuilderPtr builder;
  std::vector<Item> items;
  std::size_t next = 0;
};

// Applies the difference between two of the round's trees to a base tree, writing the result
// through the view. One instance serves a whole take, so the entry budget and the list of paths
// left out run on across its commits.
class Rebuilder {
 public:
  Rebuilder(git_repository* view, git_odb* odb) : view_(view), odb_(odb) {}

  // A set, so a path refused in several commits is counted once.
  std::set<std::string> left_out;

  // The tree `base` (trusted: the vault's, or one built here) changed as `from` changed into
  // `to` (both the round's), keeping only the changes the round's sandbox allowed.
  Result<git_oid> tree(const git_oid* base, const git_oid* from, const git_oid& to) {
    std::set<std::string> refused;  // paths nested deeper than git takes, left out whole
    for (;;) {
      // Both start empty for each attempt, so an abandoned walk adds nothing to left_out.
      std::set<std::string> out;
      std::string too_deep;
      auto built = walk(base, from, to, refused, out, too_deep);
      if (!built) return built;
      if (too_deep.empty()) {
        left_out.insert(out.begin(), out.end());
        return built;
      }
      // The entry nested deeper than git takes is left out whole, and the walk redone.
      if (!refused.insert(too_deep).second)
        return fail(ErrorKind::invalid_input, "the round's tree is nested too deep");
    }
  }

  // Reads the header first, so that an object of the wrong type or above the size limit is turned
  // down before libgit2 parses it. The tree's entries are then charged to the budget.
  Result<TreePtr> load_tree(const git_oid& id) {
    std::size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;
    if (git_odb_read_header(&size, &type, odb_, &id) != 0) return missing(id);
    if (type != GIT_OBJECT_TREE)
      return fail(ErrorKind::invalid_input, fmt::format("{} is no tree", oid_hex(id)));
    if (size > kTreeSizeLimit)
      return fail(ErrorKind::invalid_input, fmt::format("the round's tree {} is too large", oid_hex(id)));
    git_tree* raw = nullptr;
    if (git_tree_lookup(&raw, view_, &id) != 0) return missing(id);
    TreePtr tree(raw);
    if (auto spent = spend(git_tree_entrycount(tree.get())); !spent) return fail(std::move(spent.error()));
    return tree;
  }

  // The total is not reset between commits or repeated walks, and objects_to_write draws on it
  // too. Exactly 4,000,000 entries still pass; one more fails.
  Result<void> spend(std::size_t entries) {
    entries_ += entries;
    if (entries_ > kEntryBudget)
      return fail(ErrorKind::invalid_input,
                  fmt::format("the round's trees hold more than {} entries", kEntryBudget));
    return {};
  }

 private:
  // Pushes a frame for one folder. Without a base the builder starts empty, and without `from`
  // each entry of `to` counts as new.
  Result<void> open(std::vector<Frame>& stack, std::string name, std::optional<git_oid> base,
                    std::optional<git_oid> from, const git_oid& to) {
    Frame frame;
    frame.name = std::move(name);
    if (from) {
      auto tree = load_tree(*from);
      if (!tree) return fail(std::move(tree.error()));
      frame.from = std::move(*tree);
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
    // Joins both trees by name. With {a, b} before and {b, c} now, a has only old, b has both and
    // c has only now. A name met a second time in the new tree marks the item as doubled.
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
    // Moving the frame moves only the owning pointers. The trees stay where they are in memory, so
    // the items' entry pointers remain valid.
    stack.push_back(std::move(frame));
    return {};
  }

  // Starts at 1 because the top frame has no name. With "Notes" and "deep" open, "x.md" gives
  // "Notes/deep/x.md".
  static std::string path_of(const std::vector<Frame>& stack, std::string_view name) {
    std::string path;
    for (std::size_t i = 1; i < stack.size(); ++i) path += stack[i].name + "/";
    return path + std::string(name);
  }

  // Walks the folders depth first with its own stack instead of recursion. If a folder would go
  // past the depth limit, it sets too_deep and returns a zero id that is no result; tree() must
  // look at too_deep before it uses the id.
  Result<git_oid> walk(const git_oid* base, const git_oid* from, const git_oid& to,
                       const std::set<std::string>& refused, std::set<std::string>& out,
                       std::string& too_deep) {
    std::vector<Frame> stack;
    const auto as_optional = [](const git_oid* id) { return id ? std::optional(*id) : std::nullopt; };
    if (auto opened = open(stack, "", as_optional(base), as_optional(from), to); !opened)
      return fail(std::move(opened.error()));
    while (!stack.empty()) {
      Frame& frame = stack.back();
      // All items of this folder are done: write it, then enter it in the folder above. The count
      // and name are taken before pop_back destroys the frame. The top tree is returned even when
      // it has no entries.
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
      // next moves on before the item is handled, so that when a subfolder's frame is popped, the
      // loop goes on with the entry after it.
      const Item& item = frame.items[frame.next++];
      // Unchanged by this commit, so the base's state stands. If an earlier commit added a refused
      // path, the round's later trees still hold it, but the base does not, and skipping it here
      // keeps it out.
      if (item.old && item.now && !item.doubled &&
          git_oid_equal(git_tree_entry_id(item.old), git_tree_entry_id(item.now)) &&
          git_tree_entry_filemode_raw(item.old) == git_tree_entry_filemode_raw(item.now))
        continue;
      const bool top = stack.size() == 1;
      // Leaving a path out means not touching the builder, so whatever the base has under that
      // name stays, even if the round deleted or replaced it. The settings names are refused only
      // at the top; the same name inside a folder passes this check.
      if (item.doubled || is_refused_tree_name(item.name) || (top && is_settings_place_name(item.name)) ||
          (!refused.empty() && refused.contains(path_of(stack, item.name)))) {
        out.insert(path_of(stack, item.name));
        continue;
      }
      // The round deleted this entry. The result of the removal is ignored, since the base may
      // lack the name already.
      if (!item.now) {
        (void)git_treebuilder_remove(frame.builder.get(), item.name.c_str());
        continue;
      }
      const git_filemode_t mode = git_tree_entry_filemode(item.now);
      const git_oid id = *git_tree_entry_id(item.now);
      if (mode == GIT_FILEMODE_TREE) {
        // Ends this walk. tree() adds the path to `refused` and starts again from the top, where
        // the name check above then leaves it out. With folders A, B and C open, the path refused
        // is "A/B".
        if (stack.size() >= kRoundTreeDepthLimit) {
          // Left out from the second level down, so that a top-level folder's other entries
          // (the notes beside a deep tree in "Notes") still arrive.
          too_deep = stack.size() > 2 ? stack[1].name + "/" + stack[2].name : path_of(stack, item.name);
          return git_oid{};
        }
        // The subfolder is compared with its old version only if the base has a folder there too.
        // Otherwise the builder starts empty, and entries skipped as unchanged would be lost from
        // it, so old_tree is cleared and each entry is checked and added as new.
        std::optional<git_oid> old_tree, base_tree;
        if (item.old && git_tree_entry_filemode(item.old) == GIT_FILEMODE_TREE) {
          old_tree = *git_tree_entry_id(item.old);
          const git_tree_entry* kept = git_treebuilder_get(frame.builder.get(), item.name.c_str());
          if (kept && git_tree_entry_filemode(kept) == GIT_FILEMODE_TREE)
            base_tree = *git_tree_entry_id(kept);
        }
        // Replacing what stood here: the folder is the round's alone.
        if (!base_tree) old_tree.reset();
        // The name is copied because open() pushes onto the stack, which can reallocate it.
        // `frame` and `item` must not be used after the call.
        std::string name = item.name;
        if (auto opened = open(stack, std::move(name), base_tree, old_tree, id); !opened)
          return fail(std::move(opened.error()));
        continue;
      }
      if (mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE) {
        // The header is enough to learn type and size, so the content is not loaded. A blob that
        // cannot be found fails the take, but one of the wrong type or above the limit is only
        // listed as left out.
        std::size_t size = 0;
        git_object_t type = GIT_OBJECT_INVALID;
        if (git_odb_read_header(&size, &type, odb_, &id) != 0) return missing(id);
        if (type != GIT_OBJECT_BLOB || size > kBlobSizeLimit) {
          out.insert(path_of(stack, item.name));
          continue;
        }
        if (git_treebuilder_insert(nullptr, frame.builder.get(), item.name.c_str(), &id, mode) != 0)
          return git_fail();
        continue;
      }
      out.insert(path_of(stack, item.name));  // a link or a submodule: no round's to hand back
    }
    return fail(ErrorKind::invalid_input, "the round's tree could not be walked");
  }

  git_repository* view_;
  git_odb* odb_;
  std::size_t entries_ = 0;
};

// The commit `id`'s tree id, the commit read from `view`.
Result<git_oid> tree_of_commit(git_repository* view, const git_oid& id) {
  git_commit* raw = nullptr;
  if (git_commit_lookup(&raw, view, &id) != 0) return missing(id);
  CommitPtr commit(raw);
  // The id is copied out because the pointer belongs to the commit, which is freed on return.
  return *git_commit_tree_id(commit.get());
}

// Every object `commits` need that `vault_odb` lacks, each after all it names.
Result<std::vector<git_oid>> objects_to_write(Rebuilder& reader, git_odb* vault_odb,
                                              const std::vector<git_oid>& commits, git_repository* view) {
  // An object id is itself a hash, so its first bytes serve as the bucket hash. memcpy avoids
  // reading them through a misaligned pointer.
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
  std::unordered_set<git_oid, OidHash, OidEq> seen;
  std::vector<git_oid> order;
  for (const git_oid& commit_id : commits) {
    auto root = tree_of_commit(view, commit_id);
    if (!root) return fail(std::move(root.error()));
    std::vector<git_oid> before;  // ancestors before what they hold
    std::vector<std::pair<git_oid, std::size_t>> todo{{*root, 0}};
    while (!todo.empty()) {
      const auto [id, depth] = todo.back();
      todo.pop_back();
      // A tree the vault already has is not opened, so nothing beneath it is listed. `seen` spans
      // all the commits, so a folder that stays the same over ten commits is listed once.
      if (git_odb_exists(vault_odb, &id) || !seen.insert(id).second) continue;
      before.push_back(id);
      // One unit for the tree itself, on top of the entries load_tree charges, so empty trees use
      // up budget as well.
      if (auto spent = reader.spend(1); !spent) return fail(std::move(spent.error()));
      auto tree = reader.load_tree(id);
      if (!tree) return fail(std::move(tree.error()));
      for (std::size_t i = 0, n = git_tree_entrycount(tree->get()); i < n; ++i) {
        const git_tree_entry* e = git_tree_entry_byindex(tree->get(), i);
        const git_oid& entry_id = *git_tree_entry_id(e);
        if (git_tree_entry_type(e) == GIT_OBJECT_TREE) {
          if (depth + 1 > kRoundTreeDepthLimit)
            return fail(ErrorKind::invalid_input, "the round's tree is nested too deep");
          todo.emplace_back(entry_id, depth + 1);
        } else if (git_tree_entry_type(e) == GIT_OBJECT_BLOB && !git_odb_exists(vault_odb, &entry_id) &&
                   seen.insert(entry_id).second) {
          before.push_back(entry_id);
        }
      }
    }
    order.insert(order.end(), before.rbegin(), before.rend());
    // The commit follows the objects of its own tree, and the commits come in the parents-first
    // order of the caller.
    order.push_back(commit_id);
  }
  return order;
}

// Copies the raw bytes with their type. The target database works out the id from the content, so
// comparing it with the requested id shows whether the object really is what its name says.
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

}  // namespace

// `view` must be able to read the parents of the new commits, including those only the vault had
// before. An id in `known` that it cannot find is ignored and hides nothing.
Result<CheckedHistory> take_checked_history(git_repository* view, git_odb* vault_odb, const git_oid& tip,
                                            const std::vector<git_oid>& known) {
  git_odb* raw_from = nullptr;
  if (git_repository_odb(&raw_from, view) != 0) return git_fail();
  OdbPtr from(raw_from);
  git_revwalk* raw_walk = nullptr;
  if (git_revwalk_new(&raw_walk, view) != 0) return git_fail();
  RevwalkPtr walk(raw_walk);
  // Parents must come before their children, because rebuilding a commit needs the rebuilt version
  // of its first parent.
  git_revwalk_sorting(walk.get(), GIT_SORT_TOPOLOGICAL | GIT_SORT_REVERSE);
  if (git_revwalk_push(walk.get(), &tip) != 0) return git_fail();
  for (const git_oid& id : known) (void)git_revwalk_hide(walk.get(), &id);
  std::vector<git_oid> commits;
  git_oid id;
  int rc;
  while ((rc = git_revwalk_next(&id, walk.get())) == 0) {
    // A commit the vault already has is kept as it is and not rebuilt. mapped() then returns its
    // own id when it turns up as a parent.
    if (git_odb_exists(vault_odb, &id)) continue;
    if (commits.size() >= kCommitLimit)
      return fail(ErrorKind::invalid_input, fmt::format("more than {} commits", kCommitLimit));
    commits.push_back(id);
  }
  // GIT_ITEROVER is the normal end of the walk. Any other code means the list is incomplete, so
  // nothing is built from it.
  if (rc != GIT_ITEROVER) return fail(git_last_error().context("the round's history cannot be read"));

  Rebuilder rebuilder(view, from.get());
  std::unordered_map<std::string, git_oid> rebuilt;  // the round's commit → the service's
  std::vector<git_oid> built;
  // For a history K, A, B with K already in the vault, K maps to itself, and A maps to its rebuilt
  // commit, which becomes the parent of the rebuilt B.
  const auto mapped = [&](const git_oid& parent) {
    auto it = rebuilt.find(oid_hex(parent));
    return it == rebuilt.end() ? parent : it->second;
  };
  for (const git_oid& commit_id : commits) {
    git_commit* raw = nullptr;
    if (git_commit_lookup(&raw, view, &commit_id) != 0) return missing(commit_id);
    CommitPtr commit(raw);
    const unsigned parents = git_commit_parentcount(commit.get());
    // The round's own first parent shows what this commit changed, and the rebuilt one is what the
    // change is applied to. A first commit has neither, so its whole tree counts as new. A merge
    // is compared with its first parent only, so what it brings in from the others goes through
    // the same checks.
    std::optional<git_oid> from_tree, base_tree;
    if (parents > 0) {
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
    git_tree* raw_tree = nullptr;
    if (git_tree_lookup(&raw_tree, view, &*tree_id) != 0) return git_fail();
    TreePtr tree(raw_tree);
    // `held` owns the parent commits while parent_commits passes plain pointers to them, so it has
    // to live until git_commit_create returns.
    std::vector<CommitPtr> held;
    std::vector<const git_commit*> parent_commits;
    for (unsigned i = 0; i < parents; ++i) {
      const git_oid parent = mapped(*git_commit_parent_id(commit.get(), i));
      git_commit* raw_parent = nullptr;
      if (git_commit_lookup(&raw_parent, view, &parent) != 0) return missing(parent);
      held.emplace_back(raw_parent);
      parent_commits.push_back(raw_parent);
    }
    // Author, committer, encoding and message are carried over, while tree and parents are the
    // rebuilt ones. The null reference name means that no branch moves.
    git_oid made;
    if (git_commit_create(&made, view, nullptr, git_commit_author(commit.get()),
                          git_commit_committer(commit.get()), git_commit_message_encoding(commit.get()),
                          git_commit_message_raw(commit.get()), tree.get(), parent_commits.size(),
                          parent_commits.data()) != 0)
      return git_fail();
    rebuilt.emplace(oid_hex(commit_id), made);
    built.push_back(made);
  }

  CheckedHistory out;
  // If the vault already had the tip, nothing was rebuilt and this is the tip's own id.
  out.tip = oid_hex(mapped(tip));
  // The count is complete but the list is capped: 130 paths left out give a count of 130 and the
  // first 100 in sorted order.
  out.left_out_count = rebuilder.left_out.size();
  for (const std::string& path : rebuilder.left_out) {
    if (out.left_out.size() == kLeftOutListed) break;
    out.left_out.push_back(path);
  }
  // The full list is made before the first write, so a spent budget or a missing tree ends the
  // take with the vault's database unchanged. If a later write fails, the objects already copied
  // stay there with no reference set to them here.
  auto order = objects_to_write(rebuilder, vault_odb, built, view);
  if (!order) return fail(std::move(order.error()));
  for (const git_oid& object : *order)
    if (auto written = write_object(from.get(), vault_odb, object); !written)
      return fail(std::move(written.error()));
  out.objects = order->size();
  return out;
}

}  // namespace tavrin::services::vault
