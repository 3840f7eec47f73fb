// The breadcrumb source routes' work: listing, saving, removing and toggling the sources of the
// configuration, and the detached sync tasks. Each handler gives the whole reply object.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>

#include "models/breadcrumb_source.h"
#include "workers/manager.h"

namespace tavrin::daemon::breadcrumbs {

// The phone health source when its data file exists under `notes_dir`, stamped with the file's
// modification time.
std::optional<models::BreadcrumbSource> find_phone_health_source(const std::filesystem::path& notes_dir,
                                                                 const std::string& identity);

// A random version 4 UUID, 36 lowercase characters.
std::string new_breadcrumb_source_id();

nlohmann::json list_breadcrumb_sources();
// Saves the source (filling in an empty id and identity); on success `saved_id` names it, for
// the first sync the caller starts.
nlohmann::json save_breadcrumb_source(models::BreadcrumbSource source, std::optional<std::string>& saved_id);
nlohmann::json remove_breadcrumb_source(const std::string& id);
nlohmann::json toggle_breadcrumb_source(const std::string& id, bool enabled);

// Detached tasks on the calling runtime; their failures are logged.
void run_initial_breadcrumb_sync(std::string source_id, workers::WorkerEventFn emit);
void run_manual_breadcrumb_sync(std::optional<std::string> source_id, workers::WorkerEventFn emit);

}  // namespace tavrin::daemon::breadcrumbs
