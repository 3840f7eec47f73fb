/*
 * Builds the drafts view of one map from a notes snapshot, and decides whether a batch is settled.
 * Paths are normalised and sorted first, then the cards are split into drafts and batch cards.
 * Batches are read only after all drafts are known, and the unbatched drafts are worked out last
 * because they depend on both lists. Problems from each stage go into the same list in that order.
 */
#include "decisions/other_editions/naf_drafts/drafts_view.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "decisions/other_editions/naf_drafts/draft_batch.h"
#include "decisions/other_editions/naf_drafts/unbatched_drafts.h"
#include "decisions/other_editions/naf_records/map_scheme.h"

namespace tavrin::decisions {
namespace {

std::string with_forward_slashes(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// "YYYY-MM-DD" from the start of a slug such as "2025-03-04-spring-post"; month and day are
// not checked further.
std::optional<std::string> slug_date(std::string_view slug) {
  if (slug.size() < 10) return std::nullopt;
  // Positions 4 and 7 must be "-" and the other eight digits. "2025-03-04-spring-post" gives
  // "2025-03-04", while "2025-5-1-post" fails at position 6, where a digit is due.
  for (std::size_t i = 0; i < 10; ++i)
    if (i == 4 || i == 7 ? slug[i] != '-' : !is_digit(slug[i])) return std::nullopt;
  return std::string(slug.substr(0, 10));
}

// A draft card, or the problem that drops it.
std::optional<Draft> read_draft(const std::string& path, std::string_view text, Problems& problems) {
  // A key with a blank value comes back as none, so `party: " "` beside a filled `asset:` counts
  // as an asset draft.
  auto party = frontmatter_nonblank(text, "party");
  auto asset = frontmatter_nonblank(text, "asset");
  if (!party && !asset) {
    problems.push_back(make_problem(path, std::nullopt, "a draft names no `party:` or `asset:`"));
    return std::nullopt;
  }
  if (party && asset) {
    problems.push_back(
        make_problem(path, std::nullopt, "a draft names both `party:` and `asset:`; it is for one"));
    return std::nullopt;
  }
  Draft draft;
  draft.slug = slug_of_path(path);
  draft.file = path;
  draft.subject_kind = party ? "party" : "asset";
  draft.subject = party ? std::move(*party) : std::move(*asset);
  draft.channel = frontmatter_nonblank(text, "channel");
  draft.status = frontmatter_nonblank(text, "status");
  draft.review = frontmatter_nonblank(text, "review");
  draft.date = slug_date(draft.slug);
  return draft;
}

}  // namespace

std::optional<DraftsView> build_drafts_view(const NotesSnapshot& notes, std::string_view map) {
  // The closing slash keeps a map named "acme" from also taking in the files of "acme2".
  const std::string prefix = fmt::format("{}/{}/", growth_map_scheme().maps_dir, map);
  // The texts are views into `notes` and are not copied, so they are valid only as long as the
  // snapshot.
  std::vector<std::pair<std::string, std::string_view>> entries;
  bool has_map = false;
  for (const auto& [key, text] : notes.files) {
    std::string path = with_forward_slashes(key);
    has_map = has_map || path == prefix + "map.md";
    entries.emplace_back(std::move(path), text);
  }
  if (!has_map) return std::nullopt;
  // Sorting happens after the slashes are normalised, so the order does not depend on how the keys
  // were written. It also decides which draft a batch item finds when two share a slug:
  // "campaigns/" sorts before "drafts/".
  std::sort(entries.begin(), entries.end());

  DraftsView view;
  std::vector<Draft> drafts;
  std::vector<std::pair<std::string, std::string_view>> batch_cards;
  for (const auto& [path, text] : entries) {
    if (!path.starts_with(prefix)) continue;
    const std::string_view rest = std::string_view(path).substr(prefix.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view folder = rest.substr(0, slash);
    const std::string_view name = rest.substr(slash + 1);
    // Files in deeper folders, and those that are not ".md", are passed over without a problem.
    // Only cards lying directly in the two folders are held to the `record:` rule below.
    if ((folder != "drafts" && folder != "campaigns") || name.empty() ||
        name.find('/') != std::string_view::npos || !name.ends_with(".md"))
      continue;
    const auto record = frontmatter_nonblank(text, "record");
    if (record == "draft") {
      if (auto draft = read_draft(path, text, view.problems)) drafts.push_back(std::move(*draft));
    } else if (record == "draft_batch" && folder == "drafts") {
      // Set aside for now, since an item may link a draft that comes later in path order.
      batch_cards.emplace_back(path, text);
    } else {
      view.problems.push_back(make_problem(
          path, std::nullopt,
          fmt::format("`record: {}` in {}/: a draft or a draft_batch", record.value_or("?"), folder)));
    }
  }

  // The keys are views into the slugs held by `drafts`, so that vector must not grow or change
  // while the map is in use.
  std::map<std::string_view, std::size_t> slug_counts;
  for (const Draft& draft : drafts) ++slug_counts[draft.slug];
  // Each draft sharing a slug gets its own problem, so a pair gives two. None is removed from
  // `drafts`.
  for (const Draft& draft : drafts)
    if (slug_counts[draft.slug] > 1)
      view.problems.push_back(make_problem(
          draft.file, std::nullopt,
          fmt::format("two drafts are named `{}` (drafts/ and campaigns/); a batch could not tell them apart",
                      draft.slug)));

  for (const auto& [path, text] : batch_cards)
    view.batches.push_back(read_draft_batch(path, text, drafts, view.problems));

  view.unbatched = unbatched_drafts(drafts, view.batches);
  // A missing date compares as "", which sorts before any real date. Drafts equal in both date and
  // slug keep the order they had.
  std::stable_sort(view.unbatched.begin(), view.unbatched.end(), [](const Draft& a, const Draft& b) {
    return std::pair(a.date.value_or(""), a.slug) < std::pair(b.date.value_or(""), b.slug);
  });
  return view;
}

bool batch_is_settled(const Batch& batch) {
  // `all_of` is true for an empty list, so a batch without items has to be ruled out here.
  if (batch.status == "done" || batch.items.empty()) return false;
  return std::all_of(batch.items.begin(), batch.items.end(), [](const BatchItem& item) {
    // The status comes from the copy taken when the batch was read, so a later change to the card
    // shows only after the view is rebuilt.
    return item.found && item.found->status && *item.found->status != "proposed";
  });
}

}  // namespace tavrin::decisions
