// Text carried in the program and written into the vault as a skill file.
#include "services/agent_files/skill_texts.h"

#include "texts/embedded_texts.h"

namespace tavrin::services {

// The entry point for money questions in a general session; calls the app through $CLI.
const std::string& brand_skill_body() {
  static const std::string text(texts::skill_brand());
  return text;
}

}  // namespace tavrin::services
