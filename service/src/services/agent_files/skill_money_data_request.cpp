// Text carried in the program and written into the vault as a skill file.
#include "services/agent_files/skill_texts.h"

#include "texts/embedded_texts.h"

namespace tavrin::services {

// Asking a company for the person's own data.
const std::string& skill_body_money_data_request() {
  static const std::string text(texts::skill_money_data_request());
  return text;
}

}  // namespace tavrin::services
