// Text carried in the program and written into the vault as a skill file.
#include "services/agent_files/skill_texts.h"

#include "texts/embedded_texts.h"

namespace tavrin::services {

// Looking through what the household holds.
const std::string& skill_body_money_research() {
  static const std::string text(texts::skill_money_research());
  return text;
}

}  // namespace tavrin::services
