/*
 * Lists the live maps from one snapshot of the vault's notes, taking each display name from the
 * text already in hand instead of reading the file again.
 */
#include "services/other_editions/naf_maps/map_listing.h"

#include "decisions/card_frontmatter/card_frontmatter.h"
#include "decisions/other_editions/naf_records/map_folders.h"
#include "utils/map_notes.h"

namespace tavrin::services {

std::vector<std::pair<std::string, std::string>> list_vault_growth_maps(const std::filesystem::path& vault) {
  return decisions::list_growth_maps(utils::naf_notes_snapshot(vault));
}

std::vector<ListedMap> list_live_maps(const std::filesystem::path& vault) {
  std::vector<ListedMap> out;
  for (auto& [slug, text] : list_vault_growth_maps(vault)) {
    auto name = decisions::card_frontmatter_value(text, "name");
    // The slug is copied, not moved, because it may be needed again as the name.
    out.push_back({slug, name ? std::move(*name) : slug});
  }
  return out;
}

}  // namespace tavrin::services
