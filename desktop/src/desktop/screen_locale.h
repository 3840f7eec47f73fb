// The screens' locale and engine wording for the current vault: the pure rules of
// decisions/i18n/screen_text.h fed with what the vault's config.json says, read on each call.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "decisions/i18n/locale.h"

namespace tavrin::desktop {

// The configured locale, else the page's, else English.
decisions::UiLocale resolve_ui_locale(const std::optional<std::string>& page);

// The view's texts in the words of the configured engine (see decisions::adapt_view_to_agent_harness).
void adapt_view_to_agent_harness(nlohmann::json& view, const std::optional<std::string>& keep);

}  // namespace tavrin::desktop
