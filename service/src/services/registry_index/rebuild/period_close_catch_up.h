// The catch-up of the period-close tables: bookkeeping notes written while no watcher saw them.
#pragma once

#include <cstdint>
#include <filesystem>

#include "services/registry_index/store/registry_index.h"

namespace tavrin::services {

// Indexes every bookkeeping note (list_period_close_notes) that this connection has not indexed
// yet or whose modification time changed since, and removes the rows of notes that no longer
// exist. A missing bookkeeping folder changes nothing: it may be a drive that is not mounted.
// Returns the notes indexed plus the notes whose rows were removed. The caller holds the lock.
std::int64_t catch_up_period_close(IndexConnection& conn, const std::filesystem::path& notes_dir);

}  // namespace tavrin::services
