/*
 * Merges two commits into an in-memory index and turns every conflict in it into a single resolved
 * entry plus a line for the user. File and folder clashes go first, then the ordinary conflicts,
 * each sent through a chain of strategies that ends in keeping both versions. Copies for the
 * conflicts folder are collected on the way and added only afterwards. A final diff against ours'
 * commit lists the remaining changes, skipping paths already explained. Index paths stay raw bytes
 * throughout, and only texts for the rules and the user are converted to UTF-8.
 */
#include "services/vault/merge_plan.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>

#include "services/vault/git_util.h"
#include "services/vault/merge_driver.h"
#include "services/vault/vault_repo.h"
#include "text/utf8.h"

namespace tavrin::services::vault {

namespace {

// One side of an index conflict, copied out of the index before the index is changed.
struct ConflictSide {
  std::string path;  // raw bytes as stored
  git_oid id{};
  std::uint32_t mode = 0;
};

// The three stages of one path, any of which may be absent. A missing base means the name is new
// since the common version; a missing side means that side does not have the name.
struct Conflict {
  std::optional<ConflictSide> base, ours, theirs;
};

// `e->path` points into memory owned by the index, so the string must be copied before entries are
// removed. libgit2 passes null for a stage that does not exist, which becomes none here.
std::optional<ConflictSide> copy_side(const git_index_entry* e) {
  if (!e) return std::nullopt;
  return ConflictSide{e->path, e->id, e->mode};
}

// The content of one side's blob, none when the side is absent.
Result<std::optional<std::string>> read_conflict_side(git_repository* repo,
                                                      const std::optional<ConflictSide>& side) {
  // An absent side is a success holding none, not an error, so callers check the result first and
  // the optional inside it second.
  if (!side) return std::optional<std::string>();
  git_blob* raw = nullptr;
  if (git_blob_lookup(&raw, repo, &side->id) != 0) return git_fail();
  BlobPtr blob(raw);
  const char* data = static_cast<const char*>(git_blob_rawcontent(blob.get()));
  // The length is passed explicitly because a blob may hold NUL bytes, as images do, and would
  // otherwise be cut at the first one.
  return std::optional<std::string>(
      std::string(data, static_cast<std::size_t>(git_blob_rawsize(blob.get()))));
}

// Replaces every stage of `path` with one stage-0 entry holding `content`.
Result<> put_resolved(git_repository* repo, git_index* index, const std::string& path,
                      const std::string& content, std::uint32_t mode) {
  // A conflict rarely fills all four stages, so a missing one is no error. Any stage from 1 to 3
  // left behind would keep the path in conflict.
  for (int stage = 0; stage <= 3; ++stage) {
    int rc = git_index_remove(index, path.c_str(), stage);
    if (rc != 0 && rc != GIT_ENOTFOUND) return git_fail();
  }
  git_oid id;
  // The blob is written first because the index entry refers to its content only by id.
  if (git_blob_create_from_buffer(&id, repo, content.data(), content.size()) != 0) return git_fail();
  git_index_entry entry{};
  entry.mode = mode;
  entry.file_size = static_cast<std::uint32_t>(content.size());
  entry.id = id;
  // The pointer is only lent: `git_index_add` stores its own copy of the entry, path included.
  entry.path = path.c_str();
  if (git_index_add(index, &entry) != 0) return git_fail();
  return {};
}

struct Resolution {
  std::string content;
  PlanAction action;
  std::string detail;
  // Asks the caller to store theirs' version under the conflicts folder as well, since `content`
  // then holds only ours.
  bool keep_copy = false;
};

// Tries the strategies from the most to the least certain and returns at the first that applies.
// The caller must pass at least one of ours and theirs. The cases without a base come before the
// deletion cases because those test fewer conditions and would match them too. Past the one-sided
// cases both sides exist, which the later dereferences of `ours` and `theirs` rely on.
Result<Resolution> resolve(git_repository* repo, const std::string& raw_path, const std::string& path,
                           const std::optional<std::string>& base, const std::optional<std::string>& ours,
                           const std::optional<std::string>& theirs, std::uint32_t mode) {
  // One side only and no common version: the name one side gave the note in a rename the other
  // side did not follow (it renamed the note otherwise, or deleted it).
  if (ours && !theirs && !base)
    return Resolution{*ours, PlanAction::kept_change,
                      "renamed here while the other computer renamed or deleted it — kept under this name"};
  if (!ours && theirs && !base)
    return Resolution{
        *theirs, PlanAction::kept_change,
        "renamed on the other computer while this PC renamed or deleted it — kept under that name"};
  if (ours && !theirs)
    return Resolution{*ours, PlanAction::kept_change, "deleted on the other computer, changed here — kept"};
  if (!ours && theirs)
    return Resolution{*theirs, PlanAction::kept_change, "deleted here, changed on the other computer — kept"};

  // The struct borrows its pointers, so the side and `raw_path` must outlive the merge call. A
  // missing base is passed as an empty text, which makes everything on both sides count as added.
  auto input = [&](const std::optional<std::string>& side) {
    git_merge_file_input in = GIT_MERGE_FILE_INPUT_INIT;
    in.ptr = side ? side->data() : "";
    in.size = side ? side->size() : 0;
    in.path = raw_path.c_str();
    in.mode = mode;
    return in;
  };
  git_merge_file_input b = input(base), o = input(ours), t = input(theirs);
  git_merge_file_result merged{};
  if (git_merge_file(&merged, &b, &o, &t, nullptr) != 0) return git_fail();
  bool clean = merged.automergeable != 0;
  // The merged bytes belong to `merged`, so they are copied before it is freed. A result that is
  // not automergeable contains conflict markers and is dropped.
  std::string merged_text = clean ? std::string(merged.ptr, merged.len) : std::string();
  git_merge_file_result_free(&merged);
  if (clean)
    return Resolution{merged_text, PlanAction::merged_by_lines,
                      "both changed different lines — merged by git"};

  // Asked only after the line merge has failed, so a regenerated file whose edits do not overlap
  // still gets both changes.
  if (attr_string(repo, raw_path, "merge") == "app-regenerated")
    return Resolution{*ours, PlanAction::resolved_by_rule,
                      "a file the app regenerates — this PC's copy kept; the next pass writes it again"};

  // The converted base needs a variable of its own because the view points into it. The converted
  // sides are temporaries that last until the call returns.
  std::optional<std::string> base_text = base ? std::optional(text::utf8_lossy(*base)) : std::nullopt;
  std::optional<std::string_view> base_view =
      base_text ? std::optional<std::string_view>(*base_text) : std::nullopt;
  auto rules = merge_file_by_rules(path, base_view, text::utf8_lossy(*ours), text::utf8_lossy(*theirs));
  if (rules.merged)
    return Resolution{rules.text, PlanAction::resolved_by_rule, describe_decisions(rules.decisions)};
  // Ours goes back as its original bytes, not as the converted text, so a binary file that reaches
  // this point is not altered by the UTF-8 conversion.
  return Resolution{*ours, PlanAction::kept_both_copies,
                    fmt::format("{} — this PC's copy kept here; the other computer's saved as {}/{}",
                                rules.text, kSyncConflictsFolder, path),
                    true};
}

struct StagedEntry {
  std::string path;
  int stage;
  git_oid id;
  std::uint32_t mode;
};

// The index paths (of any stage) that some other index path lies below: a file on one side
// where the other side has a folder of the same name. The index cannot hold both, and adding
// either silently drops the other, so these are found before anything is resolved.
std::vector<std::vector<StagedEntry>> file_folder_clashes(git_index* index) {
  std::vector<StagedEntry> all;
  std::set<std::string> paths;
  for (std::size_t i = 0, n = git_index_entrycount(index); i < n; ++i) {
    const git_index_entry* e = git_index_get_byindex(index, i);
    all.push_back({e->path, GIT_INDEX_ENTRY_STAGE(e), e->id, e->mode});
    paths.insert(e->path);
  }
  std::set<std::string> clashing;
  // Tests each parent folder of every path. For "Notes/trip/day1.md" these are "Notes" and
  // "Notes/trip", and the second clashes if a file of that name is also in the index. The set
  // drops repeats when a folder holds several files.
  for (const auto& p : paths)
    for (auto slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1))
      if (paths.contains(p.substr(0, slash))) clashing.insert(p.substr(0, slash));
  std::vector<std::vector<StagedEntry>> out;
  // Each clashing name came from `paths`, so its list has at least one entry and the caller may
  // use `front()`.
  for (const auto& c : clashing) {
    std::vector<StagedEntry> stages;
    for (const auto& e : all)
      if (e.path == c) stages.push_back(e);
    out.push_back(std::move(stages));
  }
  return out;
}

// Expects a full hex id; an abbreviated one fails in the parse, before any lookup.
Result<CommitPtr> lookup_commit(git_repository* repo, const std::string& hex) {
  git_oid id;
  if (git_oid_fromstr(&id, hex.c_str()) != 0) return git_fail();
  git_commit* commit = nullptr;
  if (git_commit_lookup(&commit, repo, &id) != 0) return git_fail();
  return CommitPtr(commit);
}

}  // namespace

// Defined here rather than in the header, which only declares `git_index` and does not include
// libgit2.
void IndexFree::operator()(git_index* index) const {
  git_index_free(index);
}

Result<MergePlan> build_merge_plan(const VaultRepo& vault, const std::string& ours_hex,
                                   const std::string& theirs_hex) {
  git_repository* repo = vault.repo();
  auto ours = lookup_commit(repo, ours_hex);
  if (!ours) return fail(ours.error());
  auto theirs = lookup_commit(repo, theirs_hex);
  if (!theirs) return fail(theirs.error());

  MergePlan plan;
  plan.ours = oid_hex(*git_commit_id(ours->get()));
  plan.theirs = oid_hex(*git_commit_id(theirs->get()));
  git_index* raw_index = nullptr;
  if (git_merge_commits(&raw_index, repo, ours->get(), theirs->get(), nullptr) != 0) return git_fail();
  // The plan takes ownership at once, so every early return below also frees the index. The plain
  // pointer that follows is only for calling libgit2.
  plan.index.reset(raw_index);
  git_index* index = raw_index;

  struct Copy {
    std::string raw_path;
    std::string content;
    std::uint32_t mode;
    std::string detail;
  };
  // Held back until all conflicts are resolved. A conflict on an older file in the conflicts
  // folder is thus settled first, and the new copy then replaces it.
  std::vector<Copy> copies;
  // Paths that already have an entry, in their converted form, so that the closing diff does not
  // list them a second time with a less exact reason.
  std::set<std::string> listed;

  // A file and a folder of one name: the folder stays, and every version of the file moves to
  // "Sync conflicts/" beside it.
  for (const auto& stages : file_folder_clashes(index)) {
    const std::string& raw_path = stages.front().path;
    std::vector<std::pair<git_oid, std::uint32_t>> versions;
    for (const auto& e : stages) {
      if (e.stage == 1) continue;  // the common version is in history
      // Versions are compared by blob id, so a file with the same content in two stages is saved
      // once, with the mode of the first.
      bool seen = false;
      for (const auto& v : versions) seen = seen || git_oid_equal(&v.first, &e.id);
      if (!seen) versions.emplace_back(e.id, e.mode);
    }
    // Takes the file out of the way so that the entries below the folder can stay. `raw_path`
    // remains valid because `stages` holds copies, not index memory.
    for (int stage = 0; stage <= 3; ++stage) {
      int rc = git_index_remove(index, raw_path.c_str(), stage);
      if (rc != 0 && rc != GIT_ENOTFOUND) return git_fail();
    }
    std::vector<std::string> kept_as;
    for (std::size_t i = 0; i < versions.size(); ++i) {
      auto text = read_conflict_side(repo, ConflictSide{raw_path, versions[i].first, versions[i].second});
      if (!text) return fail(text.error());
      std::string copy = fmt::format("{}/{}", kSyncConflictsFolder, raw_path);
      // The first version keeps the plain name and the second gets " (2)" before its extension:
      // "trip.md" becomes "trip (2).md". A dot in a folder name, or one that starts the file name,
      // is not taken for an extension, so ".env" becomes ".env (2)".
      if (i > 0) {
        const auto slash = copy.rfind('/');
        const auto dot = copy.rfind('.');
        const auto cut = dot != std::string::npos && dot > slash + 1 ? dot : copy.size();
        copy.insert(cut, fmt::format(" ({})", i + 1));
      }
      copies.push_back(
          {copy, **text, versions[i].second,
           fmt::format("the file {}, moved out of the folder's way", text::utf8_lossy(raw_path))});
      kept_as.push_back(text::utf8_lossy(copy));
    }
    std::string path = text::utf8_lossy(raw_path);
    plan.entries.push_back(
        {path, PlanAction::kept_both_copies,
         fmt::format(
             "a file on one computer and a folder of the same name on the other — the folder kept here; "
             "the file saved as {}",
             fmt::join(kept_as, " and "))});
    listed.insert(std::move(path));
  }

  if (git_index_has_conflicts(index)) {
    // Everything is collected before anything is resolved, because resolving removes and adds
    // index entries, which must not happen under a running iterator.
    std::vector<Conflict> conflicts;
    git_index_conflict_iterator* raw_iter = nullptr;
    if (git_index_conflict_iterator_new(&raw_iter, index) != 0) return git_fail();
    ConflictIteratorPtr iter(raw_iter);
    const git_index_entry *b = nullptr, *o = nullptr, *t = nullptr;
    int rc;
    while ((rc = git_index_conflict_next(&b, &o, &t, iter.get())) == 0)
      conflicts.push_back({copy_side(b), copy_side(o), copy_side(t)});
    // The loop stops on any nonzero code, and only GIT_ITEROVER means that the end was reached.
    if (rc != GIT_ITEROVER) return git_fail();
    iter.reset();

    for (const auto& c : conflicts) {
      if (!c.ours && !c.theirs) {
        if (!c.base) return fail("conflict with neither side");
        // Both sides moved the note away from this name: each renamed it, or one renamed it and
        // the other deleted it. The new names are conflicts of their own that keep every
        // version; only the old name goes.
        for (int stage = 1; stage <= 3; ++stage) {
          int rc = git_index_remove(index, c.base->path.c_str(), stage);
          if (rc != 0 && rc != GIT_ENOTFOUND) return git_fail();
        }
        std::string old_path = text::utf8_lossy(c.base->path);
        plan.entries.push_back(
            {old_path, PlanAction::kept_change,
             "renamed on both computers, or renamed on one and deleted on the other — every "
             "new name kept"});
        listed.insert(std::move(old_path));
        continue;
      }
      const std::string& raw_path = c.ours ? c.ours->path : c.theirs->path;
      const std::string path = text::utf8_lossy(raw_path);
      auto base_text = read_conflict_side(repo, c.base);
      if (!base_text) return fail(base_text.error());
      auto ours_text = read_conflict_side(repo, c.ours);
      if (!ours_text) return fail(ours_text.error());
      auto theirs_text = read_conflict_side(repo, c.theirs);
      if (!theirs_text) return fail(theirs_text.error());
      // Ours' mode wins when both sides exist, and the saved copy of theirs uses it too.
      const std::uint32_t mode = c.ours ? c.ours->mode : c.theirs->mode;

      auto resolution = resolve(repo, raw_path, path, *base_text, *ours_text, *theirs_text, mode);
      if (!resolution) return fail(resolution.error());
      // `keep_copy` is set only where both sides exist, so theirs' text can be dereferenced here.
      if (resolution->keep_copy)
        copies.push_back({fmt::format("{}/{}", kSyncConflictsFolder, raw_path), **theirs_text, mode,
                          "the other computer's copy, kept beside this PC's"});
      if (auto put = put_resolved(repo, index, raw_path, resolution->content, mode); !put)
        return fail(put.error());
      plan.entries.push_back({path, resolution->action, std::move(resolution->detail)});
      listed.insert(path);
    }
  }

  for (const auto& copy : copies) {
    // Clears every stage of the target first, so a copy from an earlier sync is replaced rather
    // than left beside the new one.
    if (auto put = put_resolved(repo, index, copy.raw_path, copy.content, copy.mode); !put)
      return fail(put.error());
    std::string path = text::utf8_lossy(copy.raw_path);
    plan.entries.push_back({path, PlanAction::kept_both_copies, copy.detail});
    listed.insert(std::move(path));
  }

  git_tree* raw_tree = nullptr;
  if (git_commit_tree(&raw_tree, ours->get()) != 0) return git_fail();
  TreePtr ours_tree(raw_tree);
  git_diff* raw_diff = nullptr;
  // Compares ours' tree with the resolved index, so files changed only here do not appear. Files
  // whose separate edits git already combined do appear, under the wording for a change by the
  // other computer.
  if (git_diff_tree_to_index(&raw_diff, repo, ours_tree.get(), index, nullptr) != 0) return git_fail();
  DiffPtr diff(raw_diff);
  for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
    const git_diff_delta* d = git_diff_get_delta(diff.get(), i);
    const char* raw = d->new_file.path ? d->new_file.path : d->old_file.path;
    if (!raw) continue;
    std::string path = text::utf8_lossy(raw);
    // `listed` holds converted paths, so the diff's path must go through the same conversion
    // before the lookup.
    if (listed.contains(path)) continue;
    const char* detail = d->status == GIT_DELTA_ADDED     ? "added on the other computer"
                         : d->status == GIT_DELTA_DELETED ? "deleted on the other computer"
                                                          : "changed on the other computer only";
    plan.entries.push_back({std::move(path), PlanAction::taken_from_theirs, detail});
  }

  for (const auto& e : plan.entries)
    if (e.action == PlanAction::conflict) ++plan.conflicts;
  return plan;
}

}  // namespace tavrin::services::vault
