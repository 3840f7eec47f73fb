// `export-progress`: loads the whole vault's timeline, outside the service, and writes it with
// its counters as a JSON document for debugging the progress-through-time view. Messages go to
// standard error; nothing in the vault or the index is written.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <utility>

#include "base/error.h"
#include "cli/cli.h"

namespace tavrin::cli {

// The registry and notes folders: `path`/Registry and `path`/Notes when given; else the
// configured Tavrin folder's, else the vault's "life-assets" and the vault itself.
Result<std::pair<std::filesystem::path, std::filesystem::path>> export_progress_folders(
    const ExportProgress& cmd);

boost::asio::awaitable<Result<>> run_export_progress(const ExportProgress& cmd);

}  // namespace tavrin::cli
