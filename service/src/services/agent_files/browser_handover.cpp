/*
 * Reads a small JSON record from the vault's dot-folder and reduces it to yes or no, where failing
 * any step on the way means no.
 */
#include "services/agent_files/browser_handover.h"

#include <nlohmann/json.hpp>

#include "codec/json_read.h"
#include "utils/files/file_io.h"
#include "utils/files/paths.h"

namespace tavrin::services {

namespace {
// The desktop writes a few short members; anything near this is not its file.
constexpr std::size_t kHandoverFileLimit = std::size_t{1} << 20;
}  // namespace

std::filesystem::path browser_handover_path(const std::filesystem::path& vault) {
  return utils::vault_brand_dot_dir(vault) / std::string(kBrowserHandoverFile);
}

bool browser_handover_accepted(const std::filesystem::path& vault) {
  auto text = utils::file_io::read_text(browser_handover_path(vault), kHandoverFileLimit);
  if (!text) return false;
  auto record = codec::parse_json(*text);
  if (!record || !record->is_object()) return false;
  // A missing key yields end(), which has to be ruled out before is_string() looks through the
  // iterator; null or a number then fails is_string().
  auto accepted = record->find("acceptedAt");
  return accepted != record->end() && accepted->is_string();
}

}  // namespace tavrin::services
