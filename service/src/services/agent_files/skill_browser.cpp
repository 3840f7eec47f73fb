// Text carried in the program and written into the vault as a skill file.
#include "services/agent_files/skill_texts.h"

#include "texts/embedded_texts.h"

namespace tavrin::services {

// Driving the shared Chrome, one tab per session.
const std::string& skill_body_browser_automation() {
  static const std::string text(texts::skill_browser_automation());
  return text;
}

}  // namespace tavrin::services
