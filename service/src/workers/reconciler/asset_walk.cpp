#include "workers/reconciler/asset_walk.h"

#include <fmt/format.h>

#include <system_error>

#include "base/log.h"

namespace tavrin::workers::reconciler {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLog = "tavrin::workers::reconciler";
// Notes lie at kind/year/x.md, kind/year/month/x.md or kind/year/month/day/x.md.
constexpr int kDeepestNoteLevel = 4;

Error io_failure(std::string_view what, const fs::path& path, const std::error_code& ec) {
  return Error(ec.message()).context(fmt::format("{} {}", what, path.string()));
}

// A real folder: links count as not being one, so the walk never leaves the kind folder.
Result<bool> is_real_folder(const fs::directory_entry& entry) {
  std::error_code ec;
  const auto status = entry.symlink_status(ec);
  if (ec) return fail(io_failure("Failed to read the file type of", entry.path(), ec));
  return fs::is_directory(status);
}

void check_note(const fs::path& note, SweepContext& context, const AssetNoteCheck& check) {
  ++context.counters.checked;
  if (!check) return;
  if (auto done = check(note, context); !done)
    TV_WARN(kLog, "Failed to reconcile asset {}: {}", note.string(), done.error().to_string());
}

// Lists `folder` at `level` (2 to 4): notes are checked, sub-folders below the deepest level
// are listed in turn.
Result<> walk_level(const fs::path& folder, int level, SweepContext& context, const AssetNoteCheck& check) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(io_failure("Failed to list", folder, ec));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const auto& entry = *it;
    if (entry.path().extension() == ".md") {
      check_note(entry.path(), context, check);
      continue;
    }
    if (level == kDeepestNoteLevel) continue;
    auto folder_entry = is_real_folder(entry);
    if (!folder_entry) return fail(std::move(folder_entry.error()));
    if (!*folder_entry) continue;
    if (auto ok = walk_level(entry.path(), level + 1, context, check); !ok) return ok;
  }
  if (ec) return fail(io_failure("Failed to read an entry of", folder, ec));
  return {};
}

}  // namespace

Result<> reconcile_asset_folder(const fs::path& kind_folder, SweepContext& context,
                                const AssetNoteCheck& check) {
  std::error_code ec;
  (void)fs::status(kind_folder, ec);
  if (ec) return {};
  fs::directory_iterator it(kind_folder, ec);
  if (ec) return fail(io_failure("Failed to list", kind_folder, ec));
  // Files right in the kind folder are never notes.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    auto folder_entry = is_real_folder(*it);
    if (!folder_entry) return fail(std::move(folder_entry.error()));
    if (!*folder_entry) continue;
    if (auto ok = walk_level(it->path(), 2, context, check); !ok) return ok;
  }
  if (ec) return fail(io_failure("Failed to read an entry of", kind_folder, ec));
  return {};
}

}  // namespace tavrin::workers::reconciler
