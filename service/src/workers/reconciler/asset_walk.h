// The reconciler's walk over one kind folder ("voice" or "photos" below the registry folder):
// finds the asset notes in its year, month and day sub-folders and checks each in turn.
#pragma once

#include <filesystem>

#include "base/error.h"
#include "workers/reconciler/sweep_context.h"

namespace tavrin::workers::reconciler {

// Notes are files named "*.md" (lower case) two, three or four levels below `kind_folder`;
// links are never followed into. Each note found raises `checked` and goes to `check` (nothing
// is done with it when `check` is empty); a failed check is logged and the walk goes on. A
// missing kind folder is success; a folder that cannot be listed, or an entry whose type
// cannot be read, ends the walk with that error.
Result<> reconcile_asset_folder(const std::filesystem::path& kind_folder, SweepContext& context,
                                const AssetNoteCheck& check);

}  // namespace tavrin::workers::reconciler
