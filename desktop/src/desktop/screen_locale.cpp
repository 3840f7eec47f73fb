/*
 * Passes the vault's configured locale and engine into the shared rules, which do the choosing and
 * rewriting; the qualified calls keep these same-named wrappers from calling themselves.
 */
#include "desktop/screen_locale.h"

#include <nlohmann/json.hpp>

#include "decisions/i18n/screen_text.h"
#include "desktop/app_paths.h"

namespace tavrin::desktop {

decisions::UiLocale resolve_ui_locale(const std::optional<std::string>& page) {
  return decisions::resolve_ui_locale(configured_locale(), page);
}

void adapt_view_to_agent_harness(nlohmann::json& view, const std::optional<std::string>& keep) {
  decisions::adapt_view_to_agent_harness(view, keep, agent_harness_is_codex());
}

}  // namespace tavrin::desktop
