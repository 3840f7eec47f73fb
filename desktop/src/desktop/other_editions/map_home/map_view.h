// The `map_view` command: one view of one growth map of the vault, as the map home page draws
// it. The reply is the view's drawing and, for the radar, the bets panel of the map's growth plan.
// The map gate comes first, so in an edition without maps nothing is read.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "base/error.h"
#include "decisions/i18n/locale.h"
#include "decisions/other_editions/naf_draw/entry.h"
#include "decisions/using_the_app/edition.h"
#include "desktop/dispatcher.h"

namespace tavrin::desktop {

struct MapViewRequest {
  std::optional<std::string> map;  // the map's slug; the first map when absent or not listed
  std::string view;                // "map" (the radar), "network", "lifelines", ...
  std::string today;               // "YYYY-MM-DD"
  decisions::UiLocale locale;
  decisions::ViewOpts options;
};

// The reply as JSON text: {"svg": null} when the vault's growth notes hold no map; else an object
// with "bets" (for "map", the bets panel of the map's plan, each bet line with "path", its file on
// disk; null for another view or a map without a plan), "panels" (the view's panels,
// decisions/other_editions/naf_panels; null for a view without them or a map that cannot be
// analysed on `today`) and "svg" (the drawing, null for a view that draws none). Fails with the
// gate's refusal in an edition without maps, and without map words.
Result<std::string> map_view_reply(const std::filesystem::path& vault, const MapViewRequest& request,
                                   decisions::Edition edition = decisions::kThisEdition);

// The `about` of every open question card directly in `questions` (a folder of `vault`): ".md"
// files read beneath the vault through no link, as every card reader reads them, whose `status`
// is exactly "open"; a card that does not read, or has no `about`, adds nothing.
std::set<std::string> open_card_about(const std::filesystem::path& vault,
                                      const std::filesystem::path& questions);

// `map_view`.
CommandTable map_home_command_table();

}  // namespace tavrin::desktop
