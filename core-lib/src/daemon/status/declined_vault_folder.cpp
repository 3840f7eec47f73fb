/*
 * Keeps one optional folder name for the whole process behind a shared mutex: readers may overlap,
 * a writer excludes them, and callers receive a copy.
 */
#include "daemon/status/declined_vault_folder.h"

#include <mutex>
#include <shared_mutex>

namespace tavrin::daemon {
namespace {

std::shared_mutex declined_mutex;
std::optional<std::string> declined_folder;

}  // namespace

void set_declined_vault_folder(std::optional<std::string> folder) {
  std::unique_lock lock(declined_mutex);
  declined_folder = std::move(folder);
}

std::optional<std::string> declined_vault_folder() {
  std::shared_lock lock(declined_mutex);
  return declined_folder;
}

}  // namespace tavrin::daemon
