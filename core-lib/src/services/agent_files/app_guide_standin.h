// Stand-in: the agent's guide to using the app of an edition (this build's edition is 4). The
// brand skill writes it as its "references/using-the-app.md". Never fails.
#pragma once

#include <string>

namespace tavrin::services {

std::string using_the_app_guide(unsigned edition);

}  // namespace tavrin::services
