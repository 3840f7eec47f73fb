// `setup_screen`: the set-up screen's view from the facts its page sends about once a second.
// It asks the service nothing; it reads only the vault's config.json, for the locale, the agent
// harness and the Claude back end.
#pragma once

#include "desktop/dispatcher.h"

namespace tavrin::desktop {

// Reads `facts` strictly (a bad fact is the argument error of `facts`), then `locale`; renders
// the checklist for the configured harness and back end and rewords it for the harness, the
// account e-mail and the held answer left as they are.
CommandResult setup_screen_command(const CommandArgs& args, Shell& shell);

}  // namespace tavrin::desktop
