/*
 * Copies the bookkeeping periods of the dataset, and the question cards that go with them, into a
 * vault. Folders are first listed into plain entries, and a separate step without file access
 * turns those into sorted period names; the same two steps serve the source and the vault, so the
 * names compare directly. seed_period_close copies first and prunes last, which means a failed
 * copy leaves older periods unpruned. The cards are handled by a function of their own that
 * reports problems only through a lower count.
 */
#include "services/demo_dataset/period_close_seed.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "decisions/money_round/set_note.h"
#include "models/source_folders.h"
#include "services/demo_dataset/dataset_sources.h"
#include "services/demo_dataset/tree_copy.h"
#include "text/trim.h"
#include "text/utf8.h"
#include "utils/files/file_io.h"

namespace tavrin::services::demo {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kBooks = "books";
constexpr std::string_view kRoundFile = "round.md";

std::string display_name(const fs::path& path) {
  // Names are made valid UTF-8 here, so a replaced byte makes the name differ from the one on
  // disk.
  return text::utf8_lossy(path.filename().string());
}

// "acme/2025-04" gives "2025-04", and a name without a slash is returned as it is. This keeps a
// group's name from deciding which period is latest: "zeta/2024-01" ranks below "2025-01".
std::string_view last_segment(std::string_view name) {
  const auto slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

fs::path bookkeeping_of(const fs::path& root) {
  return root / "Notes" / "bookkeeping";
}

}  // namespace

std::vector<PeriodEntry> list_period_entries(const fs::path& folder) {
  std::vector<PeriodEntry> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    PeriodEntry entry;
    entry.name = display_name(it->path());
    std::error_code type_ec;
    // An entry whose type cannot be read, such as a link to nothing, gives false and is listed
    // like a file.
    entry.is_folder = it->is_directory(type_ec);
    if (entry.is_folder) {
      std::error_code inner_ec;
      fs::directory_iterator inner(it->path(), inner_ec);
      for (const fs::directory_iterator inner_end; !inner_ec && inner != inner_end; inner.increment(inner_ec))
        entry.children.push_back(display_name(inner->path()));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<std::string> period_entry_names(std::span<const PeriodEntry> entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) {
    // Leaving "books" out here also protects it from pruning, which works from the same names.
    if (!entry.is_folder || entry.name == kBooks) continue;
    if (decisions::looks_like_period(entry.name)) {
      out.push_back(entry.name);
    } else {
      // Children of a group are taken as they come, without a test that they look like periods or
      // are folders.
      for (const auto& child : entry.children) out.push_back(entry.name + "/" + child);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

Result<std::optional<PeriodCloseSeed>> seed_period_close(const fs::path& dataset_root,
                                                         const fs::path& vault) {
  const fs::path source = bookkeeping_of(dataset_root / std::string(kPeriodClosePrefix));
  const fs::path target = bookkeeping_of(vault);
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return std::optional<PeriodCloseSeed>{};
  // The folder is made before the periods are counted, so it stays behind when the source turns
  // out to hold none.
  if (auto made = utils::file_io::make_dirs(target); !made)
    return fail(std::move(made.error()).context("could not create " + target.string()));

  const auto names = period_entry_names(list_period_entries(source));
  if (names.empty()) return std::optional<PeriodCloseSeed>{};

  PeriodCloseSeed seed;
  for (const auto& name : names) {
    // copy_tree keeps what the target has beyond the source, so the old period must go first or
    // its extra files would survive.
    std::error_code ignored;
    // The demo's periods, seeded here (as below); no round or session makes them.
    fs::remove_all(target / name, ignored);
    if (auto copied = copy_tree(source / name, target / name); !copied)
      return fail(std::move(copied.error()));
    ++seed.copied;
  }
  // Ties on the last segment go to the later name of the sorted list.
  for (const auto& name : names)
    if (seed.latest_period.empty() || last_segment(name) >= last_segment(seed.latest_period))
      seed.latest_period = name;

  for (std::string_view kept : {kBooks, kRoundFile}) {
    // Books and the round file are optional; when the dataset lacks one, the vault's own stays.
    if (!utils::file_io::entry_exists(source / kept)) continue;
    std::error_code ignored;
    // The demo's books and round file, seeded here.
    fs::remove_all(target / kept, ignored);
    if (auto copied = copy_tree(source / kept, target / kept); !copied)
      return fail(std::move(copied.error()));
  }

  const std::set<std::string, std::less<>> wanted(names.begin(), names.end());
  // Lists the vault after the copying. With 2024-Q4 and 2025 in the dataset, a 2023 in the vault
  // is removed. For a group only the child goes, and the group's folder remains even if that
  // empties it.
  for (const auto& name : period_entry_names(list_period_entries(target))) {
    if (wanted.contains(name)) continue;
    std::error_code remove_ec;
    // A period an earlier seeding left that the dataset does not hold.
    fs::remove_all(target / name, remove_ec);
    if (!remove_ec) ++seed.pruned;
  }
  return std::optional<PeriodCloseSeed>(std::move(seed));
}

std::size_t seed_period_close_questions(const fs::path& dataset_root, const fs::path& vault,
                                        std::string_view person_id, std::string_view identity_id) {
  if (!models::is_plain_folder_name(person_id)) return 0;
  const fs::path source =
      dataset_root / std::string(kPeriodClosePrefix) / "Registry" / std::string(person_id) / "questions";
  const auto found = dataset_card_files(source);
  if (!found) return 0;
  const auto& cards = *found;
  // Returns before anything is removed, so a dataset without cards leaves the vault's cards in
  // place.
  if (cards.empty()) return 0;

  const auto identity = text::trim(identity_id);
  if (identity.empty() || !models::is_plain_folder_name(identity)) return 0;
  const fs::path target = vault / "Registry" / std::string(identity) / "questions";
  if (!utils::file_io::make_dirs(target)) return 0;

  // Paths are collected first and removed afterwards, so the folder does not change while it is
  // being read.
  std::vector<fs::path> earlier;
  std::error_code ec;
  fs::directory_iterator old(target, ec);
  for (const fs::directory_iterator end; !ec && old != end; old.increment(ec)) {
    const auto name = old->path().filename().string();
    if (name.starts_with("q-") && name.ends_with(".md")) earlier.push_back(old->path());
  }
  for (const auto& card : earlier) {
    std::error_code ignored;
    fs::remove(card, ignored);
  }

  std::size_t copied = 0;
  for (const auto& card : cards) {
    std::error_code copy_ec;
    // Overwriting matters for a card not named "q-*.md", which the removal above does not touch.
    fs::copy_file(card, target / card.filename(), fs::copy_options::overwrite_existing, copy_ec);
    if (!copy_ec) ++copied;
  }
  return copied;
}

}  // namespace tavrin::services::demo
