#include "desktop/setup_screen.h"

#include <nlohmann/json.hpp>

#include "decisions/i18n/screen_text.h"
#include "decisions/setup_checklist/checklist_texts.h"
#include "decisions/setup_checklist/checklist_view.h"
#include "desktop/app_paths.h"
#include "desktop/engine/agent_engine.h"
#include "desktop/screen_locale.h"
#include "desktop/setup_facts.h"
#include "text/trim.h"

namespace tavrin::desktop {

CommandResult setup_screen_command(const CommandArgs& args, Shell&) {
  args.check("facts", CommandArgs::Kind::record);
  auto facts = read_facts_argument(args.payload());
  if (!facts) args.refuse("facts", facts.error().to_string());
  const auto locale = resolve_ui_locale(args.text_opt("locale"));
  const bool codex = agent_harness_is_codex();
  nlohmann::json view = decisions::render_setup_checklist(*facts, locale, setup_backend_text(codex), codex);
  // The settled row shows the address trimmed, so that is the form kept from the rewording.
  std::optional<std::string> email;
  if (decisions::has_visible_text(facts->account_email))
    email = std::string(text::trim(*facts->account_email));
  decisions::adapt_view_to_agent_harness(view, email, codex);
  // A fact the page passed on from elsewhere may hold bytes that are not UTF-8.
  return view.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace tavrin::desktop
